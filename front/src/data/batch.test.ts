import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { chunks, flagValue, MAX_BOUND_VALUES, pruneIds, upsertChunkRows, upsertRows } from './batch';
import type { DbHandle, ExecuteResult, SqlValue } from './db_types';
import { migratedDb } from './testing/migrated_db';
import type { SqliteHandle } from './testing/sqlite_handle';

type Stmt = { sql: string; params: SqlValue[] };

function recording(inner: DbHandle): DbHandle & { selects: string[]; executes: Stmt[] } {
  const selects: string[] = [];
  const executes: Stmt[] = [];
  return {
    selects,
    executes,
    select(sql, params) {
      selects.push(sql);
      return inner.select(sql, params);
    },
    execute(sql: string, params?: SqlValue[]): Promise<ExecuteResult> {
      executes.push({ sql, params: params ?? [] });
      return inner.execute(sql, params);
    },
  };
}

const PRICE_COLUMNS = [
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
  'scu_buy_max',
  'scu_sell_max',
  'date_modified',
  'synced_at',
];

function priceRow(i: number, price: number): SqlValue[] {
  return [1 + (i % 40), 1 + Math.floor(i / 40), ...Array(20).fill(price), 10, 20, 30, 40, 1700000000, 1700000000 + i];
}

let h: SqliteHandle;
beforeEach(async () => {
  h = await migratedDb();
});
afterEach(() => h.close());

describe('chunks', () => {
  it.each<[number[], number | undefined, number[][]]>([
    [[], undefined, []],
    [[1, 2, 3], 2, [[1, 2], [3]]],
    [
      [1, 2, 3, 4],
      2,
      [
        [1, 2],
        [3, 4],
      ],
    ],
    [[1], 5, [[1]]],
  ])('%j by %s', (items, size, out) => {
    expect(chunks(items, size)).toEqual(out);
  });

  it('cuts at 100 by default', () => {
    expect(chunks(Array.from({ length: 201 }, (_, i) => i)).map((c) => c.length)).toEqual([100, 100, 1]);
  });

  it.each([0, -1, 1.5, Number.NaN])('refuses a size of %d', (size) => {
    expect(() => chunks([1], size)).toThrow(RangeError);
  });
});

describe('upsertRows', () => {
  it.each<[number, number[]]>([
    [0, []],
    [100, [100]],
    [1170, [1170]],
    [2500, [1170, 1170, 160]],
  ])(
    'writes %i price rows with statements of %j rows (as many as the parameter limit allows)',
    async (n, perStatement) => {
      const db = recording(h);
      const rows = Array.from({ length: n }, (_, i) => priceRow(i, 5));
      await upsertRows(db, 'uex_price', PRICE_COLUMNS, ['terminal_id', 'commodity_id'], rows);
      const inserts = db.executes.filter((s) => s.sql.startsWith('INSERT'));
      expect(inserts.map((s) => s.params.length / PRICE_COLUMNS.length)).toEqual(perStatement);
      expect(inserts.flatMap((s) => s.params)).toEqual(rows.flat());
      // More than one statement go in one transaction; one is a transaction by itself.
      const frame = db.executes.filter((s) => !s.sql.startsWith('INSERT')).map((s) => s.sql);
      expect(frame).toEqual(perStatement.length > 1 ? ['BEGIN', 'COMMIT'] : []);
      if (perStatement.length > 1) expect([db.executes[0].sql, db.executes.at(-1)?.sql]).toEqual(['BEGIN', 'COMMIT']);
      expect(h.raw.prepare('SELECT COUNT(*) AS n FROM uex_price').get()).toEqual({ n });
    },
  );

  it('sends every statement before the first answer comes back', async () => {
    const rows = Array.from({ length: 2500 }, (_, i) => priceRow(i, 5));
    const sent: string[] = [];
    const held: Array<() => void> = [];
    const slow: DbHandle = {
      select: (sql, params) => h.select(sql, params),
      execute(sql, params) {
        sent.push(sql.slice(0, 6));
        return new Promise((resolve, reject) => held.push(() => h.execute(sql, params).then(resolve, reject)));
      },
    };
    const done = upsertRows(slow, 'uex_price', PRICE_COLUMNS, ['terminal_id', 'commodity_id'], rows);
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual(['BEGIN', 'INSERT', 'INSERT', 'INSERT']);
    while (held.length) {
      held.shift()?.();
      await new Promise((r) => setTimeout(r, 0));
    }
    await done;
    expect(sent.at(-1)).toBe('COMMIT');
    expect(h.raw.prepare('SELECT COUNT(*) AS n FROM uex_price').get()).toEqual({ n: 2500 });
  });

  it('builds one statement with a placeholder group per row and an update of every other column', async () => {
    const db = recording(h);
    await upsertRows(
      db,
      'uex_vehicle',
      ['id', 'name', 'name_full', 'scu'],
      ['id'],
      [
        [1, 'C2', 'Crusader C2', 696],
        [2, 'Cutter', 'Drake Cutter', 4],
      ],
    );
    expect(db.executes).toEqual([
      {
        sql:
          'INSERT INTO uex_vehicle (id, name, name_full, scu) VALUES (?, ?, ?, ?), (?, ?, ?, ?) ' +
          'ON CONFLICT(id) DO UPDATE SET name = excluded.name, name_full = excluded.name_full, scu = excluded.scu',
        params: [1, 'C2', 'Crusader C2', 696, 2, 'Cutter', 'Drake Cutter', 4],
      },
    ]);
  });

  it('updates rows already present in place and keeps the others', async () => {
    const key = ['terminal_id', 'commodity_id'];
    await upsertRows(
      h,
      'uex_price',
      PRICE_COLUMNS,
      key,
      Array.from({ length: 120 }, (_, i) => priceRow(i, 5)),
    );
    await upsertRows(
      h,
      'uex_price',
      PRICE_COLUMNS,
      key,
      Array.from({ length: 60 }, (_, i) => priceRow(i + 100, 9)),
    );
    const rows = h.raw.prepare('SELECT buy_last AS p, COUNT(*) AS n FROM uex_price GROUP BY buy_last ORDER BY p').all();
    expect(rows).toEqual([
      { p: 5, n: 100 },
      { p: 9, n: 60 },
    ]);
  });

  it.each([
    ['the first', 1],
    ['a middle', 2],
    ['the last', 3],
  ])('fails on a failed statement (%s), leaving every row as it was', async (_which, failing) => {
    const key = ['terminal_id', 'commodity_id'];
    await upsertRows(
      h,
      'uex_price',
      PRICE_COLUMNS,
      key,
      Array.from({ length: 100 }, (_, i) => priceRow(i, 5)),
    );
    const rows = Array.from({ length: 2500 }, (_, i) => priceRow(i, 9));
    let inserts = 0;
    const db: DbHandle = {
      select: (sql, params) => h.select(sql, params),
      async execute(sql, params) {
        if (sql.startsWith('INSERT') && ++inserts === failing) throw new Error('disk I/O error');
        return h.execute(sql, params);
      },
    };
    await expect(upsertRows(db, 'uex_price', PRICE_COLUMNS, key, rows)).rejects.toThrow('disk I/O error');
    expect(inserts).toBe(3);
    expect(h.raw.prepare('SELECT buy_last AS p, COUNT(*) AS n FROM uex_price GROUP BY buy_last').all()).toEqual([
      { p: 5, n: 100 },
    ]);
    expect(h.raw.inTransaction).toBe(false);
  });

  it('keeps a statement of the widest rows within the parameter limit', async () => {
    const columns = Array.from({ length: 30 }, (_, i) => `c${i}`);
    expect(upsertChunkRows(columns.length) * columns.length).toBeLessThanOrEqual(MAX_BOUND_VALUES);
    expect(upsertChunkRows(PRICE_COLUMNS.length)).toBe(1170);
    expect(upsertChunkRows(MAX_BOUND_VALUES + 5)).toBe(1);
  });

  it('refuses a row whose values do not match the columns, before writing anything', async () => {
    const db = recording(h);
    await expect(
      upsertRows(
        db,
        'uex_vehicle',
        ['id', 'name', 'name_full', 'scu'],
        ['id'],
        [
          [1, 'a', 'b', 1],
          [2, 'c'],
        ],
      ),
    ).rejects.toThrow(/row 1/);
    expect(db.executes).toEqual([]);
  });
});

describe('pruneIds', () => {
  async function vehicles(n: number): Promise<void> {
    await upsertRows(
      h,
      'uex_vehicle',
      ['id', 'name', 'name_full', 'scu'],
      ['id'],
      Array.from({ length: n }, (_, i) => [i + 1, `v${i + 1}`, `V ${i + 1}`, i]),
    );
  }
  const ids = () =>
    (h.raw.prepare('SELECT id FROM uex_vehicle ORDER BY id').all() as { id: number }[]).map((r) => r.id);

  it('runs only the select when every row is kept', async () => {
    await vehicles(5);
    const db = recording(h);
    await pruneIds(db, 'uex_vehicle', [1, 2, 3, 4, 5, 99]);
    expect(db.selects).toEqual(['SELECT id FROM uex_vehicle']);
    expect(db.executes).toEqual([]);
    expect(ids()).toEqual([1, 2, 3, 4, 5]);
  });

  it('deletes the rest, 100 ids per statement', async () => {
    await vehicles(260);
    const db = recording(h);
    await pruneIds(db, 'uex_vehicle', [7, 250]);
    expect(db.executes.map((s) => s.params.length)).toEqual([100, 100, 58]);
    expect(db.executes[2].sql).toBe(`DELETE FROM uex_vehicle WHERE id IN (${Array(58).fill('?').join(', ')})`);
    expect(ids()).toEqual([7, 250]);
  });

  it('empties the table when nothing is kept', async () => {
    await vehicles(3);
    await pruneIds(h, 'uex_vehicle', []);
    expect(ids()).toEqual([]);
  });
});

describe('flagValue', () => {
  it.each<[unknown, number]>([
    [true, 1],
    [false, 0],
    [1, 1],
    [0, 0],
    [null, 0],
    [undefined, 0],
  ])('%s is stored as %i', (v, n) => {
    expect(flagValue(v)).toBe(n);
  });
});
