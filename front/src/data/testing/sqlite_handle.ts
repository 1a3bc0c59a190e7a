// A DbHandle over a real SQLite file (better-sqlite3), for tests of the data layer.
// It answers like the shell's SQL plugin: rows keyed by column name, integers and
// reals as numbers, NULL as null; lastInsertId as SQLite reports it.
import Database from 'better-sqlite3';
import type { DbHandle, ExecuteResult, Row, SqlValue } from '..';

export interface SqliteHandle extends DbHandle {
  readonly raw: Database.Database;
  close(): void;
}

function bind(params: SqlValue[] | undefined): unknown[] {
  return (params ?? []).map((p) => (typeof p === 'boolean' ? (p ? 1 : 0) : p));
}

export function openSqliteHandle(file = ':memory:'): SqliteHandle {
  const raw = new Database(file);
  return {
    raw,
    async select<T = Row>(sql: string, params?: SqlValue[]): Promise<T[]> {
      const stmt = raw.prepare(sql);
      if (!stmt.reader) {
        stmt.run(...bind(params));
        return [];
      }
      return stmt.all(...bind(params)) as T[];
    },
    async execute(sql: string, params?: SqlValue[]): Promise<ExecuteResult> {
      const stmt = raw.prepare(sql);
      if (stmt.reader) {
        stmt.all(...bind(params));
        return { rowsAffected: 0, lastInsertId: 0 };
      }
      const r = stmt.run(...bind(params));
      return { rowsAffected: r.changes, lastInsertId: Number(r.lastInsertRowid) };
    },
    close() {
      raw.close();
    },
  };
}
