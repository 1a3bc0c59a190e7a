import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cellKey, pairKey } from '../../data';
import { loadPriceIndex, loadStockStats } from './price_index';
import { faultyDb } from '../../data/testing/faulty_db';
import { migratedDb } from '../../data/testing/migrated_db';
import type { SqliteHandle } from '../../data/testing/sqlite_handle';
import { writeNotes, type Note } from '../../data/testing/price_notes';

let store: SqliteHandle;

beforeEach(async () => {
  store = await migratedDb();
});
afterEach(() => store.close());

const notes = (list: Note[]) => writeNotes(store, list);

describe('loadStockStats', () => {
  it('learns stock facts per cell from its stock series in time order', async () => {
    await notes([
      [600, 1, 2, 'buy', 10, 160],
      [0, 1, 2, 'buy', 10, 100],
      [300, 1, 2, 'buy', 10, null],
      [0, 1, 2, 'sell', 10, 5],
    ]);
    const stats = await loadStockStats(store);
    expect(stats.get(cellKey(1, 2, 'buy'))).toEqual({ maxScu: 160, ratePerMin: 6 });
    expect(stats.get(cellKey(1, 2, 'sell'))).toEqual({ maxScu: 5, ratePerMin: null });
  });
});

describe('loadPriceIndex', () => {
  it('puts service prices and own notes into one index', async () => {
    store.raw.exec(`
      INSERT INTO uex_terminal VALUES (1, 1, 0, 0, 'a', '', '', '', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0, 1);
      INSERT INTO uex_terminal VALUES (5, 1, 0, 0, 'b', '', '', '', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0, 0);
    `);
    const cols =
      'terminal_id, commodity_id, buy_last, buy_min_week, buy_max_week, buy_avg_week, buy_min_month, buy_max_month, buy_avg_month, buy_min, buy_max, buy_avg, sell_last, sell_min_week, sell_max_week, sell_avg_week, sell_min_month, sell_max_month, sell_avg_month, sell_min, sell_max, sell_avg, scu_buy, scu_sell, scu_buy_max, scu_sell_max, date_modified, synced_at';
    const row = (t: number, c: number) =>
      `(${t}, ${c}, 10, 9, 11, 10, 0, 0, 0, 0, 0, 0, 20, 19, 21, 20, 0, 0, 0, 0, 0, 0, 100, 0, 200, 0, 1, 1)`;
    store.raw.exec(`INSERT INTO uex_price (${cols}) VALUES ${row(1, 2)}, ${row(5, 3)}, ${row(8, 4)}`);
    await notes([
      [100, 1, 9, 'sell', 50, null],
      [100, 7, 2, 'buy', 5, 10],
      [400, 7, 2, 'buy', 6, 40],
    ]);
    const index = await loadPriceIndex(store);
    // Terminal 5 is marked not live; terminal 8 is not in the catalogue and still counts.
    expect([...index.uex.keys()]).toEqual([pairKey(1, 2), pairKey(8, 4)]);
    expect(index.uex.get(pairKey(1, 2))).toMatchObject({ scuBuyMax: 200, buy: { avgWeek: 10 } });
    expect([...(index.byTerminal.get(1) ?? [])]).toEqual([2, 9]);
    expect([...(index.byCommodity.get(2) ?? [])]).toEqual([1, 7]);
    expect(index.own.get(cellKey(7, 2, 'buy'))?.price).toBe(6);
    expect(index.ownScu.get(cellKey(7, 2, 'buy'))).toEqual({ ts: 400, scu: 40 });
    expect(index.ownPrev.get(cellKey(7, 2, 'buy'))).toEqual({ ts: 100, price: 5 });
    expect(index.stock.get(cellKey(7, 2, 'buy'))).toEqual({ maxScu: 40, ratePerMin: 6 });
  });

  it.each(['FROM uex_price', 'o.id, o.ts', 'WHERE scu IS NOT NULL', 'i.scu IS NOT NULL', 'MAX(ts) AS last_ts'])(
    'fails whole when the read "%s" fails',
    async (fragment) => {
      const db = faultyDb(store);
      db.failNext(fragment);
      await expect(loadPriceIndex(db)).rejects.toThrow('injected');
    },
  );
});
