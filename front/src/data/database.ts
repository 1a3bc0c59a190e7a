// The page's one database connection, with every statement timed and logged.
import { invoke, type Invoke } from '../shell/bridge';
import type { Logger } from '../log/types';
import type { DbHandle, ExecuteResult, Row, SqlValue } from './db_types';

export const DATABASE_URL = 'sqlite:holvane.db';
export const SLOW_QUERY_MS = 200;
const SQL_LOG_LIMIT = 300;

/** Anything that runs statements like a DbHandle. */
export type Statements = DbHandle;

/** Milliseconds from a monotonic source. */
export type Clock = () => number;

const pageClock: Clock = () => performance.now();


/** The statement as one bounded line for the log. */
export function shortSql(sql: string): string {
  const flat = sql.replace(/\s+/g, ' ').trim();
  return flat.length > SQL_LOG_LIMIT ? `${flat.slice(0, SQL_LOG_LIMIT)}...` : flat;
}

export function timedDatabase(
  inner: Statements,
  logger: Logger,
  clock: Clock = pageClock,
  slowMs: number = SLOW_QUERY_MS,
): DbHandle {
  async function timed<T>(sql: string, params: SqlValue[] | undefined, run: () => Promise<T>): Promise<T> {
    const started = clock();
    const facts = (ms: number): Record<string, unknown> =>
      params === undefined ? { ms, sql: shortSql(sql) } : { ms, sql: shortSql(sql), params };
    let result: T;
    try {
      result = await run();
    } catch (err) {
      logger.error('db', 'query failed', { ...facts(Math.round(clock() - started)), err });
      throw err;
    }
    const elapsed = clock() - started;
    if (elapsed >= slowMs) logger.warn('db', 'slow query', facts(Math.round(elapsed)));
    return result;
  }

  return {
    select<T = Row>(sql: string, params?: SqlValue[]): Promise<T[]> {
      return timed(sql, params, () => inner.select<T>(sql, params));
    },
    execute(sql: string, params?: SqlValue[]): Promise<ExecuteResult> {
      return timed(sql, params, () => inner.execute(sql, params));
    },
  };
}

interface PluginExecuteResult {
  rowsAffected?: number | null;
  lastInsertId?: number | null;
}

/** The SQL plugin's connection to one database, as a DbHandle without timing. */
export async function loadPluginDatabase(url: string, call: Invoke = invoke): Promise<Statements> {
  // The plugin keeps one connection per URL; later calls address it by the same URL.
  await call('plugin:sql|load', { db: url });
  const name = url;
  return {
    async select<T = Row>(query: string, values: SqlValue[] = []): Promise<T[]> {
      const rows = await call('plugin:sql|select', { db: name, query, values });
      return (Array.isArray(rows) ? rows : []) as T[];
    },
    async execute(query: string, values: SqlValue[] = []): Promise<ExecuteResult> {
      const r = ((await call('plugin:sql|execute', { db: name, query, values })) ?? {}) as PluginExecuteResult;
      return { rowsAffected: Number(r.rowsAffected ?? 0), lastInsertId: Number(r.lastInsertId ?? 0) };
    },
  };
}

export async function openDatabase(logger: Logger, call: Invoke = invoke): Promise<DbHandle> {
  const url = DATABASE_URL;
  logger.info('db', 'opening database', { url });
  let inner: Statements;
  try {
    inner = await loadPluginDatabase(url, call);
  } catch (err) {
    logger.error('db', 'failed to open database', { url, err });
    throw err;
  }
  logger.info('db', 'database opened', { url });
  return timedDatabase(inner, logger);
}
