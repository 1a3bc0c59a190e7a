import { describe, expect, it } from 'vitest';
import {
  cargoOf,
  ClearHistoryError,
  isIncomeOnly,
  phaseDurations,
  runPnl,
  runRoute,
  singleCommodityRoute,
  tradesOf,
  TradeError,
  type Run,
  type RunEvent,
} from './journal';

let nextId = 1;
function buy(ts: number, terminalId: number | null, commodityId: number, scu: number, price: number): RunEvent {
  return { id: nextId++, runId: 1, ts, type: 'buy', terminalId, commodityId, scu, price };
}
function sell(ts: number, terminalId: number | null, commodityId: number, scu: number, price: number): RunEvent {
  return { id: nextId++, runId: 1, ts, type: 'sell', terminalId, commodityId, scu, price };
}
function mark(ts: number, type: 'depart' | 'arrive'): RunEvent {
  return { id: nextId++, runId: 1, ts, type, terminalId: null, commodityId: null, scu: null, price: null };
}
function run(p: Partial<Run> = {}): Run {
  return { id: 1, vehicleId: null, scuCapacity: 100, startedAt: 1000, endedAt: null, status: 'active', ...p };
}

describe('tradesOf', () => {
  it('ignores marks and trades with missing or zero figures', () => {
    const odd: RunEvent[] = [
      buy(1, 1, 5, 10, 100),
      mark(2, 'depart'),
      { ...buy(3, 1, 5, 0, 100) },
      { ...buy(4, 1, 5, 10, 100), price: null },
      { ...buy(5, 1, 5, 10, 100), commodityId: null },
      { ...sell(6, 1, 5, 10, 100), scu: null },
      { ...sell(7, 1, 5, -3, 100) },
      sell(8, null, 5, 4, 120),
    ];
    expect(tradesOf(odd).map((t) => t.ts)).toEqual([1, 8]);
  });
});

describe('cargoOf', () => {
  it('averages every purchase and is not lowered by sales', () => {
    expect(cargoOf([buy(1, 1, 5, 10, 100), buy(2, 1, 5, 10, 200), sell(3, 2, 5, 5, 300)])).toEqual([
      { commodityId: 5, scu: 15, avgBuyPrice: 150 },
    ]);
  });
  it('lists commodities in order of first trade and drops those sold out or oversold', () => {
    const events = [
      sell(0, 2, 9, 3, 50),
      buy(1, 1, 7, 5, 10),
      buy(2, 1, 6, 4, 20),
      buy(3, 1, 8, 2, 1),
      sell(4, 2, 8, 2, 5),
      buy(5, 1, 9, 2, 1),
    ];
    expect(cargoOf(events).map((l) => l.commodityId)).toEqual([7, 6]);
  });
});

describe('runPnl', () => {
  it.each([
    [
      'active run runs up to now',
      run(),
      [buy(1000, 1, 5, 10, 100), sell(1500, 2, 5, 10, 150)],
      2800,
      { invested: 1000, revenue: 1500, profit: 500, roi: 0.5, durationSec: 1800, uecPerHour: 1000 },
    ],
    [
      'finished run stops at endedAt',
      run({ endedAt: 4600, status: 'done' }),
      [buy(1000, 1, 5, 10, 100), sell(1500, 2, 5, 5, 100)],
      99_999,
      { invested: 1000, revenue: 500, profit: -500, roi: -0.5, durationSec: 3600, uecPerHour: -500 },
    ],
    [
      'income run has no roi and no rate',
      run({ startedAt: 1000, endedAt: 1000, status: 'done' }),
      [sell(1000, 2, 5, 10, 150)],
      5000,
      { invested: 0, revenue: 1500, profit: 1500, roi: null, durationSec: 0, uecPerHour: null },
    ],
    [
      'a clock behind the start gives duration 0',
      run({ startedAt: 1000 }),
      [],
      900,
      { durationSec: 0, uecPerHour: null },
    ],
  ])('%s', (_, r, events, now, want) => {
    expect(runPnl(r, events, now)).toMatchObject(want);
  });
});

describe('runRoute, singleCommodityRoute, isIncomeOnly', () => {
  it.each([
    [
      'one origin, one destination',
      [buy(1, 1, 7, 5, 10), buy(2, 1, 3, 5, 10), sell(3, 2, 7, 5, 20)],
      { originId: 1, destId: 2, commodityIds: [3, 7] },
    ],
    ['all at one terminal', [buy(1, 1, 7, 5, 10), sell(2, 1, 7, 5, 20)], null],
    ['purchases at two terminals', [buy(1, 1, 7, 5, 10), buy(2, 3, 7, 5, 10), sell(3, 2, 7, 10, 20)], null],
    ['sales at two terminals', [buy(1, 1, 7, 10, 10), sell(2, 2, 7, 5, 20), sell(3, 3, 7, 5, 20)], null],
    ['purchases only', [buy(1, 1, 7, 5, 10)], null],
    ['income run', [sell(1, 2, 7, 5, 20)], null],
    ['a trade without terminal', [buy(1, null, 7, 5, 10), sell(2, 2, 7, 5, 20)], null],
  ])('%s', (_, events, want) => {
    expect(runRoute(events)).toEqual(want);
  });
  it('has a single-commodity form only for one commodity', () => {
    expect(singleCommodityRoute([buy(1, 1, 7, 5, 10), sell(2, 2, 7, 5, 20)])).toEqual({
      originId: 1,
      destId: 2,
      commodityId: 7,
    });
    expect(singleCommodityRoute([buy(1, 1, 7, 5, 10), buy(1, 1, 8, 5, 10), sell(2, 2, 7, 5, 20)])).toBeNull();
  });
  it('tells an income run', () => {
    expect(isIncomeOnly([sell(1, 2, 7, 5, 20), mark(2, 'depart')])).toBe(true);
    expect(isIncomeOnly([buy(1, 1, 7, 5, 10), sell(2, 2, 7, 5, 20)])).toBe(false);
    expect(isIncomeOnly([mark(2, 'depart')])).toBe(false);
  });
});

describe('phaseDurations', () => {
  const route = (depart: number, arrive: number) => [
    buy(100, 1, 7, 5, 10),
    buy(150, 1, 7, 5, 10),
    mark(depart, 'depart'),
    mark(arrive, 'arrive'),
    sell(1000, 2, 7, 4, 20),
    sell(1200, 2, 7, 6, 20),
  ];
  it.each([
    ['ordered phases', route(300, 900), { loadingSec: 200, flightSec: 600, unloadingSec: 300 }],
    ['bounds may touch', route(100, 1200), { loadingSec: 0, flightSec: 1100, unloadingSec: 0 }],
    ['depart before the first purchase', route(50, 900), null],
    ['arrive after the last sale', route(300, 1300), null],
    ['two departs', [...route(300, 900), mark(400, 'depart')], null],
    ['no arrive', route(300, 900).filter((e) => e.type !== 'arrive'), null],
    ['no route', [buy(100, 1, 7, 5, 10), mark(200, 'depart'), mark(300, 'arrive'), sell(400, 1, 7, 5, 20)], null],
  ])('%s', (_, events, want) => {
    expect(phaseDurations(events)).toEqual(want);
  });
});

describe('errors', () => {
  it.each([
    ['no_active_run', 0, 'Нет активного рейса'],
    ['bad_input', 0, 'Количество и цена должны быть больше нуля'],
    ['no_space', 40, 'Свободно только 40 SCU'],
    ['oversell', 0, 'В трюме только 0 SCU'],
    ['on_board', 0, 'Этот товар числится в трюме: продай его из рейса'],
  ] as const)('TradeError %s', (code, amount, message) => {
    const e = new TradeError(code, amount);
    expect([e.name, e.code, e.message, e instanceof Error]).toEqual(['TradeError', code, message, true]);
  });
  it('ClearHistoryError says whether something was deleted', () => {
    const none = new ClearHistoryError(false, 0);
    const some = new ClearHistoryError(true, 12);
    expect([none.name, none.partial, none.events, none.message]).toEqual([
      'ClearHistoryError',
      false,
      0,
      'Не удалось очистить историю: ничего не удалено. Подробности в логе.',
    ]);
    expect([some.partial, some.events, some.message]).toEqual([
      true,
      12,
      'История очищена не до конца: в списке остались пустые рейсы. Нажми кнопку ещё раз. Подробности в логе.',
    ]);
  });
});
