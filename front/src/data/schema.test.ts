import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  checkSchemaVersion,
  LATEST_SCHEMA_VERSION,
  migrate,
  MIGRATIONS,
  NewerDatabaseError,
  readSchemaVersion,
} from './schema';
import type { DbHandle, ExecuteResult, SqlValue } from './db_types';
import { openSqliteHandle, type SqliteHandle } from './testing/sqlite_handle';
import { recordingLogger } from '../log/testing/recording_logger';

let dir: string;
beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), 'holvane-schema-'));
});
afterEach(() => {
  rmSync(dir, { recursive: true, force: true });
});

/** Counts the statements it runs and can fail the n-th execute (1-based). */
function counting(inner: DbHandle, failAt?: number): DbHandle & { executed: string[] } {
  const executed: string[] = [];
  return {
    executed,
    select: (sql, params) => inner.select(sql, params),
    async execute(sql: string, params?: SqlValue[]): Promise<ExecuteResult> {
      executed.push(sql);
      if (executed.length === failAt) throw new Error(`disk I/O error at ${failAt}`);
      return inner.execute(sql, params);
    },
  };
}

function tables(h: SqliteHandle): string[] {
  return (
    h.raw
      .prepare(
        "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite_%' ORDER BY name",
      )
      .all() as { name: string }[]
  ).map((r) => r.name);
}

function priceColumns(h: SqliteHandle): string[] {
  return (h.raw.prepare('PRAGMA table_info(uex_price)').all() as { name: string }[]).map((r) => r.name);
}

function count(h: SqliteHandle, sql: string): number {
  return Number((h.raw.prepare(`SELECT COUNT(*) AS n FROM (${sql})`).get() as { n: number }).n);
}

const ALL_TABLES = [
  'observation',
  'observation_lookup',
  'run',
  'run_event',
  'run_event_run',
  'run_one_active',
  'setting',
  'uex_commodity',
  'uex_distance',
  'uex_meta',
  'uex_price',
  'uex_star_system',
  'uex_terminal',
  'uex_vehicle',
];

const V1_PRICE = [
  'terminal_id',
  'commodity_id',
  'buy_last',
  'buy_min_week',
  'buy_max_week',
  'buy_avg_week',
  'buy_min_month',
  'buy_max_month',
  'buy_avg_month',
  'buy_min',
  'buy_max',
  'buy_avg',
  'sell_last',
  'sell_min_week',
  'sell_max_week',
  'sell_avg_week',
  'sell_min_month',
  'sell_max_month',
  'sell_avg_month',
  'sell_min',
  'sell_max',
  'sell_avg',
  'scu_buy',
  'scu_sell',
  'date_modified',
  'synced_at',
];
const V2_PRICE = [...V1_PRICE.slice(0, 24), 'scu_buy_max', 'scu_sell_max', 'date_modified', 'synced_at'];

/** A database left by the first released schema, with something in every kind of table. */
function fillVersion1(h: SqliteHandle): void {
  for (const sql of MIGRATIONS[0].statements) h.raw.exec(sql);
  h.raw.exec(`
    INSERT INTO uex_star_system VALUES (68, 'Stanton', 'ST', 1);
    INSERT INTO uex_commodity VALUES (1, 'Agricium', 'AGRI', 0, 1, 1, 1);
    INSERT INTO uex_price VALUES (7, 1, ${Array(20).fill('10').join(', ')}, 0, 0, 1700000000, 1700000100);
    INSERT INTO uex_meta VALUES ('prices_synced_at', '1700000100'), ('reference_synced_at', '1700000000');
    INSERT INTO observation (ts, terminal_id, commodity_id, side, price, scu) VALUES (1700000000, 7, 1, 'buy', 25.5, 100);
    INSERT INTO run (vehicle_id, scu_capacity, started_at, status) VALUES (NULL, 96, 1700000000, 'active');
    INSERT INTO run_event (run_id, ts, type, terminal_id, commodity_id, scu, price) VALUES (1, 1700000001, 'buy', 7, 1, 96, 25.5);
    INSERT INTO setting VALUES ('panelWidth', '500');
    PRAGMA user_version = 1;
  `);
}

describe('migrate by starting version', () => {
  it('builds a new database in two steps', async () => {
    const h = openSqliteHandle(join(dir, 'holvane.db'));
    const db = counting(h);
    const log = recordingLogger();
    expect(await migrate(db, log)).toBe(2);
    expect(db.executed).toHaveLength(14 + 1 + 3 + 1);
    expect(db.executed[14]).toBe('PRAGMA user_version = 1');
    expect(db.executed[18]).toBe('PRAGMA user_version = 2');
    expect(log.entries.map((e) => [e.level, e.category, e.message, e.data])).toEqual([
      ['info', 'db', 'migration applied', { version: 1, statements: 14 }],
      ['info', 'db', 'migration applied', { version: 2, statements: 3 }],
      ['debug', 'db', 'schema ready', { version: 2 }],
    ]);
    expect(await readSchemaVersion(h)).toBe(2);
    expect(tables(h)).toEqual(ALL_TABLES);
    expect(priceColumns(h)).toEqual(V2_PRICE);
    h.close();
  });

  it('takes a version-1 database through the second step only, keeping everything but service prices', async () => {
    const h = openSqliteHandle(join(dir, 'holvane.db'));
    fillVersion1(h);
    expect(priceColumns(h)).toEqual(V1_PRICE);
    const db = counting(h);
    const log = recordingLogger();
    expect(await migrate(db, log)).toBe(2);
    expect(db.executed).toEqual([...MIGRATIONS[1].statements, 'PRAGMA user_version = 2']);
    expect(log.named('migration applied').map((e) => e.data)).toEqual([{ version: 2, statements: 3 }]);
    expect(priceColumns(h)).toEqual(V2_PRICE);
    expect(count(h, 'SELECT * FROM uex_price')).toBe(0);
    expect(h.raw.prepare('SELECT key, value FROM uex_meta').all()).toEqual([
      { key: 'reference_synced_at', value: '1700000000' },
    ]);
    for (const [table, n] of [
      ['observation', 1],
      ['run', 1],
      ['run_event', 1],
      ['setting', 1],
      ['uex_star_system', 1],
      ['uex_commodity', 1],
    ] as const) {
      expect(count(h, `SELECT * FROM ${table}`), table).toBe(n);
    }
    h.close();
  });

  it('runs nothing on a current database', async () => {
    const h = openSqliteHandle(join(dir, 'holvane.db'));
    await migrate(h, recordingLogger());
    const db = counting(h);
    const log = recordingLogger();
    expect(await migrate(db, log)).toBe(2);
    expect(db.executed).toEqual([]);
    expect(log.entries).toEqual([{ level: 'debug', category: 'db', message: 'schema ready', data: { version: 2 } }]);
    h.close();
  });

  it('refuses a database from a newer schema and leaves the file as it was', async () => {
    const file = join(dir, 'holvane.db');
    const setup = openSqliteHandle(file);
    setup.raw.exec(
      "CREATE TABLE uex_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL); INSERT INTO uex_meta VALUES ('prices_synced_at', '5'); PRAGMA user_version = 3;",
    );
    setup.close();
    const before = readFileSync(file);

    const h = openSqliteHandle(file);
    const db = counting(h);
    const log = recordingLogger();
    const err = await migrate(db, log).then(
      () => null,
      (e: unknown) => e,
    );
    expect(err).toBeInstanceOf(NewerDatabaseError);
    expect(err).toMatchObject({ name: 'NewerDatabaseError', schema: 3, known: 2 });
    expect((err as Error).message).toBe(
      'База создана более новой версией программы (схема 3, эта версия знает 2). Обнови программу.',
    );
    expect(db.executed).toEqual([]);
    expect(log.entries).toEqual([
      { level: 'error', category: 'db', message: 'database is from a newer version', data: { schema: 3, known: 2 } },
    ]);
    h.close();
    expect(readFileSync(file).equals(before)).toBe(true);
  });

  it('answers the stored version from checkSchemaVersion, 0 for a new file', async () => {
    const h = openSqliteHandle(join(dir, 'holvane.db'));
    expect(await checkSchemaVersion(h, recordingLogger())).toBe(0);
    h.raw.exec('PRAGMA user_version = 2');
    expect(await checkSchemaVersion(h, recordingLogger())).toBe(LATEST_SCHEMA_VERSION);
    h.close();
  });

  it.each<[string, unknown[]]>([
    ['no row', []],
    ['no value', [{ user_version: null }]],
  ])('reads version 0 when the pragma answers %s', async (_n, rows) => {
    const db = {
      select: async () => rows,
      execute: async () => ({ rowsAffected: 0, lastInsertId: 0 }),
    } as unknown as DbHandle;
    expect(await readSchemaVersion(db)).toBe(0);
  });
});

describe('a step cut off part-way', () => {
  // Statement k counts every execute from a new file: 1-14 step 1, 15 its version,
  // 16-18 step 2, 19 its version.
  it.each<[string, number, number, number]>([
    ['the first statement', 1, 1, 0],
    ['the middle of step 1', 8, 1, 0],
    ['the version of step 1', 15, 1, 0],
    ['the drop of step 2', 16, 2, 1],
    ['the new price table', 17, 2, 1],
    ['the version of step 2', 19, 2, 1],
  ])('at %s (statement %i) keeps the previous version and the next run finishes', async (_n, k, failedStep, kept) => {
    const file = join(dir, 'holvane.db');
    const h = openSqliteHandle(file);
    const log = recordingLogger();
    await expect(migrate(counting(h, k), log)).rejects.toThrow(`disk I/O error at ${k}`);
    expect(await readSchemaVersion(h)).toBe(kept);
    const failed = log.named('migration failed');
    expect(failed).toHaveLength(1);
    expect(failed[0]).toMatchObject({ level: 'error', category: 'db', data: { version: failedStep, from: kept } });
    expect(log.named('migration applied')).toHaveLength(failedStep - 1);
    h.close();

    // The next start opens the file again and repeats the whole step.
    const again = openSqliteHandle(file);
    const log2 = recordingLogger();
    expect(await migrate(again, log2)).toBe(2);
    expect(log2.named('migration applied').map((e) => (e.data as { version: number }).version)).toEqual(
      failedStep === 1 ? [1, 2] : [2],
    );
    expect(tables(again)).toEqual(ALL_TABLES);
    expect(priceColumns(again)).toEqual(V2_PRICE);
    again.close();
  });
});

describe('what the schema refuses', () => {
  let h: SqliteHandle;
  beforeEach(async () => {
    h = openSqliteHandle(':memory:');
    await migrate(h, recordingLogger());
  });
  afterEach(() => h.close());

  it('holds at most one active run but any number of finished ones', async () => {
    const add = (status: string) =>
      h.execute('INSERT INTO run (scu_capacity, started_at, status) VALUES (?, ?, ?)', [96, 1, status]);
    await add('active');
    await expect(add('active')).rejects.toThrow(/UNIQUE/);
    for (const s of ['done', 'done', 'lost', 'lost']) await add(s);
    expect(count(h, 'SELECT * FROM run')).toBe(5);
  });

  it.each<[string, string, SqlValue[]]>([
    ['a distance with the larger id first', 'INSERT INTO uex_distance VALUES (?, ?, ?)', [9, 3, 1.5]],
    [
      'a note on an unknown side',
      'INSERT INTO observation (ts, terminal_id, commodity_id, side, price) VALUES (1, 1, 1, ?, 1)',
      ['both'],
    ],
    ['a run of unknown status', 'INSERT INTO run (scu_capacity, started_at, status) VALUES (1, 1, ?)', ['paused']],
    ['an event of unknown type', 'INSERT INTO run_event (run_id, ts, type) VALUES (1, 1, ?)', ['refuel']],
  ])('refuses %s', async (_n, sql, params) => {
    await expect(h.execute(sql, params)).rejects.toThrow(/CHECK/);
  });

  it('gives new notes, runs and events their row id', async () => {
    expect(
      (
        await h.execute(
          "INSERT INTO observation (ts, terminal_id, commodity_id, side, price) VALUES (1, 1, 1, 'buy', 2)",
        )
      ).lastInsertId,
    ).toBe(1);
    expect(
      (await h.execute("INSERT INTO run (scu_capacity, started_at, status) VALUES (1, 1, 'done')")).lastInsertId,
    ).toBe(1);
    expect((await h.execute("INSERT INTO run_event (run_id, ts, type) VALUES (1, 1, 'depart')")).lastInsertId).toBe(1);
  });
});
