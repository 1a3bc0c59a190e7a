// Test fixtures for the trade logic: a migrated real SQLite file, a logger that
// keeps its lines, and a handle that fails chosen statements on purpose.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { type DbHandle, migrate } from '..';
import { openSqliteHandle, type SqliteHandle } from './sqlite_handle';
import type { LogCategory, Logger, LogLevel } from '../../log';

export interface LogLine {
  level: LogLevel;
  category: LogCategory;
  message: string;
  data: unknown;
}

export interface RecordingLogger extends Logger {
  lines: LogLine[];
  messages(level?: LogLevel): string[];
}

export function recordingLogger(): RecordingLogger {
  const lines: LogLine[] = [];
  const at = (level: LogLevel) => (category: LogCategory, message: string, data?: unknown) => {
    lines.push({ level, category, message, data });
  };
  return {
    lines,
    debug: at('debug'),
    info: at('info'),
    warn: at('warn'),
    error: at('error'),
    setLevel() {},
    messages(level) {
      return lines.filter((l) => !level || l.level === level).map((l) => l.message);
    },
  };
}

export interface TradeDb {
  db: SqliteHandle;
  dispose(): void;
}

/** A fresh database file with the program's schema. */
export async function openTradeDb(): Promise<TradeDb> {
  const dir = mkdtempSync(join(tmpdir(), 'holvane-trade-'));
  const db = openSqliteHandle(join(dir, 'holvane.db'));
  await migrate(db, recordingLogger());
  return {
    db,
    dispose() {
      db.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export interface FaultyDb extends DbHandle {
  /** Statements seen, in order, failed ones included. */
  readonly seen: string[];
  /** The next `times` statements whose text contains `fragment` fail. */
  failNext(fragment: string, times?: number): void;
}

/**
 * Wraps a handle; each call is a new object, so the journal sees a new database
 * (its own chain and its own once-per-handle repair).
 */
export function faultyDb(inner: DbHandle): FaultyDb {
  const seen: string[] = [];
  const faults: Array<{ fragment: string; left: number }> = [];
  const check = (sql: string) => {
    const flat = sql.replace(/\s+/g, ' ').trim();
    seen.push(flat);
    const fault = faults.find((f) => f.left > 0 && flat.includes(f.fragment));
    if (fault) {
      fault.left -= 1;
      throw new Error(`injected failure: ${fault.fragment}`);
    }
  };
  return {
    seen,
    failNext(fragment, times = 1) {
      faults.push({ fragment, left: times });
    },
    async select(sql, params) {
      check(sql);
      return inner.select(sql, params);
    },
    async execute(sql, params) {
      check(sql);
      return inner.execute(sql, params);
    },
  } as FaultyDb;
}
