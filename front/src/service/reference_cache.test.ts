import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { SqliteHandle } from '../data/testing/sqlite_handle';
import {
  getMeta,
  loadDistances,
  loadLivePrices,
  loadReference,
  setMeta,
  upsertVehicles,
  writeDistances,
  writePrices,
  writeReference,
} from './reference_cache';
import { commodity, price, starSystem, stats, terminal, vehicle } from './testing/records';
import { migratedDb } from '../data/testing/migrated_db';

let db: SqliteHandle;
beforeEach(async () => {
  db = await migratedDb();
});
afterEach(() => db.close());

const ids = (sql: string) =>
  db.raw
    .prepare(sql)
    .all()
    .map((r: any) => Object.values(r).join(':'));

describe('catalogue', () => {
  it('round-trips every field, nulls and flags included', async () => {
    const t = terminal(7, {
      starSystemId: 68,
      planetId: 4,
      orbitId: 326,
      planetName: 'ArcCorp',
      cityName: null,
      moonName: 'Wala',
      hasFreightElevator: true,
      isAutoLoad: true,
      isAvailableLive: false,
      nickname: '',
    });
    const lists = {
      starSystems: [starSystem(68), starSystem(1, { isAvailableLive: false })],
      terminals: [t, terminal(3)],
      commodities: [commodity(9, { isIllegal: true, isBuyable: false })],
      vehicles: [vehicle(2, { scu: 46 })],
    };
    await writeReference(db, lists);
    const ref = await loadReference(db);
    expect(ref.starSystems).toEqual([starSystem(1, { isAvailableLive: false }), starSystem(68)]);
    expect([...ref.terminals.keys()]).toEqual([3, 7]);
    expect(ref.terminals.get(7)).toEqual(t);
    expect(ref.commodities.get(9)).toEqual(lists.commodities[0]);
    expect(ref.vehicles).toEqual([vehicle(2, { scu: 46 })]);
  });

  it('mirrors each list given and leaves the others alone', async () => {
    await writeReference(db, { terminals: [terminal(5), terminal(7)], commodities: [commodity(1)] });
    await writeReference(db, { terminals: [terminal(5, { name: 'Renamed' }), terminal(8)] });
    await writeReference(db, { commodities: [commodity(2)] });
    const ref = await loadReference(db);
    expect([...ref.terminals.keys()]).toEqual([5, 8]);
    expect(ref.terminals.get(5)?.name).toBe('Renamed');
    expect([...ref.commodities.keys()]).toEqual([2]);
  });

  it('upsertVehicles adds and updates without pruning', async () => {
    await writeReference(db, { vehicles: [vehicle(1), vehicle(2)] });
    await upsertVehicles(db, [vehicle(2, { scu: 96 }), vehicle(3)]);
    expect((await loadReference(db)).vehicles.map((v) => [v.id, v.scu])).toEqual([
      [1, 10],
      [2, 96],
      [3, 30],
    ]);
  });

  it('prunes beyond one statement of ids', async () => {
    await writeReference(db, { commodities: Array.from({ length: 250 }, (_, i) => commodity(i + 1)) });
    await writeReference(db, { commodities: [commodity(250)] });
    expect(ids('SELECT id FROM uex_commodity')).toEqual(['250']);
  });
});

describe('prices', () => {
  it('stores all 28 columns in their places and reads them back', async () => {
    const p = price(1, 2, {
      buy: {
        last: 1,
        minWeek: 2,
        maxWeek: 3,
        avgWeek: 4,
        minMonth: 5,
        maxMonth: 6,
        avgMonth: 7,
        min: 8,
        max: 9,
        avg: 10,
      },
      sell: {
        last: 11,
        minWeek: 12,
        maxWeek: 13,
        avgWeek: 14,
        minMonth: 15,
        maxMonth: 16,
        avgMonth: 17,
        min: 18,
        max: 19,
        avg: 20,
      },
      scuBuy: 21,
      scuSell: 22,
      scuBuyMax: 23,
      scuSellMax: 24,
      dateModified: 25,
    });
    await writePrices(db, [1], [p], 26);
    const row = db.raw.prepare('SELECT * FROM uex_price').get() as Record<string, number>;
    expect(row).toMatchObject({
      buy_last: 1,
      buy_min_week: 2,
      buy_max_week: 3,
      buy_avg_week: 4,
      buy_min_month: 5,
      buy_max_month: 6,
      buy_avg_month: 7,
      buy_min: 8,
      buy_max: 9,
      buy_avg: 10,
      sell_last: 11,
      sell_avg: 20,
      scu_buy: 21,
      scu_sell: 22,
      scu_buy_max: 23,
      scu_sell_max: 24,
      date_modified: 25,
      synced_at: 26,
    });
    expect(await loadLivePrices(db)).toEqual([p]);
  });

  it('replaces a terminal as a whole per pass and keeps what the same pass wrote', async () => {
    await writePrices(db, [1, 2], [price(1, 10), price(1, 11), price(2, 10)], 100);
    // later pass: batch 1 rewrites terminal 1 with one commodity; terminal 2 not in the batch
    await writePrices(db, [1], [price(1, 11, { sell: stats(999) })], 200);
    expect(ids('SELECT terminal_id, commodity_id, synced_at FROM uex_price ORDER BY 1, 2')).toEqual([
      '1:11:200',
      '2:10:100',
    ]);
    // a second batch of the same pass does not undo the first
    await writePrices(db, [2, 3], [price(3, 10)], 200);
    expect(ids('SELECT terminal_id, commodity_id FROM uex_price ORDER BY 1, 2')).toEqual(['1:11', '3:10']);
  });

  it('writes 250 rows across statements', async () => {
    const many = Array.from({ length: 250 }, (_, i) => price(1, i + 1));
    await writePrices(db, [1], many, 5);
    expect(ids('SELECT COUNT(*) FROM uex_price')).toEqual(['250']);
  });

  it('live prices leave out terminals marked unavailable and keep unknown ones', async () => {
    await writeReference(db, { terminals: [terminal(4), terminal(5, { isAvailableLive: false })] });
    await writePrices(db, [4, 5, 6], [price(6, 1), price(5, 1), price(4, 2), price(4, 1)], 1);
    expect((await loadLivePrices(db)).map((p) => `${p.terminalId}:${p.commodityId}`)).toEqual(['4:1', '4:2', '6:1']);
  });
});

describe('distances', () => {
  it('stores one direction, lets the later write win and drops self pairs', async () => {
    await writeDistances(db, [
      { a: 12, b: 7, gm: 30.5 },
      { a: 3, b: 3, gm: 1 },
    ]);
    expect(await loadDistances(db)).toEqual(new Map([['7:12', 30.5]]));
    await writeDistances(db, [
      { a: 7, b: 12, gm: null },
      { a: 9, b: 2, gm: 4 },
    ]);
    expect(await loadDistances(db)).toEqual(
      new Map<string, number | null>([
        ['7:12', null],
        ['2:9', 4],
      ]),
    );
    expect(ids('SELECT terminal_a_id, terminal_b_id FROM uex_distance ORDER BY 1')).toEqual(['2:9', '7:12']);
  });
});

describe('marks', () => {
  it('reads null for a key never written and the last value written', async () => {
    expect(await getMeta(db, 'prices_synced_at')).toBeNull();
    await setMeta(db, 'routes_fetched:7', '1700000000');
    await setMeta(db, 'routes_fetched:7', 'ok');
    expect(await getMeta(db, 'routes_fetched:7')).toBe('ok');
    expect(await getMeta(db, 'routes_fetched:8')).toBeNull();
  });
});
