import { describe, expect, it } from 'vitest';
import type { ServicePrice } from '../service';
import { cellKey, distanceKey, pairKey, routeKey } from '../data';
import {
  buildPriceIndex,
  emptyMarketIndex,
  estimateStock,
  learnStockStats,
  priceTemperature,
  resolveCell,
  servicePriceOf,
  type Observation,
  type ResolveContext,
  type StockSample,
} from './market';
import { priceStats, servicePrice } from './testing/model_fixtures';

const T = { hotMin: 60, warmMin: 180, coolingMin: 240 };
const NOW = 1_000_000;

const stats = priceStats;

function service(p: Partial<ServicePrice> & { terminalId: number; commodityId: number }): ServicePrice {
  return servicePrice(p.terminalId, p.commodityId, p);
}

function note(p: Partial<Observation> & { ts: number; price: number }): Observation {
  return { id: 1, terminalId: 1, commodityId: 2, side: 'buy', scu: null, ...p };
}

function ctx(p: Partial<ResolveContext> = {}): ResolveContext {
  return { now: NOW, thresholds: T, serverChangedAt: null, refillFullMin: 75, ...p };
}

describe('keys', () => {
  it('puts the smaller terminal first only for distances', () => {
    expect([pairKey(12, 7), cellKey(12, 7, 'sell'), distanceKey(12, 7), distanceKey(7, 12), routeKey(12, 7)]).toEqual([
      '12:7',
      '12:7:sell',
      '7:12',
      '7:12',
      '12>7',
    ]);
  });
});

describe('priceTemperature', () => {
  it.each([
    ['3599 s is hot', NOW - 3599, null, 'hot'],
    ['3600 s is warm (hot bound exclusive)', NOW - 3600, null, 'warm'],
    ['10799 s is warm', NOW - 10799, null, 'warm'],
    ['10800 s is cooling (warm bound exclusive)', NOW - 10800, null, 'cooling'],
    ['14400 s is cooling (cooling bound inclusive)', NOW - 14400, null, 'cooling'],
    ['14401 s is cold', NOW - 14401, null, 'cold'],
    ['a note in the future has age 0', NOW + 500, null, 'hot'],
    ['one second before the server change is cold', NOW - 10, NOW - 9, 'cold'],
    ['exactly at the server change is graded by age', NOW - 10, NOW - 10, 'hot'],
  ] as const)('%s', (_, ts, changed, want) => {
    expect(priceTemperature(ts, NOW, T, changed)).toBe(want);
  });
});

describe('servicePriceOf', () => {
  it.each([
    [
      'week first',
      { avgWeek: 10, minWeek: 9, maxWeek: 11, avgMonth: 20, avg: 30, last: 40 },
      { price: 10, low: 9, high: 11 },
    ],
    [
      'month when the week is 0',
      { avgMonth: 20, minMonth: 18, maxMonth: 22, avg: 30, last: 40 },
      { price: 20, low: 18, high: 22 },
    ],
    ['overall after month', { avg: 30, min: 25, max: 35, last: 40 }, { price: 30, low: 25, high: 35 }],
    ['last alone', { last: 120 }, { price: 120, low: 120, high: 120 }],
    ['a negative average does not count', { avgWeek: -5, last: 7 }, { price: 7, low: 7, high: 7 }],
    ['nothing', {}, null],
  ])('%s', (_, s, want) => {
    expect(servicePriceOf(stats(s))).toEqual(want);
  });
});

describe('learnStockStats', () => {
  const s = (ts: number, scu: number | null, commodityId = 2): StockSample => ({
    terminalId: 1,
    commodityId,
    side: 'buy',
    ts,
    scu,
  });
  it.each([
    ['100 then 160 over 600 s', [s(0, 100), s(600, 160)], { maxScu: 160, ratePerMin: 6 }],
    ['exactly 120 s apart counts', [s(0, 0), s(120, 10)], { maxScu: 10, ratePerMin: 5 }],
    ['60 s apart gives no rate', [s(0, 100), s(60, 160)], { maxScu: 160, ratePerMin: null }],
    ['a fall gives no rate', [s(0, 160), s(600, 100)], { maxScu: 160, ratePerMin: null }],
    [
      'a fall does not lower the best rise',
      [s(0, 0), s(600, 60), s(1200, 10), s(1800, 40)],
      { maxScu: 60, ratePerMin: 6 },
    ],
    ['the greatest rise wins', [s(0, 0), s(600, 30), s(1200, 150)], { maxScu: 150, ratePerMin: 12 }],
    ['a null figure breaks the pair', [s(0, 0), s(600, null), s(1200, 100)], { maxScu: 100, ratePerMin: null }],
  ])('%s', (_, series, want) => {
    expect(learnStockStats(series).get(cellKey(1, 2, 'buy'))).toEqual(want);
  });
  it('never pairs notes of two different cells', () => {
    const m = learnStockStats([s(0, 0, 2), s(600, 100, 3)]);
    expect(m.get(cellKey(1, 2, 'buy'))).toEqual({ maxScu: 0, ratePerMin: null });
    expect(m.get(cellKey(1, 3, 'buy'))).toEqual({ maxScu: 100, ratePerMin: null });
  });
});

describe('estimateStock', () => {
  const base = { baseScu: 50, baseTs: NOW - 1800, now: NOW, maxScu: 200, learnedRatePerMin: null, refillFullMin: 75 };
  it.each([
    ['default rate from the cap', {}, { scu: 130, ratePerMin: 200 / 75, rateSource: 'default', maxScu: 200 }],
    ['default rate is capped', { baseTs: NOW - 3600 }, { scu: 200, rateSource: 'default', maxScu: 200 }],
    ['learned rate beats the default', { learnedRatePerMin: 1 }, { scu: 80, ratePerMin: 1, rateSource: 'learned' }],
    [
      'learned rate without a cap is not capped',
      { learnedRatePerMin: 10, maxScu: null },
      { scu: 350, rateSource: 'learned', maxScu: null },
    ],
    ['no cap and no rate', { maxScu: null }, { scu: 50, ratePerMin: 0, rateSource: 'none', maxScu: null }],
    ['a note above the maximum raises the cap', { baseScu: 250 }, { scu: 250, maxScu: 250, rateSource: 'default' }],
    ['refillFullMin 0 gives no default rate', { refillFullMin: 0 }, { scu: 50, rateSource: 'none', maxScu: 200 }],
    ['a future note has age 0', { baseTs: NOW + 100 }, { scu: 50, baseAgeSec: 0 }],
    ['fractions are floored', { learnedRatePerMin: 0.5, baseTs: NOW - 90 }, { scu: 50 }],
  ])('%s', (_, p, want) => {
    expect(estimateStock({ ...base, ...p })).toMatchObject(want);
  });
});

describe('buildPriceIndex', () => {
  it('keeps the newest note per cell by ts then id and registers only prices and notes', () => {
    const idx = buildPriceIndex(
      [service({ terminalId: 1, commodityId: 2 })],
      [
        note({ id: 5, ts: 100, price: 10 }),
        note({ id: 9, ts: 100, price: 11 }),
        note({ id: 12, ts: 90, price: 12 }),
        note({ id: 3, terminalId: 4, commodityId: 2, side: 'sell', ts: 5, price: 1 }),
      ],
      new Map([[cellKey(8, 8, 'buy'), { maxScu: 1, ratePerMin: null }]]),
      [
        { terminalId: 6, commodityId: 7, side: 'buy', ts: 1, scu: 4 },
        { terminalId: 6, commodityId: 7, side: 'buy', ts: 3, scu: 9 },
      ],
      [{ terminalId: 6, commodityId: 9, side: 'sell', ts: 2, price: 3 }],
    );
    expect(idx.own.get(cellKey(1, 2, 'buy'))?.price).toBe(11);
    expect(idx.ownScu.get(cellKey(6, 7, 'buy'))).toEqual({ ts: 3, scu: 9 });
    expect(idx.ownPrev.get(cellKey(6, 9, 'sell'))).toEqual({ ts: 2, price: 3 });
    expect([...idx.byTerminal.keys()].sort()).toEqual([1, 4]);
    expect([...(idx.byCommodity.get(2) ?? [])].sort()).toEqual([1, 4]);
    expect(idx.stock.get(cellKey(8, 8, 'buy'))).toEqual({ maxScu: 1, ratePerMin: null });
  });
});

describe('resolveCell', () => {
  const row = service({
    terminalId: 1,
    commodityId: 2,
    buy: stats({ avgWeek: 100, minWeek: 90, maxWeek: 110 }),
    sell: stats({ last: 130 }),
    scuBuy: 40,
    scuSell: 0,
    scuBuyMax: 300,
    dateModified: NOW - 50,
  });
  const index = (
    notes: Observation[],
    opts: {
      prices?: ServicePrice[];
      stock?: Parameters<typeof buildPriceIndex>[3];
      prev?: Parameters<typeof buildPriceIndex>[4];
      learned?: Parameters<typeof buildPriceIndex>[2];
    } = {},
  ) => buildPriceIndex(opts.prices ?? [row], notes, opts.learned ?? new Map(), opts.stock ?? [], opts.prev ?? []);

  it('gives the service cell without own notes, with its stock and age', () => {
    expect(resolveCell(index([]), 1, 2, 'buy', ctx())).toEqual({
      price: 100,
      low: 90,
      high: 110,
      source: 'uex',
      temp: null,
      ageSec: 50,
      ageKnown: true,
      ownLast: null,
      uexRange: null,
      scu: 40,
      scuOrigin: 'uex',
      stock: null,
      prev: null,
    });
  });

  it('marks an unknown service date and drops a zero service stock', () => {
    const cell = resolveCell(index([], { prices: [{ ...row, dateModified: 0 }] }), 1, 2, 'sell', ctx());
    expect(cell).toMatchObject({ price: 130, ageKnown: false, ageSec: NOW, scu: null, scuOrigin: null });
  });

  it('is null with neither a note nor a usable service price', () => {
    expect(
      resolveCell(index([], { prices: [service({ terminalId: 1, commodityId: 2 })] }), 1, 2, 'buy', ctx()),
    ).toBeNull();
    expect(resolveCell(emptyMarketIndex(), 1, 2, 'buy', ctx())).toBeNull();
  });

  it('shows a fresh own note with its previous price', () => {
    const idx = index([note({ ts: NOW - 60, price: 95 })], {
      prev: [{ terminalId: 1, commodityId: 2, side: 'buy', ts: NOW - 600, price: 92 }],
    });
    expect(resolveCell(idx, 1, 2, 'buy', ctx())).toMatchObject({
      price: 95,
      low: 95,
      high: 95,
      source: 'own',
      temp: 'hot',
      ageSec: 60,
      uexRange: null,
      prev: { price: 92, ageSec: 600 },
    });
  });

  it('drops a previous price taken before the server change', () => {
    const idx = index([note({ ts: NOW - 60, price: 95 })], {
      prev: [{ terminalId: 1, commodityId: 2, side: 'buy', ts: NOW - 600, price: 92 }],
    });
    expect(resolveCell(idx, 1, 2, 'buy', ctx({ serverChangedAt: NOW - 100 }))?.prev).toBeNull();
  });

  it('adds the service range only to a cooling own note that has a service price', () => {
    const cooling = note({ ts: NOW - 200 * 60, price: 95 });
    expect(resolveCell(index([cooling]), 1, 2, 'buy', ctx())?.uexRange).toEqual({ low: 90, high: 110 });
    expect(resolveCell(index([note({ ts: NOW - 120 * 60, price: 95 })]), 1, 2, 'buy', ctx())?.uexRange).toBeNull();
    expect(resolveCell(index([cooling], { prices: [] }), 1, 2, 'buy', ctx())?.uexRange).toBeNull();
  });

  it('falls back to the service cell for a cold note, keeping the own price beside it', () => {
    const cell = resolveCell(index([note({ ts: NOW - 20_000, price: 95 })]), 1, 2, 'buy', ctx());
    expect(cell).toMatchObject({ source: 'uex', price: 100, ownLast: { price: 95, ageSec: 20_000 }, prev: null });
  });

  it('keeps a cold own cell when the service has no price', () => {
    const idx = index([note({ ts: NOW - 20_000, price: 95 })], {
      prices: [],
      prev: [{ terminalId: 1, commodityId: 2, side: 'buy', ts: NOW - 30_000, price: 90 }],
    });
    expect(resolveCell(idx, 1, 2, 'buy', ctx())).toMatchObject({
      source: 'own',
      temp: 'cold',
      price: 95,
      ownLast: null,
      prev: null,
    });
  });

  it('estimates buy stock forward from a fresh stock note, capped by the larger maximum', () => {
    const stockNote = [{ terminalId: 1, commodityId: 2, side: 'buy' as const, ts: NOW - 1800, scu: 50 }];
    const idx = index([note({ ts: NOW - 60, price: 95 })], {
      stock: stockNote,
      learned: new Map([[cellKey(1, 2, 'buy'), { maxScu: 200, ratePerMin: null }]]),
    });
    // The service maximum (300) is above the learned one (200): the cap is 300 and the default rate 300/75.
    const cell = resolveCell(idx, 1, 2, 'buy', ctx({ refillFullMin: null }));
    expect(cell?.scu).toBe(50 + 30 * 4);
    expect(cell?.scuOrigin).toBe('own');
    expect(cell?.stock).toMatchObject({ maxScu: 300, rateSource: 'default', baseAgeSec: 1800 });
  });

  it('takes the sell-side stock note as noted, and a cold stock note not at all', () => {
    const sellRow = { ...row, scuSell: 77 };
    const idx = index([note({ side: 'sell', ts: NOW - 60, price: 140 })], {
      prices: [sellRow],
      stock: [{ terminalId: 1, commodityId: 2, side: 'sell', ts: NOW - 1800, scu: 50 }],
      learned: new Map([[cellKey(1, 2, 'sell'), { maxScu: 50, ratePerMin: 10 }]]),
    });
    expect(resolveCell(idx, 1, 2, 'sell', ctx())).toMatchObject({ scu: 50, scuOrigin: 'own', stock: null });
    const cold = ctx({ now: NOW + 20_000 });
    expect(resolveCell(idx, 1, 2, 'sell', cold)).toMatchObject({ scu: 77, scuOrigin: 'uex' });
  });

  it('leaves the stock cap empty when neither maximum is above 0', () => {
    const idx = index([note({ ts: NOW - 60, price: 95 })], {
      prices: [{ ...row, scuBuyMax: 0 }],
      stock: [{ terminalId: 1, commodityId: 2, side: 'buy', ts: NOW - 600, scu: 0 }],
      learned: new Map([[cellKey(1, 2, 'buy'), { maxScu: 0, ratePerMin: null }]]),
    });
    expect(resolveCell(idx, 1, 2, 'buy', ctx())?.stock).toMatchObject({ scu: 0, rateSource: 'none', maxScu: null });
  });
});
