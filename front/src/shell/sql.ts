// The SQL plugin's calls, typed. The plugin keeps one connection per database
// URL; every later call addresses it by the same URL.
import { invoke, type Invoke } from './bridge';

export interface SqlExecuteAnswer {
  rowsAffected?: number | null;
  lastInsertId?: number | null;
}

export async function sqlLoad(db: string, call: Invoke = invoke): Promise<void> {
  await call('plugin:sql|load', { db });
}

/** A select as the plugin answers it: the column names once, each row's values in their order. */
export interface SqlSelectAnswer {
  columns: string[];
  rows: unknown[][];
}

/** The rows as objects keyed by column name; a later column of the same name wins. */
export function rowObjects(answer: unknown): Record<string, unknown>[] {
  const { columns, rows } = (answer ?? {}) as Partial<SqlSelectAnswer>;
  if (!Array.isArray(columns) || !Array.isArray(rows)) return [];
  const out = new Array<Record<string, unknown>>(rows.length);
  for (let r = 0; r < rows.length; r++) {
    const values = rows[r];
    const row: Record<string, unknown> = {};
    for (let c = 0; c < columns.length; c++) row[columns[c]] = values[c];
    out[r] = row;
  }
  return out;
}

/** The rows of a select: objects keyed by column name. */
export async function sqlSelect(
  db: string,
  query: string,
  values: readonly unknown[],
  call: Invoke = invoke,
): Promise<unknown[]> {
  return rowObjects(await call('plugin:sql|select', { db, query, values }));
}

export async function sqlExecute(
  db: string,
  query: string,
  values: readonly unknown[],
  call: Invoke = invoke,
): Promise<SqlExecuteAnswer> {
  return ((await call('plugin:sql|execute', { db, query, values })) ?? {}) as SqlExecuteAnswer;
}
