// Where the overlay sits on its monitor: pure arithmetic over logical (CSS)
// pixels, and the one step that turns a logical rectangle into the physical
// pixels the shell places windows in.

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export type Corner = 'top-left' | 'top-right' | 'bottom-left' | 'bottom-right';

export interface Offset {
  dx: number;
  dy: number;
}

/** What the store knows of where and how the window is to be shown. */
export interface OverlayLayout {
  corner: Corner;
  offset: Offset;
  /** Whether the window is to be shown at all. */
  showMini: boolean;
  /** 0.5 to 1. */
  opacity: number;
}

export type MonitorSource = 'primary' | 'current' | 'screen';

export interface MonitorInfo {
  /** Logical size: the physical size divided by the scale factor, not rounded. */
  size: Size;
  /** Top-left corner in physical desktop pixels. */
  origin: Point;
  source: MonitorSource;
  name: string | null;
  /** Physical pixels per logical pixel. */
  scaleFactor: number;
}

/** The last placement: a logical rectangle and the monitor it was made on. */
export interface OverlayPlacement {
  rect: Rect;
  monitor: MonitorInfo;
}

/** What `currentPlacement` hands out: copies, with only the monitor's logical size. */
export interface PlacementCopy {
  rect: Rect;
  monitor: Size;
}

export const DEFAULT_OFFSET: Readonly<Offset> = Object.freeze({ dx: 16, dy: 16 });
/** Taken off the monitor (half at each side) so the window never touches its edges. */
export const MONITOR_MARGIN = 32;
export const EDGE_GAP = 16;
export const MINI_SIZE: Readonly<Size> = Object.freeze({ width: 240, height: 26 });

/** Rounds to the nearest whole number, halves towards positive infinity (-0.5 gives 0). */
export function nearest(v: number): number {
  // Math.round already rounds halves up; `|| 0` turns its -0 into 0.
  return Math.round(v) || 0;
}

export function usableArea(monitor: Size): Size {
  return {
    width: Math.max(0, monitor.width - MONITOR_MARGIN),
    height: Math.max(0, monitor.height - MONITOR_MARGIN),
  };
}

export function clampAxis(position: number, size: number, limit: number): number {
  if (position + size > limit) return Math.max(0, limit - size - EDGE_GAP);
  if (position < 0) return EDGE_GAP;
  return position;
}

export function anchorRect(monitor: Size, corner: Corner, content: Size, offset: Offset = DEFAULT_OFFSET): Rect {
  const dx = Math.max(0, offset.dx);
  const dy = Math.max(0, offset.dy);
  const usable = usableArea(monitor);
  const width = Math.min(content.width, usable.width);
  const height = Math.min(content.height, usable.height);
  const x = corner.endsWith('left') ? dx : monitor.width - width - dx;
  const y = corner.startsWith('top') ? dy : monitor.height - height - dy;
  return { x: clampAxis(x, width, monitor.width), y: clampAxis(y, height, monitor.height), width, height };
}

/**
 * The corner and offsets a dropped window is saved as. A drag only ever
 * yields a top corner; a centre exactly on the middle counts as left.
 */
export function cornerFromRect(monitor: Size, rect: Rect): { corner: Corner; dx: number; dy: number } {
  const left = rect.x + rect.width / 2 <= monitor.width / 2;
  const distance = left ? rect.x : monitor.width - rect.x - rect.width;
  return {
    corner: left ? 'top-left' : 'top-right',
    dx: Math.max(0, nearest(distance)),
    dy: Math.max(0, nearest(rect.y)),
  };
}

export function moveRectBy(rect: Rect, delta: Offset, monitor: Size): Rect {
  return {
    x: Math.max(0, Math.min(nearest(rect.x + delta.dx), monitor.width - rect.width)),
    y: Math.max(0, Math.min(nearest(rect.y + delta.dy), monitor.height - rect.height)),
    width: rect.width,
    height: rect.height,
  };
}

/**
 * Each edge is rounded by itself, so that two windows sharing an edge in
 * logical pixels still share it in physical ones.
 */
export function toPhysicalRect(rect: Rect, origin: Point, scale: number): Rect {
  const left = nearest(rect.x * scale);
  const top = nearest(rect.y * scale);
  const right = nearest((rect.x + rect.width) * scale);
  const bottom = nearest((rect.y + rect.height) * scale);
  return { x: origin.x + left, y: origin.y + top, width: right - left, height: bottom - top };
}

export function sameRect(a: Rect, b: Rect): boolean {
  return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}
