// What a failed statement says of the database file itself, from SQLite's own
// wording (the shell's SQL plugin passes SQLite's message on), so the page can
// tell the player what to do instead of blaming the price service or the log.

export type StorageFault = 'locked' | 'readonly' | 'full' | 'damaged';

const FAULTS: ReadonlyArray<[StorageFault, RegExp]> = [
  ['locked', /database (table )?is locked|database is busy/i],
  ['readonly', /readonly database|read-only file system|unable to open database file/i],
  ['full', /database or disk is full|no space left on device|disk quota exceeded/i],
  ['damaged', /disk image is malformed|file is not a database|database corruption/i],
];

/** The kind of storage fault a failure is, or null when it is none. */
export function storageFault(err: unknown): StorageFault | null {
  const text = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  if (text === '') return null;
  for (const [fault, pattern] of FAULTS) if (pattern.test(text)) return fault;
  return null;
}
