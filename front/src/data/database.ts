// The page's one database connection, with every statement timed and logged.
import { invoke, type Invoke } from '../shell/bridge';
import { sqlExecute, sqlLoad, sqlSelect } from '../shell/sql';
import type { Logger } from '../log';
import type { DbHandle, ExecuteResult, Row, SqlValue } from './db_types';
import { trackedDatabase } from './generations';
import { allowTransactions, gatedDatabase } from './transaction';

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

/** The SQL plugin's connection to one database, as a DbHandle without timing. */
export async function loadPluginDatabase(url: string, call: Invoke = invoke): Promise<Statements> {
  await sqlLoad(url, call);
  return {
    async select<T = Row>(query: string, values: SqlValue[] = []): Promise<T[]> {
      return (await sqlSelect(url, query, values, call)) as T[];
    },
    async execute(query: string, values: SqlValue[] = []): Promise<ExecuteResult> {
      const r = await sqlExecute(url, query, values, call);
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
  // Tracked outermost, so that every write the page makes marks its tables;
  // every handle onto this database shares the marks, a transaction's too.
  const gate = gatedDatabase(timedDatabase(inner, logger));
  const db = trackedDatabase(gate.handle, url);
  allowTransactions(db, gate, trackedDatabase(gate.bypass, url));
  return db;
}
