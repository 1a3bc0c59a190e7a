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

/** The rows as the plugin sends them: objects keyed by column name. */
export async function sqlSelect(db: string, query: string, values: readonly unknown[], call: Invoke = invoke): Promise<unknown[]> {
  const rows = await call('plugin:sql|select', { db, query, values });
  return Array.isArray(rows) ? rows : [];
}

export async function sqlExecute(
  db: string,
  query: string,
  values: readonly unknown[],
  call: Invoke = invoke,
): Promise<SqlExecuteAnswer> {
  return ((await call('plugin:sql|execute', { db, query, values })) ?? {}) as SqlExecuteAnswer;
}
