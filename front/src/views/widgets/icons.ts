// The pictures of the icon buttons, as stroked paths on a 16 by 16 grid.
export const ICON_PATHS = {
  lock: ['M3.5 7.5h9v6.5h-9z', 'M5.5 7.5V5.2a2.5 2.5 0 0 1 5 0v2.3'],
  unlock: ['M3.5 7.5h9v6.5h-9z', 'M5.5 7.5V5.2a2.5 2.5 0 0 1 4.8-1'],
  gear: [
    'M12.97 6.48L14.8 6.8V9.2L12.97 9.52L12.59 10.44L13.65 11.96L11.96 13.65L10.44 12.59L9.52 12.97L9.2 14.8H6.8L6.48 12.97L5.56 12.59L4.04 13.65L2.35 11.96L3.41 10.44L3.03 9.52L1.2 9.2V6.8L3.03 6.48L3.41 5.56L2.35 4.04L4.04 2.35L5.56 3.41L6.48 3.03L6.8 1.2H9.2L9.52 3.03L10.44 3.41L11.96 2.35L13.65 4.04L12.59 5.56z',
    'M8 5.9a2.1 2.1 0 1 0 0 4.2 2.1 2.1 0 0 0 0-4.2z',
  ],
  minus: ['M3.5 11.5h9'],
  back: ['M13 8H3.2', 'M7 4 3 8l4 4'],
  swap: ['M2.5 5.5h10', 'M10 3l2.5 2.5L10 8', 'M13.5 10.5h-10', 'M6 8l-2.5 2.5L6 13'],
  cross: ['M3.5 3.5l9 9M12.5 3.5l-9 9'],
  search: ['M6.8 2.5a4.3 4.3 0 1 0 0 8.6 4.3 4.3 0 0 0 0-8.6z', 'M10 10l4 4'],
} as const satisfies Record<string, readonly string[]>;

export type IconName = keyof typeof ICON_PATHS;

/** The paths of a picture; a name the table does not know draws nothing. */
export function iconPaths(name: string): readonly string[] {
  return Object.hasOwn(ICON_PATHS, name) ? ICON_PATHS[name as IconName] : [];
}
