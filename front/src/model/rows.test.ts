import { describe, expect, it } from 'vitest';
import { buildPriceIndex } from './market';
import {
  alternativeModel,
  buildTerminalRows,
  cellInputPrice,
  cellStockText,
  optionRowModel,
  priceCellModel,
  rangeModel,
  rangeOf,
  sellHereModel,
  sideCounts,
  stockMissingText,
  timeSourceText,
  type PriceCellModel,
} from './rows';
import type { RouteOption } from './routes';
import { helpTexts } from './texts';
import {
  cell,
  commodity,
  context,
  market,
  note,
  reference,
  servicePrice,
  terminal,
  week,
} from './testing/model_fixtures';

const S = '\u00a0';
const NOW = 1_000_000;
const ctx = context(NOW);
const MIN = 60;

describe('ranges', () => {
  it.each([
    ['no cell', null, 'none', '—', 'UEX не знает цену'],
    ['an own cell', cell(100), 'none', '—', 'UEX не знает цену'],
    ['low 0', cell(100, { source: 'uex', low: 0, high: 200 }), 'no-bounds', '—', 'UEX не даёт границ цены'],
    ['high below low', cell(100, { source: 'uex', low: 150, high: 120 }), 'no-bounds', '—', 'UEX не даёт границ цены'],
    [
      'a spread',
      cell(100, { source: 'uex', low: 1000, high: 12000 }),
      'spread',
      `1${S}000–12${S}000`,
      'Диапазон цен по данным UEX',
    ],
    [
      'one price',
      cell(5500, { source: 'uex', low: 5500, high: 5500 }),
      'flat',
      `= 5${S}500`,
      'UEX: одна цена за период, разброса нет',
    ],
  ])('%s', (_, c, kind, text, title) => {
    expect(rangeModel(rangeOf(c))).toEqual({ kind, text, title });
  });
});

describe('price cell models', () => {
  const row = servicePrice(1, 5, {
    buy: week(900, 800, 1000, { min: 500, max: 1500 }),
    sell: week(7000, 6000, 8000, { min: 5000, max: 9000 }),
    scuBuy: 300,
    dateModified: NOW - 2 * 3600,
  });

  it('a cold own note under a service row shows the service price as a hint', () => {
    const m = market([row], [note({ ts: NOW - 300 * MIN, terminalId: 1, commodityId: 5, side: 'sell', price: 2000 })]);
    const model = priceCellModel(m, 1, 5, 'sell', ctx) as PriceCellModel;
    expect(model).toMatchObject({
      own: null,
      hint: 7000,
      ownLast: { price: 2000, age: '5 ч' },
      trend: null,
      warn: false,
      uexRange: null,
      range: { kind: 'spread', low: 6000, high: 8000 },
      badge: { text: 'UEX · 2 ч', kind: 'uex' },
    });
  });

  it('a fresh own note far below the all-time minimum is flagged', () => {
    const m = market([row], [note({ ts: NOW - 30 * MIN, terminalId: 1, commodityId: 5, side: 'sell', price: 2000 })]);
    const model = priceCellModel(m, 1, 5, 'sell', ctx) as PriceCellModel;
    expect(model).toMatchObject({
      own: 2000,
      hint: null,
      ownLast: null,
      warn: true,
      // The range is the one the service alone would give here.
      range: { kind: 'spread', low: 6000, high: 8000 },
      badge: { text: 'моя · 30 мин', kind: 'hot' },
    });
  });

  it('a cooling own note keeps the service range and is not far off inside it', () => {
    const m = market([row], [note({ ts: NOW - 200 * MIN, terminalId: 1, commodityId: 5, side: 'sell', price: 7500 })]);
    const model = priceCellModel(m, 1, 5, 'sell', ctx) as PriceCellModel;
    expect(model).toMatchObject({
      own: 7500,
      warn: false,
      uexRange: { low: 6000, high: 8000 },
      badge: { kind: 'cooling' },
    });
  });

  it('a fresh own note without any service row has no warning and no range', () => {
    const m = market([], [note({ ts: NOW - 10, terminalId: 2, commodityId: 5, side: 'buy', price: 10 })]);
    expect(priceCellModel(m, 2, 5, 'buy', ctx)).toMatchObject({ own: 10, warn: false, range: { kind: 'none' } });
    expect(priceCellModel(m, 2, 5, 'sell', ctx)).toBeNull();
  });

  it('tells measured, estimated and service stock apart', () => {
    const service = priceCellModel(market([row]), 1, 5, 'buy', ctx);
    expect(cellStockText(service, 'buy')).toEqual({
      text: '300',
      own: false,
      estimated: false,
      title: 'Остаток у продавца по данным UEX, SCU',
    });

    const notes = [note({ ts: NOW - 30 * MIN, terminalId: 1, commodityId: 5, side: 'buy', price: 900, scu: 100 })];
    const stockNotes = [{ terminalId: 1, commodityId: 5, side: 'buy' as const, ts: NOW - 30 * MIN, scu: 100 }];
    const growing = buildPriceIndex([{ ...row, scuBuyMax: 1000 }], notes, new Map(), stockNotes, []);
    const estimate = priceCellModel(growing, 1, 5, 'buy', ctx) as PriceCellModel;
    // 1000 SCU refill in 75 minutes: 30 minutes add 400.
    expect(estimate).toMatchObject({
      ownScu: 500,
      ownScuBase: { scu: 100, age: '30 мин' },
      ownScuRate: 'default',
      hintScu: null,
    });
    expect(cellStockText(estimate, 'buy')).toEqual({
      text: '500',
      own: true,
      estimated: true,
      title: helpTexts.approxScu,
    });

    const sellNotes = [{ terminalId: 1, commodityId: 5, side: 'sell' as const, ts: NOW - 30 * MIN, scu: 40 }];
    const sellNote = [note({ ts: NOW - 30 * MIN, terminalId: 1, commodityId: 5, side: 'sell', price: 7000, scu: 40 })];
    const measured = priceCellModel(buildPriceIndex([row], sellNote, new Map(), sellNotes, []), 1, 5, 'sell', ctx);
    expect(cellStockText(measured, 'sell')).toEqual({
      text: '40',
      own: true,
      estimated: false,
      title: 'Склад у покупателя по твоему замеру, SCU',
    });

    expect(cellStockText(priceCellModel(market([row]), 1, 5, 'sell', ctx), 'sell')).toBeNull();
    expect(cellStockText(null, 'sell')).toBeNull();
    expect(stockMissingText('buy')).toBe('Запас неизвестен: нет свежего своего замера и нет данных UEX');
    expect(stockMissingText('sell')).toBe('Склад у покупателя неизвестен: нет свежего своего замера и нет данных UEX');
  });

  it.each([
    [{ own: 1234.6, hint: null }, 1235],
    [{ own: null, hint: 99.5 }, 100],
    [{ own: null, hint: 0.4 }, null],
    [{ own: null, hint: null }, null],
  ])('cellInputPrice(%j) = %s', (fields, price) => {
    expect(cellInputPrice(fields as PriceCellModel)).toBe(price);
  });
});

describe('terminal rows', () => {
  const r = reference({
    commodities: [
      commodity(3, 'Gold', 'GOLD'),
      commodity(1, 'Agricium', 'AGRI'),
      commodity(2, 'Gold', 'GOLD2'),
      commodity(4, 'Beryl', 'BERY'),
    ],
  });

  it('keeps known commodities with a cell, ordered by name then id', () => {
    const m = market([
      servicePrice(1, 3, { sell: week(10) }),
      servicePrice(1, 2, { buy: week(10) }),
      servicePrice(1, 1, { buy: week(5), sell: week(6) }),
      servicePrice(1, 4), // listed, but no figure on either side
      servicePrice(1, 9, { buy: week(10) }), // not in the catalogue
      servicePrice(2, 4, { buy: week(1) }), // another terminal
    ]);
    const rows = buildTerminalRows(m, r, 1, ctx);
    expect(rows.map((row) => [row.commodityId, row.code, row.buy !== null, row.sell !== null])).toEqual([
      [1, 'AGRI', true, true],
      [2, 'GOLD2', true, false],
      [3, 'GOLD', false, true],
    ]);
    expect(sideCounts(rows)).toEqual({ buy: 2, sell: 2 });
    expect(buildTerminalRows(m, r, 7, ctx)).toEqual([]);
  });
});

describe('option rows', () => {
  const r = reference({
    terminals: [terminal(1, { nickname: 'Here', planetName: 'Hurston' }), terminal(2, { nickname: 'There' })],
    commodities: [commodity(5, 'Laranite', 'LARA')],
  });

  function option(p: Partial<RouteOption> = {}): RouteOption {
    return {
      commodityId: 5,
      originId: 1,
      destId: 2,
      buy: cell(1000, { source: 'uex', low: 900, high: 1100, scu: 50, scuOrigin: 'uex', temp: null, ageSec: 60 }),
      sell: cell(1500, { prev: { price: 1400, ageSec: 600 } }),
      qty: 40,
      profit: 20000,
      roi: 0.5,
      worstProfit: -4000,
      distanceGm: 12.34,
      emptyLegSec: 0,
      timeSec: 1500,
      timeSource: 'estimate',
      uecPerHour: 48000,
      ...p,
    };
  }

  it('anchored at its origin in a from-lookup', () => {
    const model = optionRowModel(option(), r, 'from', new Map([['1>2', 3]]), {
      anchorTerminalId: 1,
      targetTerminalId: 2,
    });
    expect(model).toMatchObject({
      key: '1>2:5',
      terminal: 'There',
      origin: 'Here',
      dest: 'There',
      bothEnds: false,
      whereTitle: 'There\nStanton',
      isTarget: true,
      tier: 'great',
      commodity: 'LARA',
      distance: '12,3 Гм',
      time: '25:00',
      timeTitle: 'оценка по расстоянию',
      runs: 3,
      priceIsOwn: true,
      roi: '50%',
      rate: '48k',
      worst: '-4\u00a0000',
      worstLoss: true,
      qty: '40 SCU',
      stockNote: null,
      invested: `40${S}000`,
      profit: `20${S}000`,
      profitLoss: false,
    });
    expect(model.price).toBe(model.sell);
    // Without bounds at either end there is no worst case.
    expect(optionRowModel(option({ worstProfit: null }), r, 'from', new Map())).toMatchObject({
      worst: '—',
      worstLoss: false,
    });
    expect(model.sell.price).toBe(`1${S}500`);
    expect(model.trend).toMatchObject({ dir: 'up', good: true });
    expect(model.buy.range.text).toBe(`900–1${S}100`);
  });

  it('in a to-lookup names both ends when not anchored at the viewed terminal', () => {
    const uexRange = (t: number, c: number, side: string) =>
      t === 2 && c === 5 && side === 'sell' ? ({ kind: 'flat', price: 1450 } as const) : null;
    const model = optionRowModel(
      option({ distanceGm: null, timeSec: null, timeSource: null, uecPerHour: null, buy: cell(1000, { scu: null }) }),
      r,
      'to',
      new Map(),
      { anchorTerminalId: 1, uexRange },
    );
    expect(model).toMatchObject({
      terminal: 'Here',
      bothEnds: true,
      whereTitle: 'Here → There\nHere: Stanton · Hurston\nThere: Stanton',
      isTarget: false,
      distance: '—',
      time: '—',
      timeTitle: null,
      runs: 0,
      rate: '—',
      stockNote: 'Запас в точке закупки неизвестен: объём принят по трюму и бюджету',
    });
    expect(model.price).toBe(model.buy);
    // An own sell cell takes the service's range handed in for its place.
    expect(model.sell.range.text).toBe(`= 1${S}450`);
    expect(model.buy.range.kind).toBe('none');
  });

  it.each([
    [{ timeSec: null, timeSource: 'own' }, null],
    [{ timeSec: 100, timeSource: null }, null],
    [{ timeSec: 1800, timeSource: 'own', emptyLegSec: 0 }, 'по твоим рейсам'],
    [{ timeSec: 2100, timeSource: 'own', emptyLegSec: 300 }, 'по твоим рейсам · пустой перелёт 5:00'],
    [{ timeSec: 2100, timeSource: 'estimate', emptyLegSec: 61 }, 'оценка по расстоянию · пустой перелёт 1:01'],
  ] as const)('timeSourceText(%j)', (p, text) => expect(timeSourceText(option(p))).toBe(text));

  it('formats the sell-here card rows', () => {
    expect(sellHereModel({ qty: 40, profit: -1200, roi: -0.1, uecPerHour: null })).toEqual({
      qty: '40 SCU',
      profit: `-1${S}200`,
      loss: true,
      roi: '-10%',
      rate: '—',
    });
    const alt = alternativeModel(
      {
        destId: 2,
        sell: cell(1500),
        expectedProfit: 5000,
        expectedUecPerHour: 12_345_678,
        worstUecPerHour: 500,
        extraSec: null,
      },
      r,
    );
    expect(alt).toMatchObject({
      key: '2',
      terminal: 'There',
      profit: `5${S}000`,
      loss: false,
      expectedRate: '12,3M/ч',
      worstRate: '500/ч',
      extra: '—',
    });
    expect(alt.price.range.kind).toBe('none');
  });
});
