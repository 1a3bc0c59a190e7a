// The price index, the distance map and the journal's reads are kept between
// reads until a table they depend on is written: after every kind of write the
// program makes, what a kept read answers must be what a fresh read of the same
// file answers.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  loadActiveRun,
  loadAllRuns,
  loadJournal,
  loadJournalAndRecords,
  recordTimestamps,
  trackedDatabase,
  type DbHandle,
} from '../../data';
import { migratedDb } from '../../data/testing/migrated_db';
import { writeNotes } from '../../data/testing/price_notes';
import type { SqliteHandle } from '../../data/testing/sqlite_handle';
import { recordingLogger } from '../../log/testing/recording_logger';
import { loadDistances, writeDistances, writePrices, writeReference, type ServicePrice } from '../../service';
import { terminal as fixtureTerminal, priceStats, servicePrice } from '../testing/model_fixtures';
import { loadPriceIndex } from './price_index';
import { clearHistory, recordBuy, recordIncome, recordLost, recordMark, recordSell, type TradeContext } from './trades';

let file: SqliteHandle;
let selects: string[];
let db: DbHandle;
let clock: number;

beforeEach(async () => {
  file = await migratedDb();
  selects = [];
  clock = 1_700_000_000;
  db = trackedDatabase({
    select: (sql, params) => {
      selects.push(sql.replace(/\s+/g, ' ').trim());
      return file.select(sql, params);
    },
    execute: (sql, params) => file.execute(sql, params),
  });
});
afterEach(() => file.close());

const terminal = (id: number, live = true) => fixtureTerminal(id, { isAvailableLive: live });

function stats(last: number) {
  return priceStats({ last, minWeek: last - 1, maxWeek: last + 1, avgWeek: last });
}

function price(terminalId: number, commodityId: number, buy: number): ServicePrice {
  return servicePrice(terminalId, commodityId, {
    buy: stats(buy),
    sell: stats(buy * 2),
    scuBuy: 100,
    scuSell: 50,
    scuBuyMax: 200,
    scuSellMax: 100,
    dateModified: 1_600_000_000,
  });
}

function trades(): TradeContext {
  return { db, log: recordingLogger(), now: () => clock, settings: { vehicleId: null, scuCapacity: 500 } };
}

async function expectFresh(): Promise<void> {
  expect(await loadPriceIndex(db)).toEqual(await loadPriceIndex(file));
  expect(await loadDistances(db)).toEqual(await loadDistances(file));
}

/** The reads made by one lookup's worth of loads (the price index and the distances). */
async function readsOfALoad(): Promise<string[]> {
  selects.length = 0;
  await loadPriceIndex(db);
  await loadDistances(db);
  return [...selects];
}

async function seed(): Promise<void> {
  await writeReference(db, { terminals: [terminal(1), terminal(2), terminal(3)] });
  await writePrices(db, [1, 2, 3], [price(1, 7, 10), price(2, 7, 12), price(3, 8, 30)], clock);
  await writeDistances(db, [{ a: 1, b: 2, gm: 5 }]);
  await writeNotes(db, [
    [clock - 600, 1, 7, 'buy', 11, 90],
    [clock - 60, 1, 7, 'buy', 12, 95],
  ]);
}

describe('kept reads of the market', () => {
  it.each<[string, () => Promise<unknown>]>([
    ['a price note', () => writeNotes(db, [[clock, 2, 7, 'sell', 25, 40]])],
    ['a price pass', () => writePrices(db, [1, 2], [price(1, 7, 14)], clock + 60)],
    [
      'a distance pass',
      () =>
        writeDistances(db, [
          { a: 2, b: 3, gm: 8 },
          { a: 1, b: 3, gm: null },
        ]),
    ],
    ['a trade', () => recordBuy(trades(), { terminalId: 2, commodityId: 7, scu: 10, price: 13, knownScu: 20 })],
    [
      'history clearing',
      async () => {
        await recordBuy(trades(), { terminalId: 2, commodityId: 7, scu: 10, price: 13, knownScu: null });
        await recordSell(trades(), { terminalId: 3, commodityId: 7, scu: 10, price: 40, knownScu: null });
        await loadPriceIndex(db);
        await clearHistory(trades(), null);
      },
    ],
    ['the reference pass', () => writeReference(db, { terminals: [terminal(1), terminal(2, false)] })],
  ])('answer as a fresh read after %s', async (_what, write) => {
    await seed();
    await expectFresh();
    await write();
    await expectFresh();
    // And once more with nothing written in between: the kept values still hold.
    await expectFresh();
  });

  it('repeats no read while nothing was written, and after a price note only the reads of the notes', async () => {
    await seed();
    expect((await readsOfALoad()).length).toBeGreaterThan(0);
    expect(await readsOfALoad()).toEqual([]);
    await writeNotes(db, [[clock, 2, 7, 'sell', 25, 40]]);
    const again = await readsOfALoad();
    expect(again.length).toBe(4);
    for (const sql of again) expect(sql).toMatch(/FROM observation/);
    await writePrices(db, [2], [price(2, 7, 15)], clock + 60);
    expect(await readsOfALoad()).toEqual([expect.stringMatching(/FROM uex_price/)]);
    await writeDistances(db, [{ a: 2, b: 3, gm: 8 }]);
    expect(await readsOfALoad()).toEqual([expect.stringMatching(/FROM uex_distance/)]);
  });

  it('reads again when a write is sent while a read is on its way', async () => {
    await seed();
    const reading = loadPriceIndex(db);
    const writing = writeNotes(db, [[clock, 3, 8, 'buy', 29, 10]]);
    await Promise.all([reading, writing]);
    await expectFresh();
  });

  it('hands out values no caller can change for another', async () => {
    await seed();
    const first = await loadPriceIndex(db);
    const distances = await loadDistances(db);
    first.own.clear();
    first.uex.delete([...first.uex.keys()][0]);
    first.stock.clear();
    first.byTerminal.get(1)?.clear();
    distances.set('9:10', 3);
    distances.clear();
    const row = (await loadPriceIndex(db)).uex.values().next().value!;
    expect(() => {
      (row.buy as { last: number }).last = 0;
    }).toThrow(TypeError);
    expect(() => {
      (row as { scuBuy: number }).scuBuy = 0;
    }).toThrow(TypeError);
    await expectFresh();
  });

  it('reads afresh every time from a handle that is not tracked', async () => {
    await seed();
    let reads = 0;
    const plain: DbHandle = {
      select: (sql, params) => {
        reads += 1;
        return file.select(sql, params);
      },
      execute: (sql, params) => file.execute(sql, params),
    };
    await loadDistances(plain);
    await loadDistances(plain);
    expect(reads).toBe(2);
  });
});

describe('kept reads of the journal', () => {
  async function expectJournalFresh(): Promise<void> {
    expect(await loadAllRuns(db)).toEqual(await loadAllRuns(file));
    expect(await loadActiveRun(db)).toEqual(await loadActiveRun(file));
    expect(await recordTimestamps(db)).toEqual(await recordTimestamps(file));
    expect(await loadJournalAndRecords(db)).toEqual({
      ...(await loadJournal(file)),
      recordTs: await recordTimestamps(file),
    });
  }
  const buy = (terminalId: number, scu = 10) =>
    recordBuy(trades(), { terminalId, commodityId: 7, scu, price: 13, knownScu: null });
  const sell = (scu = 10) => recordSell(trades(), { terminalId: 3, commodityId: 7, scu, price: 40, knownScu: null });

  async function journal(): Promise<void> {
    await buy(1);
    clock += 100;
    await sell();
    clock += 100;
    await buy(2, 20);
    clock += 100;
  }

  it.each<[string, () => Promise<unknown>]>([
    ['a buy into the going run', () => buy(1, 5)],
    [
      'a buy that opens a run',
      async () => {
        await sell(20);
        await loadAllRuns(db);
        clock += 10;
        await buy(1);
      },
    ],
    ['a sale that closes the run', () => sell(20)],
    ['a part sale', () => sell(5)],
    ['a mark', () => recordMark(trades(), 'depart')],
    [
      'an income sale',
      () => recordIncome(trades(), { terminalId: 3, commodityId: 8, scu: 4, price: 50, knownScu: null }),
    ],
    ['lost cargo', () => recordLost(trades())],
    ['a price note', () => writeNotes(db, [[clock, 2, 7, 'sell', 25, 40]])],
    ['history clearing', () => clearHistory(trades(), null)],
  ])('answer as a fresh read after %s', async (_what, write) => {
    await seed();
    await journal();
    await expectJournalFresh();
    await write();
    await expectJournalFresh();
    await expectJournalFresh();
  });

  it('the journal with its record times reads each table once, sending every read before the first answer', async () => {
    await seed();
    await journal();
    const cold = trackedDatabase(file);
    let waiting = 0;
    let mostWaiting = 0;
    const counted: string[] = [];
    const watched: DbHandle = {
      select: async (sql, params) => {
        counted.push(sql);
        mostWaiting = Math.max(mostWaiting, ++waiting);
        await Promise.resolve();
        waiting -= 1;
        return cold.select(sql, params);
      },
      execute: (sql, params) => cold.execute(sql, params),
    };
    const both = await loadJournalAndRecords(trackedDatabase(watched));
    expect(both).toEqual({ ...(await loadJournal(file)), recordTs: await recordTimestamps(file) });
    expect(new Set(counted).size).toBe(counted.length);
    expect(mostWaiting).toBe(3);
  });

  it('a price note reads no run or event row, and a mark reads the going run once', async () => {
    await seed();
    await journal();
    await expectJournalFresh();
    selects.length = 0;
    await writeNotes(db, [[clock, 2, 7, 'sell', 25, 40]]);
    await loadAllRuns(db);
    await recordTimestamps(db);
    expect(selects).toEqual([expect.stringMatching(/^SELECT ts FROM observation/)]);

    await loadActiveRun(db);
    selects.length = 0;
    await recordMark(trades(), 'depart');
    await loadActiveRun(db);
    await loadAllRuns(db);
    await recordTimestamps(db);
    const reads = selects.filter((sql) => /FROM run\b|FROM run_event\b/.test(sql) && !/NOT EXISTS/.test(sql));
    expect(reads).toEqual([
      expect.stringMatching(/FROM run WHERE status = 'active'/),
      expect.stringMatching(/FROM run_event WHERE run_id = \?/),
    ]);
  });
});
