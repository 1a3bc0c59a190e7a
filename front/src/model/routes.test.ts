import { describe, expect, it } from 'vitest';
import type { ServicePrice, Terminal } from '../service';
import { distanceKey, routeKey } from '../data';
import { buildPriceIndex, type Observation } from './market';
import {
  evaluateOption,
  flightTime,
  legSeconds,
  newTrace,
  optionOrder,
  optionsFrom,
  optionsTo,
  planDistances,
  plannedPairCount,
  tradeQuantity,
  type EvaluationContext,
  type RouteOption,
} from './routes';
import {
  cell,
  context as fixtureContext,
  servicePrice,
  terminal as fixtureTerminal,
  week,
} from './testing/model_fixtures';

const NOW = 2_000_000;

function terminal(id: number, starSystemId = 1, planetId = 0): Terminal {
  return fixtureTerminal(id, { starSystemId, planetId, name: `T${id}`, code: '' });
}

/** Every option listed, over the terminals 1 to 5 (5 in another system). */
function context(
  p: Partial<EvaluationContext> = {},
  s: Partial<EvaluationContext['settings']> = {},
): EvaluationContext {
  const terminals = new Map([1, 2, 3, 4, 5].map((id) => [id, terminal(id, id === 5 ? 2 : 1)]));
  return fixtureContext(NOW, { terminals, ...p }, { topN: Infinity, ...s });
}

function option(p: Partial<RouteOption>): RouteOption {
  return {
    commodityId: 1,
    originId: 1,
    destId: 2,
    buy: cell(10),
    sell: cell(20),
    qty: 1,
    profit: 10,
    roi: 1,
    worstProfit: 10,
    distanceGm: null,
    emptyLegSec: 0,
    timeSec: null,
    timeSource: null,
    uecPerHour: null,
    ...p,
  };
}

describe('tradeQuantity', () => {
  it.each([
    ['hold limits', { freeScu: 100, stockScu: null, budget: null, buyPrice: 10 }, 100],
    ['stock limits', { freeScu: 100, stockScu: 30, budget: null, buyPrice: 10 }, 30],
    ['budget limits and is floored', { freeScu: 100, stockScu: null, budget: 255, buyPrice: 10 }, 25],
    ['budget below one unit', { freeScu: 100, stockScu: null, budget: 9, buyPrice: 10 }, 0],
    ['zero stock', { freeScu: 100, stockScu: 0, budget: null, buyPrice: 10 }, 0],
    ['unbounded hold stays unbounded', { freeScu: Infinity, stockScu: null, budget: null, buyPrice: 10 }, Infinity],
    ['unbounded hold, stock limits', { freeScu: Infinity, stockScu: 7, budget: null, buyPrice: 10 }, 7],
    ['never below 0', { freeScu: -5, stockScu: null, budget: null, buyPrice: 10 }, 0],
  ])('%s', (_, input, want) => {
    expect(tradeQuantity(input)).toBe(want);
  });
});

describe('legSeconds', () => {
  it.each([
    ['20 Gm at 200 with 12 min', 20, 200, 12, 820],
    ['no overhead', 10, 100, 0, 100],
    ['speed 0 is unknown', 20, 0, 12, null],
    ['negative speed is unknown', 20, -200, 12, null],
    ['NaN speed is unknown', 20, NaN, 12, null],
    ['infinite speed is unknown', 20, Infinity, 12, null],
  ])('%s', (_, gm, speed, overhead, want) => {
    expect(legSeconds(gm, speed, overhead)).toBe(want);
  });
});

describe('flightTime', () => {
  const d = new Map<string, number | null>([
    [distanceKey(1, 2), 20],
    [distanceKey(3, 1), 10],
    [distanceKey(4, 1), null],
  ]);
  it.each([
    ['estimate from the distance', {}, 1, 2, null, 20, { emptyLegSec: 0, timeSec: 820, timeSource: 'estimate' }],
    [
      'own median beats the distance',
      { [routeKey(1, 2)]: 1800 },
      1,
      2,
      null,
      20,
      { emptyLegSec: 0, timeSec: 1800, timeSource: 'own' },
    ],
    ['median of 0 does not count', { [routeKey(1, 2)]: 0 }, 1, 2, null, 20, { timeSec: 820, timeSource: 'estimate' }],
    [
      'median of the reverse route does not count',
      { [routeKey(2, 1)]: 1800 },
      1,
      2,
      null,
      20,
      { timeSource: 'estimate' },
    ],
    ['no distance, no median', {}, 1, 2, null, null, { timeSec: null, timeSource: null }],
    [
      'empty leg added to the median',
      { [routeKey(1, 2)]: 1800 },
      1,
      2,
      3,
      20,
      { emptyLegSec: 350, timeSec: 2150, timeSource: 'own' },
    ],
    ['empty leg added to the estimate', {}, 1, 2, 3, 20, { emptyLegSec: 350, timeSec: 1170, timeSource: 'estimate' }],
    ['empty leg from the origin itself is 0', {}, 1, 2, 1, 20, { emptyLegSec: 0, timeSec: 820 }],
    ['missing empty-leg distance hides the time', {}, 1, 2, 5, 20, { emptyLegSec: 0, timeSec: null, timeSource: null }],
    [
      'stored null empty-leg distance hides the time',
      {},
      1,
      2,
      4,
      20,
      { emptyLegSec: 0, timeSec: null, timeSource: null },
    ],
  ])('%s', (_, median, origin, dest, emptyFrom, gm, want) => {
    const ctx = context({ distances: d, ownMedian: new Map(Object.entries(median)) });
    expect(flightTime(ctx, origin, dest, emptyFrom, gm)).toMatchObject(want);
  });
  it('gives no time at a broken quantum speed, with or without an empty leg', () => {
    for (const speed of [0, -1, NaN]) {
      const ctx = context({ distances: d }, { quantumSpeedKkms: speed });
      expect(flightTime(ctx, 1, 2, null, 20)).toEqual({ emptyLegSec: 0, timeSec: null, timeSource: null });
      expect(flightTime(ctx, 1, 2, 3, 20).timeSec).toBeNull();
      // The player's own median needs no speed, but the empty leg does.
      const own = context({ distances: d, ownMedian: new Map([[routeKey(1, 2), 900]]) }, { quantumSpeedKkms: speed });
      expect(flightTime(own, 1, 2, null, 20)).toEqual({ emptyLegSec: 0, timeSec: 900, timeSource: 'own' });
      expect(flightTime(own, 1, 2, 3, 20).timeSec).toBeNull();
    }
  });
});

describe('evaluateOption', () => {
  it('computes quantity, profit, roi, worst case and rate', () => {
    const trace = newTrace();
    const ctx = context({ distances: new Map([[distanceKey(1, 2), 20]]) });
    const o = evaluateOption(trace, ctx, null, 7, 1, cell(100, { high: 110, scu: 40 }), 2, cell(150, { low: 120 }));
    expect(o).toMatchObject({
      commodityId: 7,
      originId: 1,
      destId: 2,
      qty: 40,
      profit: 2000,
      roi: 0.5,
      worstProfit: 400,
      distanceGm: 20,
      emptyLegSec: 0,
      timeSec: 820,
      timeSource: 'estimate',
    });
    expect(o?.uecPerHour).toBeCloseTo((2000 * 3600) / 820, 9);
    expect(trace).toEqual({
      considered: 1,
      kept: 0,
      dropped: { unknownTerminal: 0, systemFilter: 0, nonPositiveProfit: 0, zeroQty: 0 },
    });
  });

  // The service answers bounds of 0 where it knows none.
  it.each([
    ['both ends bounded', { high: 140 }, { low: 90 }, 100 * (90 - 140)],
    ['no low bound where it sells', { high: 140 }, { low: 0, high: 0, source: 'uex' as const }, null],
    ['no high bound where it buys', { low: 0, high: 0, source: 'uex' as const }, { low: 90 }, null],
  ])('worst case with %s', (_, buy, sell, worst) => {
    const o = evaluateOption(newTrace(), context(), null, 7, 1, cell(100, buy), 2, cell(110, sell));
    expect(o?.worstProfit).toBe(worst);
  });

  it('allows a negative worst case', () => {
    const o = evaluateOption(newTrace(), context(), null, 7, 1, cell(100, { high: 140 }), 2, cell(110, { low: 90 }));
    expect(o?.worstProfit).toBe(100 * (90 - 140));
    expect(o?.uecPerHour).toBeNull();
  });

  it.each([
    ['unknown origin', {}, {}, 9, 2, 100, 150, 'unknownTerminal'],
    ['unknown destination', {}, {}, 1, 9, 100, 150, 'unknownTerminal'],
    ['destination in another system', {}, { starSystemId: 1 }, 1, 5, 100, 150, 'systemFilter'],
    ['origin in another system', {}, { starSystemId: 1 }, 5, 1, 100, 150, 'systemFilter'],
    ['equal prices', {}, {}, 1, 2, 100, 100, 'nonPositiveProfit'],
    ['loss', {}, {}, 1, 2, 100, 90, 'nonPositiveProfit'],
    ['no free hold', { freeScu: 0 }, {}, 1, 2, 100, 150, 'zeroQty'],
    ['budget below one unit', {}, { budget: 99 }, 1, 2, 100, 150, 'zeroQty'],
  ] as const)('drops %s', (_, p, s, origin, dest, buy, sell, reason) => {
    const trace = newTrace();
    expect(evaluateOption(trace, context(p, s), null, 7, origin, cell(buy), dest, cell(sell))).toBeNull();
    expect(trace.considered).toBe(1);
    expect(trace.dropped[reason]).toBe(1);
  });

  it('drops zero stock as zeroQty and checks the system before the profit', () => {
    const trace = newTrace();
    evaluateOption(trace, context(), null, 7, 1, cell(100, { scu: 0 }), 2, cell(150));
    evaluateOption(trace, context({}, { starSystemId: 2 }), null, 7, 1, cell(100), 2, cell(50));
    expect(trace.dropped).toEqual({ unknownTerminal: 0, systemFilter: 1, nonPositiveProfit: 0, zeroQty: 1 });
  });
});

describe('option order', () => {
  const byKeys = (list: RouteOption[], sort: 'roi' | 'uecPerHour') =>
    [...list].sort(optionOrder(sort)).map((o) => `${o.originId}-${o.destId}-${o.commodityId}`);
  const known = { scu: 10 };
  const list = [
    option({ originId: 1, roi: 5, uecPerHour: 100 }),
    option({ originId: 2, roi: 1, uecPerHour: 900, buy: cell(10, known) }),
    option({ originId: 3, roi: 2, uecPerHour: null, buy: cell(10, known) }),
    option({ originId: 4, roi: 2, uecPerHour: 500, buy: cell(10, known) }),
    option({ originId: 5, roi: 9, uecPerHour: null }),
  ];
  it('by uecPerHour: known stock first, missing rates last, then roi', () => {
    expect(byKeys(list, 'uecPerHour')).toEqual(['2-2-1', '4-2-1', '3-2-1', '1-2-1', '5-2-1']);
  });
  it('by roi: known stock first, then roi, then uecPerHour', () => {
    expect(byKeys(list, 'roi')).toEqual(['4-2-1', '3-2-1', '2-2-1', '5-2-1', '1-2-1']);
  });
  it('breaks full ties by origin, destination, commodity', () => {
    const tied = [
      option({ originId: 2, destId: 1, commodityId: 1 }),
      option({ originId: 1, destId: 3, commodityId: 2 }),
      option({ originId: 1, destId: 3, commodityId: 1 }),
      option({ originId: 1, destId: 2, commodityId: 9 }),
    ];
    for (const sort of ['roi', 'uecPerHour'] as const) {
      expect(byKeys(tied, sort)).toEqual(['1-2-9', '1-3-1', '1-3-2', '2-1-1']);
    }
  });
});

function price(terminalId: number, commodityId: number, buy: number, sell: number, scuBuy = 0): ServicePrice {
  return servicePrice(terminalId, commodityId, { buy: week(buy), sell: week(sell), scuBuy, dateModified: NOW });
}

describe('optionsFrom and optionsTo', () => {
  // Commodity 10: bought at 1 for 100; sold at 2 for 150, at 3 for 130 and at 4 for 90.
  // Commodity 11: bought at 1 for 50 (own note), sold at 3 for 80. Terminal 6 is not in the reference.
  const own: Observation[] = [
    { id: 1, ts: NOW - 10, terminalId: 1, commodityId: 11, side: 'buy', price: 50, scu: null },
  ];
  const index = buildPriceIndex(
    [
      price(1, 10, 100, 0, 500),
      price(2, 10, 0, 150),
      price(3, 10, 0, 130),
      price(4, 10, 0, 90),
      price(6, 10, 0, 400),
      price(3, 11, 0, 80),
      price(2, 11, 60, 0),
    ],
    own,
    new Map(),
    [],
    [],
  );

  it('evaluates every destination of every commodity bought at the origin, then ranks and cuts', () => {
    const ctx = context({}, { sort: 'roi', topN: 2 });
    const { options, trace } = optionsFrom(index, [1], 1, ctx);
    expect(options.map((o) => [o.commodityId, o.destId])).toEqual([
      [10, 2],
      [10, 3],
    ]);
    expect(trace).toEqual({
      considered: 5,
      kept: 3,
      dropped: { unknownTerminal: 1, systemFilter: 0, nonPositiveProfit: 1, zeroQty: 0 },
    });
  });

  it('limits to one commodity and takes nearby origins once each', () => {
    const ctx = context({}, { sort: 'roi' });
    const { options } = optionsFrom(index, [1, 2, 1], 1, ctx, 11);
    expect(options.map((o) => [o.originId, o.destId])).toEqual([
      [1, 3],
      [2, 3],
    ]);
  });

  it('finds where to buy for a destination, without an empty leg', () => {
    const ctx = context({ distances: new Map([[distanceKey(1, 3), 20]]) }, { sort: 'roi' });
    const { options, trace } = optionsTo(index, 3, ctx);
    // Commodity 10 has a known buy stock at 1 and so ranks above the better roi of 11.
    expect(options.map((o) => [o.commodityId, o.originId, o.emptyLegSec])).toEqual([
      [10, 1, 0],
      [11, 1, 0],
      [11, 2, 0],
    ]);
    expect(trace.kept).toBe(3);
  });
});

describe('planDistances', () => {
  const pairsOf = (o: RouteOption) => [{ from: o.originId, pair: [o.originId, o.destId] as [number, number] }];

  it('skips pairs that are stored, even with a null distance', () => {
    const d = new Map<string, number | null>([
      [distanceKey(1, 2), null],
      [distanceKey(1, 3), 5],
    ]);
    const plan = planDistances([option({ destId: 2 }), option({ destId: 3 }), option({ destId: 4 })], d, pairsOf);
    expect([...plan.entries()].map(([k, v]) => [k, [...v.keys()]])).toEqual([[1, ['1:4']]]);
    expect(plannedPairCount(plan)).toBe(1);
  });

  it('plans at most 20 options, the best by stock and roi, never by rate', () => {
    const many = Array.from({ length: 30 }, (_, i) =>
      option({
        originId: 100 + i,
        destId: 200 + i,
        roi: i,
        uecPerHour: 1000 - i,
        buy: cell(10, i === 0 ? { scu: 5 } : {}),
      }),
    );
    const plan = planDistances(many, new Map(), pairsOf);
    const froms = [...plan.keys()];
    expect(froms).toHaveLength(20);
    // The one with known stock comes first despite its roi of 0, then roi 29 downwards.
    expect(froms[0]).toBe(100);
    expect(froms.slice(1, 4)).toEqual([129, 128, 127]);
    expect(froms).not.toContain(110);
  });

  it('counts an option only when it still lacks a pair, and a shared pair once', () => {
    const both = (o: RouteOption) => [
      { from: o.originId, pair: [o.originId, o.destId] as [number, number] },
      { from: 9, pair: [9, o.originId] as [number, number] },
    ];
    const d = new Map<string, number | null>([[distanceKey(1, 2), 3]]);
    const plan = planDistances([option({ originId: 1, destId: 2 }), option({ originId: 1, destId: 4 })], d, both);
    expect([...(plan.get(9)?.keys() ?? [])]).toEqual(['1:9']);
    expect([...(plan.get(1)?.keys() ?? [])]).toEqual(['1:4']);
    expect(plannedPairCount(plan)).toBe(2);
  });
});
