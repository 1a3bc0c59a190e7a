// Readers for the values of rows the page's own database answers. SQLite hands
// back numbers as numbers and NULL as null; a column read past its type (a flag
// stored as 0/1, a figure stored as text by an older version) still reads as the
// type its reader asks for.
import type { Row } from './db_types';

type Value = Row[string] | undefined;

export function rowNum(v: Value): number {
  return typeof v === 'number' ? v : Number(v);
}

export function rowNumOrNull(v: Value): number | null {
  return v === null || v === undefined ? null : rowNum(v);
}

export function rowText(v: Value): string {
  return v === null || v === undefined ? '' : String(v);
}

export function rowTextOrNull(v: Value): string | null {
  return v === null || v === undefined ? null : String(v);
}

/** A 0/1 flag column. */
export function rowFlag(v: Value): boolean {
  return Number(v) !== 0;
}
