import { describe, expect, it } from 'vitest';
import type { TerminalRow } from './rows';
import {
  afterMark,
  arrivalJump,
  asksWhere,
  bestOptionPerCommodity,
  chooseSide,
  isAskingWhere,
  isHot,
  locationHint,
  locationPlaceholder,
  newlyHotCommodities,
  pickMeaning,
  prefillCommodity,
  roiBadge,
  roiBadges,
  type BestOption,
} from './terminal_view';
import { commodity, context, market, reference, servicePrice, terminal, week } from './testing/model_fixtures';

const S = '\u00a0';
const r = reference({
  terminals: [1, 2, 3, 4].map((id) => terminal(id, { nickname: `N${id}` })),
  commodities: [commodity(5, 'Laranite', 'LARA'), commodity(6, 'Gold', 'GOLD')],
});

describe('best option per commodity', () => {
  const ctx = context(1000, { terminals: r.terminals }, { topN: 1 });

  it('sell side: the best origin per commodity sold here, by ROI, then profit, then the lower id', () => {
    const m = market([
      servicePrice(1, 5, { sell: week(200), buy: week(300) }),
      servicePrice(1, 6, { sell: week(100) }),
      servicePrice(1, 7, { sell: week(100) }),
      servicePrice(2, 5, { buy: week(100) }), // roi 1, profit 10 000
      servicePrice(4, 5, { buy: week(50), scuBuy: 10 }), // roi 3, profit 1 500
      servicePrice(3, 6, { buy: week(50), scuBuy: 10 }), // roi 1, profit 500
      servicePrice(4, 6, { buy: week(50) }), // roi 1, profit 5 000
      servicePrice(3, 7, { buy: week(50) }),
      servicePrice(2, 7, { buy: week(50) }), // a full tie with 3
    ]);
    const best = bestOptionPerCommodity(m, 1, 'sell', ctx);
    expect(best).toEqual(
      new Map([
        [5, { commodityId: 5, roi: 3, otherId: 4, buyPrice: 50, sellPrice: 200 }],
        [6, { commodityId: 6, roi: 1, otherId: 4, buyPrice: 50, sellPrice: 100 }],
        [7, { commodityId: 7, roi: 1, otherId: 2, buyPrice: 50, sellPrice: 100 }],
      ]),
    );
  });

  it('buy side: the best destination for goods bought here, whatever the shown top', () => {
    const m = market([
      servicePrice(1, 5, { buy: week(100) }),
      servicePrice(4, 5, { sell: week(120) }),
      servicePrice(3, 5, { sell: week(150) }),
      servicePrice(2, 5, { sell: week(150) }),
    ]);
    const tight = context(1000, { terminals: r.terminals, freeScu: 100 }, { budget: 5000 });
    expect(bestOptionPerCommodity(m, 1, 'buy', tight).get(5)).toEqual({
      commodityId: 5,
      roi: 0.5,
      otherId: 2,
      buyPrice: 100,
      sellPrice: 150,
    });
    expect(bestOptionPerCommodity(m, 2, 'buy', tight).size).toBe(0);
  });
});

describe('ROI badges', () => {
  const best = (roi: number, otherId = 2): BestOption => ({
    commodityId: 5,
    roi,
    otherId,
    buyPrice: 1000,
    sellPrice: 13500,
  });

  it('caps the text above 999 percent and keeps the full figure in the title', () => {
    expect(roiBadge(best(12.5), 'sell', r, 50)).toEqual({
      percent: 1250,
      text: '999+',
      tier: 'great',
      hot: true,
      title: `ROI 1250% · из N2 · 1${S}000 → 13${S}500\nНажми, чтобы открыть варианты`,
    });
    expect(roiBadge(best(0.0567, 3), 'buy', r, 50)).toEqual({
      percent: 5.7,
      text: '5,7%',
      tier: 'ok',
      hot: false,
      title: `в N3 · 1${S}000 → 13${S}500\nНажми, чтобы открыть варианты`,
    });
    expect(roiBadges(new Map([[5, best(9.99)]]), 'sell', r, 0).get(5)?.text).toBe('999%');
  });

  it.each([
    [0.5, 50, true],
    [0.4996, 50, true],
    [0.4949, 50, false],
    [0, 0, true],
    [-0.01, 0, false],
    [Number.NaN, 0, false],
  ])('isHot(%s, %s) = %s', (roi, threshold, hot) => expect(isHot(roi, threshold)).toBe(hot));

  it('reports badges that became hot at the same terminal and side only', () => {
    const snap = (terminalId: number | null, side: 'buy' | 'sell', rois: Array<[number, number]>) => ({
      terminalId,
      side,
      roi: new Map(rois.map(([id, roi]) => [id, { ...best(roi), commodityId: id }])),
    });
    const after = snap(1, 'sell', [
      [5, 0.6],
      [6, 0.7],
      [7, 0.1],
      [8, 0.9],
    ]);
    expect(
      newlyHotCommodities(
        snap(1, 'sell', [
          [5, 0.2],
          [6, 0.8],
          [7, 0.9],
        ]),
        after,
        50,
      ),
    ).toEqual([5, 8]);
    expect(newlyHotCommodities(null, after, 50)).toEqual([]);
    expect(newlyHotCommodities(snap(null, 'sell', []), after, 50)).toEqual([]);
    expect(newlyHotCommodities(snap(2, 'sell', []), after, 50)).toEqual([]);
    expect(newlyHotCommodities(snap(1, 'buy', []), after, 50)).toEqual([]);
  });
});

describe('location and terminal view decisions', () => {
  it.each([
    [{ runGoing: false, ctrl: false, askingWhere: false }, 'here'],
    [{ runGoing: true, ctrl: false, askingWhere: false }, 'view'],
    [{ runGoing: true, ctrl: true, askingWhere: false }, 'here'],
    [{ runGoing: true, ctrl: false, askingWhere: true }, 'here'],
  ])('pickMeaning(%j) = %s', (pick, meaning) => expect(pickMeaning(pick)).toBe(meaning));

  it('asks where the ship landed after an arrival without a target', () => {
    expect([asksWhere('arrive', null), asksWhere('arrive', 2), asksWhere('depart', null)]).toEqual([
      true,
      false,
      false,
    ]);
    expect([isAskingWhere(3, 3), isAskingWhere(3, 4), isAskingWhere(null, null)]).toEqual([true, false, false]);
    expect([locationPlaceholder(true), locationPlaceholder(false)]).toEqual(['Где прилетел?', 'Локация…']);
    expect(locationHint('T', { runGoing: true, askingWhere: true })).toBe(
      'Где прилетел? Enter или Ctrl+Enter — этот терминал станет локацией («Я здесь»).',
    );
    expect(locationHint('T', { runGoing: true, askingWhere: false })).toBe(
      'T\nEnter — только посмотреть терминал: твоё «откуда» не меняется. Ctrl+Enter — «Я здесь», сделать его локацией.',
    );
    expect(locationHint('T', { runGoing: false, askingWhere: false })).toBe(
      'T\nEnter — посмотреть терминал и сделать его локацией («Я здесь»). Ctrl+Enter — «Я здесь» всегда, и в рейсе.',
    );
  });

  it('jumps to the target after an arrival', () => {
    expect(arrivalJump(2, true, 1)).toEqual({ locateAt: 2, show: 2, preferSide: 'sell' });
    expect(arrivalJump(2, false, 2)).toEqual({ locateAt: null, show: 2, preferSide: null });
    expect(afterMark('arrive', 2, true, 1)).toEqual({ locateAt: 2, show: 2, preferSide: 'sell' });
    const nothing = { locateAt: null, show: null, preferSide: null };
    expect(afterMark('arrive', null, true, 1)).toEqual(nothing);
    expect(afterMark('depart', 2, true, 1)).toEqual(nothing);
  });

  it('shows a side that has rows and keeps a selection that still has one', () => {
    expect(chooseSide('sell', { buy: 3, sell: 1 })).toBe('sell');
    expect(chooseSide('sell', { buy: 3, sell: 0 })).toBe('buy');
    expect(chooseSide('buy', { buy: 0, sell: 0 })).toBe('buy');
    const rows = [
      { commodityId: 5, code: 'LARA', name: 'Laranite', buy: {}, sell: null },
      { commodityId: 6, code: 'GOLD', name: 'Gold', buy: null, sell: {} },
    ] as unknown as TerminalRow[];
    const selection = { terminalId: 1, side: 'buy' as const, commodityId: 5 };
    expect(prefillCommodity(selection, 1, 'buy', rows)).toBe(5);
    expect(prefillCommodity({ ...selection, commodityId: 6 }, 1, 'buy', rows)).toBeNull();
    expect(prefillCommodity(selection, 2, 'buy', rows)).toBeNull();
    expect(prefillCommodity(selection, 1, 'sell', rows)).toBeNull();
    expect(prefillCommodity(null, 1, 'buy', rows)).toBeNull();
  });
});
