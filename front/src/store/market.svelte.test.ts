import { openSync, writeSync, closeSync } from 'node:fs';
import Database from 'better-sqlite3';
import { describe, expect, it } from 'vitest';
import { BUY_AGRI, catalogueScript, settle, standardPrices, TERMINALS, fileFixture } from './testing/store_fixture';
import type { DbHandle } from '../data';
import { price, terminal } from '../service/testing/records';

const t = fileFixture();

describe('market reloads', () => {
  it('an earlier reload that finishes last never puts older prices back', async () => {
    await t.withCatalogue();
    // The first read of the notes waits until the second reload is done.
    let gate!: () => void;
    const gated = new Promise<void>((r) => (gate = r));
    let first = true;
    const inner = t.fx.trade.db;
    const slow: DbHandle = {
      select: async (sql, params) => {
        const rows = await inner.select(sql, params);
        if (first && /FROM observation/i.test(sql)) {
          first = false;
          await gated;
        }
        return rows as never;
      },
      execute: (sql, params) => inner.execute(sql, params),
    };
    t.fx.store.attach({ db: slow, uex: t.fx.uex, now: () => t.fx.clock.now });
    const older = t.fx.store.reloadMarket();
    await settle();
    await t.fx.store.recordPrice({ terminalId: 1, commodityId: 10, side: 'buy', price: 77, scu: null });
    expect(t.fx.store.market.own.size).toBe(1);
    gate();
    await older;
    expect(t.fx.store.market.own.size).toBe(1);
  });
});

describe('storage faults', () => {
  // Each fault made for real on the store's own SQLite file; answers what undoes it.
  const faults: Array<[string, string, () => () => void]> = [
    [
      'the database locked by another program',
      'Базу занимает другая программа. Закрой её и повтори.',
      () => {
        t.fx.trade.db.raw.pragma('busy_timeout = 0');
        const other = new Database(t.fx.trade.db.raw.name);
        other.exec('BEGIN EXCLUSIVE');
        return () => {
          other.exec('ROLLBACK');
          other.close();
        };
      },
    ],
    [
      'a database that may not be written',
      'Папка с базой только для чтения. Разреши запись в неё и повтори.',
      () => {
        t.fx.trade.db.raw.pragma('query_only = ON');
        return () => t.fx.trade.db.raw.pragma('query_only = OFF');
      },
    ],
    [
      'a full disk',
      'Диск заполнен. Освободи место и повтори.',
      () => {
        const raw = t.fx.trade.db.raw;
        raw
          .prepare(
            "INSERT INTO observation (ts, terminal_id, commodity_id, side, price, scu) VALUES (1, 999, 999, 'buy', 1, NULL)",
          )
          .run();
        raw.pragma(`max_page_count = ${Number(raw.pragma('page_count', { simple: true }))}`);
        // Copies of a row of each table the store writes, under keys of their own,
        // until not one more fits in the pages the file may have.
        for (const table of ['observation', 'uex_price', 'uex_terminal', 'uex_meta', 'setting']) {
          const cols = raw.prepare(`PRAGMA table_info(${table})`).all() as Array<{ name: string; pk: number }>;
          const key = cols.find((c) => c.pk === 1)!.name;
          const others = cols.filter((c) => c.name !== key).map((c) => c.name);
          const fresh = key === 'key' ? "'filler' || (n.i + ?)" : 'n.i + ?';
          let next = 10_000_000;
          // Many rows per statement, fewer as the room runs out: a statement that
          // does not fit writes nothing.
          for (const rows of [4096, 512, 64, 8, 1]) {
            const copy = raw.prepare(
              `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${rows - 1}) ` +
                `INSERT INTO ${table} (${key}, ${others.join(', ')}) ` +
                `SELECT ${fresh}, ${others.map((c) => `t.${c}`).join(', ')} FROM n, (SELECT * FROM ${table} LIMIT 1) t`,
            );
            try {
              while (copy.run(next).changes > 0) next += rows;
            } catch {
              // Full for this many.
            }
          }
        }
        return () => raw.pragma('max_page_count = 1073741823');
      },
    ],
    [
      'a damaged file',
      'Файл базы повреждён. Копии лежат в папке backups рядом с ним.',
      () => {
        const raw = t.fx.trade.db.raw;
        const page = Number(raw.pragma('page_size', { simple: true }));
        const roots = raw
          .prepare("SELECT rootpage FROM sqlite_schema WHERE name IN ('observation', 'run', 'run_event')")
          .all() as Array<{ rootpage: number }>;
        const fd = openSync(raw.name, 'r+');
        for (const { rootpage } of roots) writeSync(fd, Buffer.alloc(page, 0xa5), 0, page, (rootpage - 1) * page);
        // A new change counter: the connection must read the pages again.
        writeSync(fd, Buffer.from([0x7f, 0x7f, 0x7f, 0x7f]), 0, 4, 24);
        closeSync(fd);
        return () => undefined;
      },
    ],
  ];

  it.each(faults)(
    '%s: the trade and the note say what is wrong and what to do; nothing is written',
    async (_what, text, make) => {
      await t.withCatalogue();
      const undo = make();
      try {
        expect(await t.fx.store.buy(BUY_AGRI)).toBe(text);
        expect(await t.fx.store.recordPrice({ terminalId: 1, commodityId: 10, side: 'buy', price: 5, scu: null })).toBe(
          text,
        );
      } finally {
        undo();
      }
      if (!text.includes('повреждён')) {
        expect(await t.events()).toHaveLength(0);
        expect(await t.fx.store.buy(BUY_AGRI)).toBeNull();
      }
    },
  );

  it('a full disk in a price pass or a catalogue refresh names the disk and leaves the service counted as reachable', async () => {
    // After the fault the service answers something new, which needs room.
    let grown = false;
    await t.withCatalogue(
      catalogueScript({
        prices: async (ids) => [...standardPrices(ids), ...(grown ? ids.map((id) => price(id, 11)) : [])],
        terminals: async () => (grown ? [...TERMINALS, terminal(4, { name: 'Delta' })] : TERMINALS),
      }),
    );
    await t.fx.store.syncPricesNow();
    expect(t.fx.store.pricesOk).toBe(true);
    const undo = faults[2][2]();
    grown = true;
    try {
      t.fx.clock.now += 3600;
      await t.fx.store.syncPricesNow();
      expect(t.fx.store.pricesOk).toBe(true);
      expect(t.fx.store.notice).toEqual({ text: 'Диск заполнен. Освободи место и повтори.', kind: 'error' });
      expect(await t.fx.store.syncReferenceNow()).toBe('Диск заполнен. Освободи место и повтори.');
      expect(t.fx.store.referenceOk).toBe(true);
    } finally {
      undo();
    }
  });
});

describe('prices and rows', () => {
  it('a price note rebuilds the terminal rows and shows its terminal', async () => {
    await t.withCatalogue();
    expect(t.fx.store.terminalRows).toEqual([]);
    expect(
      await t.fx.store.recordPrice({ terminalId: 3, commodityId: 11, side: 'sell', price: 42, scu: 5 }),
    ).toBeNull();
    expect(t.fx.store.viewTerminalId).toBe(3);
    expect(t.fx.store.terminalRows.map((r) => r.commodityId)).toEqual([11]);
    expect(t.fx.store.terminalSide).toBe('sell');
  });
});
