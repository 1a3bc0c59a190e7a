// Batch writes that mirror the price service's lists into the cache tables.
import type { DbHandle, SqlValue } from './db_types';
import { inTransaction } from './transaction';

export const BATCH_ROWS = 100;

/**
 * The most values one statement may bind: SQLite's limit on host parameters
 * (32,766 since 3.32, the build the shell links against and the tests' one).
 */
export const MAX_BOUND_VALUES = 32766;

/** Rows of `columns` values each that one upsert statement takes. */
export function upsertChunkRows(columns: number): number {
  return Math.max(1, Math.floor(MAX_BOUND_VALUES / columns));
}

export function chunks<T>(items: readonly T[], size: number = BATCH_ROWS): T[][] {
  if (!Number.isInteger(size) || size < 1)
    throw new RangeError(`chunk size must be a whole number above 0, got ${size}`);
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}

/** How boolean record fields are stored in the INTEGER flag columns. */
export function flagValue(value: unknown): 0 | 1 {
  return value ? 1 : 0;
}

// Table and column names are the callers' own constants; only values are bound.
export async function upsertRows(
  db: DbHandle,
  table: string,
  columns: readonly string[],
  keyColumns: readonly string[],
  rows: readonly (readonly SqlValue[])[],
): Promise<void> {
  const bad = rows.findIndex((r) => r.length !== columns.length);
  if (bad >= 0) throw new Error(`row ${bad} of ${table} has ${rows[bad].length} values for ${columns.length} columns`);
  const group = `(${columns.map(() => '?').join(', ')})`;
  const updates = columns
    .filter((c) => !keyColumns.includes(c))
    .map((c) => `${c} = excluded.${c}`)
    .join(', ');
  if (updates === '') throw new Error(`upsert into ${table} needs a column outside the key`);
  const head = `INSERT INTO ${table} (${columns.join(', ')}) VALUES `;
  const tail = ` ON CONFLICT(${keyColumns.join(', ')}) DO UPDATE SET ${updates}`;
  // As many rows per statement as the parameter limit allows. The statements go
  // out together, without waiting for each answer, in one transaction: a failed
  // statement fails the upsert and leaves every row as it was. Each is made just
  // before it is sent, so the shell starts on the first while the page makes the
  // next; all full chunks share one text.
  const parts = chunks(rows, upsertChunkRows(columns.length));
  const texts = new Map<number, string>();
  const statement = (chunk: readonly (readonly SqlValue[])[]): [string, SqlValue[]] => {
    let sql = texts.get(chunk.length);
    if (sql === undefined) {
      sql = head + new Array<string>(chunk.length).fill(group).join(', ') + tail;
      texts.set(chunk.length, sql);
    }
    return [sql, chunk.flat()];
  };
  if (parts.length === 0) return;
  if (parts.length === 1) {
    await db.execute(...statement(parts[0]));
    return;
  }
  await inTransaction(db, async (tx) => {
    const answers = await Promise.allSettled(parts.map((chunk) => tx.execute(...statement(chunk))));
    const failed = answers.find((a) => a.status === 'rejected');
    if (failed) throw failed.reason;
  });
}

export async function pruneIds(db: DbHandle, table: string, keep: readonly SqlValue[]): Promise<void> {
  const kept = new Set(keep);
  const rows = await db.select<{ id: number }>(`SELECT id FROM ${table}`);
  const gone = rows.map((r) => r.id).filter((id) => !kept.has(id));
  for (const chunk of chunks(gone)) {
    await db.execute(`DELETE FROM ${table} WHERE id IN (${chunk.map(() => '?').join(', ')})`, chunk);
  }
}
