import { describe, expect, it } from 'vitest';
import { openDatabase, shortSql, timedDatabase } from './database';
import type { DbHandle, SqlValue } from './db_types';
import { openSqliteHandle } from './testing/sqlite_handle';
import { recordingLogger } from '../log/testing/recording_logger';

// An inner handle whose statements take the time the test says, on a clock the test moves.
// The plugin's form of a select answer: column names once, rows as arrays.
function asPluginAnswer(rows: Record<string, unknown>[]): { columns: string[]; rows: unknown[][] } {
  const columns = rows.length ? Object.keys(rows[0]) : [];
  return { columns, rows: rows.map((r) => columns.map((c) => r[c])) };
}

function slowInner(durations: Record<string, number>, clock: { now: number }, fail?: Error): DbHandle {
  const run = async (sql: string) => {
    clock.now += durations[sql] ?? 0;
    if (fail) throw fail;
  };
  return {
    async select<T>(sql: string): Promise<T[]> {
      await run(sql);
      return [{ one: 1 }] as T[];
    },
    async execute(sql: string) {
      await run(sql);
      return { rowsAffected: 2, lastInsertId: 9 };
    },
  };
}

describe('timedDatabase', () => {
  it.each<[string, number, boolean]>([
    ['just under the threshold', 199.4, false],
    ['exactly the threshold', 200, true],
    ['well above it', 1234.6, true],
  ])('a statement taking %s (%d ms) is logged as slow: %s', async (_n, ms, slow) => {
    const clock = { now: 1000 };
    const log = recordingLogger();
    const db = timedDatabase(slowInner({ 'SELECT 1': ms }, clock), log, () => clock.now);
    await expect(db.select('SELECT 1', [5])).resolves.toEqual([{ one: 1 }]);
    await expect(db.execute('SELECT 1')).resolves.toEqual({ rowsAffected: 2, lastInsertId: 9 });
    const expected = slow
      ? [
          {
            level: 'warn',
            category: 'db',
            message: 'slow query',
            data: { ms: Math.round(ms), sql: 'SELECT 1', params: [5] },
          },
          { level: 'warn', category: 'db', message: 'slow query', data: { ms: Math.round(ms), sql: 'SELECT 1' } },
        ]
      : [];
    expect(log.entries).toEqual(expected);
  });

  it('logs a failure once, with statement and parameters, never also as slow, and passes the same error on', async () => {
    const clock = { now: 0 };
    const log = recordingLogger();
    const boom = new Error('UNIQUE constraint failed: run.status');
    const db = timedDatabase(slowInner({ 'INSERT INTO run\n   VALUES (?)': 500.2 }, clock, boom), log, () => clock.now);
    await expect(db.execute('INSERT INTO run\n   VALUES (?)', ['active'])).rejects.toBe(boom);
    expect(log.entries).toEqual([
      {
        level: 'error',
        category: 'db',
        message: 'query failed',
        data: { ms: 500, sql: 'INSERT INTO run VALUES (?)', params: ['active'], err: boom },
      },
    ]);
  });

  it('leaves the parameters out of the line when the caller passed none', async () => {
    const clock = { now: 0 };
    const log = recordingLogger();
    const db = timedDatabase(slowInner({}, clock, new Error('x')), log, () => clock.now);
    await expect(db.select('SELECT nothing')).rejects.toThrow('x');
    expect(log.entries[0].data).not.toHaveProperty('params');
  });

  it('passes real SQLite errors and results through unchanged', async () => {
    const inner = openSqliteHandle();
    const log = recordingLogger();
    const db = timedDatabase(inner, log);
    await db.execute('CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT NOT NULL)');
    expect(await db.execute('INSERT INTO t (v) VALUES (?)', ['a'])).toEqual({ rowsAffected: 1, lastInsertId: 1 });
    expect(await db.select('SELECT id, v FROM t')).toEqual([{ id: 1, v: 'a' }]);
    await expect(db.execute('INSERT INTO t (v) VALUES (?)', [null])).rejects.toThrow(/NOT NULL/);
    expect(log.named('query failed')).toHaveLength(1);
    inner.close();
  });
});

describe('shortSql', () => {
  const word = 'x'.repeat(290);
  it.each<[string, string, string]>([
    ['runs of white space', ' SELECT  a,\n\tb\r\n FROM t  ', 'SELECT a, b FROM t'],
    ['300 characters stay whole', `SELECT ${word}abc`, `SELECT ${word}abc`],
    ['301 characters are cut', `SELECT ${word}abcd`, `SELECT ${word}abc...`],
    ['the cut counts after collapsing', `SELECT\n\n\n\n${word}abc`, `SELECT ${word}abc`],
  ])('%s', (_n, sql, short) => {
    expect(shortSql(sql)).toBe(short);
  });
});

describe('openDatabase', () => {
  type Call = { cmd: string; args: Record<string, unknown> };

  // The shell's SQL plugin over a real SQLite file; it reports no last id
  // where SQLite has none to give.
  function pluginOver(file: string, opts: { failLoad?: string } = {}) {
    const inner = openSqliteHandle(file);
    const calls: Call[] = [];
    const invoke = async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
      calls.push({ cmd, args });
      if (cmd === 'plugin:sql|load') {
        if (opts.failLoad) throw new Error(opts.failLoad);
        return args.db;
      }
      const query = String(args.query);
      const values = args.values as SqlValue[];
      if (cmd === 'plugin:sql|select') return asPluginAnswer(await inner.select(query, values));
      const r = await inner.execute(query, values);
      return { rowsAffected: r.rowsAffected, lastInsertId: /^\s*INSERT/i.test(query) ? r.lastInsertId : null };
    };
    return { inner, calls, invoke };
  }

  it('loads holvane.db and runs statements through the plugin', async () => {
    const p = pluginOver(':memory:');
    const log = recordingLogger();
    const db = await openDatabase(log, p.invoke);
    const made = await db.execute('CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)');
    expect(made).toEqual({ rowsAffected: 0, lastInsertId: 0 });
    expect(await db.execute('INSERT INTO t (v) VALUES (?)', ['a'])).toEqual({ rowsAffected: 1, lastInsertId: 1 });
    expect(await db.select('SELECT v FROM t WHERE id = ?', [1])).toEqual([{ v: 'a' }]);
    expect(await db.select('SELECT v FROM t')).toEqual([{ v: 'a' }]);
    expect(p.calls).toEqual([
      { cmd: 'plugin:sql|load', args: { db: 'sqlite:holvane.db' } },
      {
        cmd: 'plugin:sql|execute',
        args: {
          db: 'sqlite:holvane.db',
          query: 'CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)',
          values: [],
        },
      },
      {
        cmd: 'plugin:sql|execute',
        args: { db: 'sqlite:holvane.db', query: 'INSERT INTO t (v) VALUES (?)', values: ['a'] },
      },
      {
        cmd: 'plugin:sql|select',
        args: { db: 'sqlite:holvane.db', query: 'SELECT v FROM t WHERE id = ?', values: [1] },
      },
      { cmd: 'plugin:sql|select', args: { db: 'sqlite:holvane.db', query: 'SELECT v FROM t', values: [] } },
    ]);
    expect(log.entries.map((e) => [e.level, e.message, e.data])).toEqual([
      ['info', 'opening database', { url: 'sqlite:holvane.db' }],
      ['info', 'database opened', { url: 'sqlite:holvane.db' }],
    ]);
    p.inner.close();
  });

  it('times the statements it runs', async () => {
    const p = pluginOver(':memory:');
    const log = recordingLogger();
    const db = await openDatabase(log, p.invoke);
    await expect(db.select('SELECT * FROM missing', [1])).rejects.toThrow(/no such table/);
    expect(log.named('query failed')[0].data).toMatchObject({ sql: 'SELECT * FROM missing', params: [1] });
    p.inner.close();
  });

  it('logs and passes on a failure to open', async () => {
    const p = pluginOver(':memory:', { failLoad: 'unable to open database file' });
    const log = recordingLogger();
    await expect(openDatabase(log, p.invoke)).rejects.toThrow('unable to open database file');
    const failed = log.named('failed to open database');
    expect(failed).toHaveLength(1);
    expect(failed[0]).toMatchObject({ level: 'error', category: 'db', data: { url: 'sqlite:holvane.db' } });
    expect((failed[0].data as { err: Error }).err.message).toBe('unable to open database file');
    expect(log.named('database opened')).toEqual([]);
    p.inner.close();
  });
});
