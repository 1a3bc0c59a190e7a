import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { latestObservations, latestStockNotes, previousPrices } from './market_sql';
import { migratedDb } from './testing/migrated_db';
import type { SqliteHandle } from './testing/sqlite_handle';
import { writeNotes, type Note } from './testing/price_notes';

let store: SqliteHandle;

beforeEach(async () => {
  store = await migratedDb();
});
afterEach(() => store.close());

const notes = (list: Note[]) => writeNotes(store, list);

describe('insertObservation', () => {
  it('answers the new id and logs the note', async () => {
    const { ids, log } = await notes([
      [100, 1, 2, 'buy', 12.5, null],
      [101, 1, 2, 'sell', 13, 40],
    ]);
    expect(ids[1]).toBe(ids[0] + 1);
    expect(log.entries[1]).toEqual({
      level: 'info',
      category: 'diary',
      message: 'observation',
      data: { ts: 101, terminalId: 1, commodityId: 2, side: 'sell', price: 13, scu: 40 },
    });
  });
});

describe('reads of own notes', () => {
  it('finds the newest note per cell by ts, then id, keeping a null stock', async () => {
    const { ids } = await notes([
      [100, 1, 2, 'buy', 10, 50],
      [200, 1, 2, 'buy', 11, null],
      [200, 1, 2, 'buy', 12, null],
      [150, 1, 2, 'buy', 13, 70],
      [300, 1, 2, 'sell', 20, 5],
      [50, 3, 2, 'buy', 9, 1],
    ]);
    expect(await latestObservations(store)).toEqual([
      { id: ids[2], ts: 200, terminalId: 1, commodityId: 2, side: 'buy', price: 12, scu: null },
      { id: ids[4], ts: 300, terminalId: 1, commodityId: 2, side: 'sell', price: 20, scu: 5 },
      { id: ids[5], ts: 50, terminalId: 3, commodityId: 2, side: 'buy', price: 9, scu: 1 },
    ]);
    expect(await latestStockNotes(store)).toEqual([
      { terminalId: 1, commodityId: 2, side: 'buy', ts: 150, scu: 70 },
      { terminalId: 1, commodityId: 2, side: 'sell', ts: 300, scu: 5 },
      { terminalId: 3, commodityId: 2, side: 'buy', ts: 50, scu: 1 },
    ]);
  });

  it('takes as previous price the newest note at least 120 s before the newest', async () => {
    await notes([
      [1000, 1, 2, 'buy', 10, null],
      [1080, 1, 2, 'buy', 11, null],
      [1200, 1, 2, 'buy', 12, null],
      [1300, 1, 2, 'buy', 13, null],
      // Every note of this cell lies within 120 s of its newest: no trend.
      [1000, 4, 2, 'sell', 30, null],
      [1119, 4, 2, 'sell', 31, null],
    ]);
    // 1300 - 120 = 1180: the note at 1080 qualifies, the one at 1200 does not.
    expect(await previousPrices(store)).toEqual([{ terminalId: 1, commodityId: 2, side: 'buy', ts: 1080, price: 11 }]);
    await notes([[1200, 1, 2, 'buy', 14, null]]);
    // A note exactly 120 s older than the newest counts; of two at that time the later id wins.
    await notes([[1320, 1, 2, 'buy', 15, null]]);
    expect((await previousPrices(store))[0]).toMatchObject({ ts: 1200, price: 14 });
  });
});
