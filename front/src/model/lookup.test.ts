import { describe, expect, it } from 'vitest';
import { lookupKindForSide, lookupTitle, noOptionsText, rerunsLookup, sameLookupRequest } from './lookup';
import type { LookupRequest } from './routes';
import { lookupPrice, type PriceCellModel, type TerminalRow } from './rows';
import { cell, commodity, reference, terminal } from './testing/model_fixtures';
import { estimateTitle, trendOf, withLine } from './texts';

const S = '\u00a0';
const r = reference({
  terminals: [terminal(1, { nickname: 'Lorville', planetId: 7 }), terminal(2, { nickname: 'Area18' })],
  commodities: [commodity(5, 'Laranite', 'LARA')],
});

function req(p: Partial<LookupRequest>): LookupRequest {
  return { kind: 'from', terminalId: 1, commodityId: null, price: null, ...p };
}

describe('lookup titles and texts', () => {
  it.each([
    [req({}), false, 'Куда везти с Lorville'],
    [req({}), true, 'Куда везти с Lorville и рядом'],
    [req({ terminalId: 2 }), true, 'Куда везти с Area18'],
    [req({ commodityId: 5, price: 1234 }), false, `Куда везти Laranite с Lorville · покупка 1${S}234`],
    [req({ kind: 'to', commodityId: 5 }), true, 'Где купить Laranite для Lorville'],
    [req({ kind: 'to', commodityId: 9, price: 50 }), false, 'Где купить для Lorville · продажа 50'],
    [req({ kind: 'to', terminalId: 3 }), false, 'Где купить для #3'],
  ])('%j (nearby %s)', (request, nearby, title) => expect(lookupTitle(request, r, nearby)).toBe(title));

  it('says what was not found', () => {
    expect(noOptionsText(req({}), r)).toBe('Выгодных маршрутов не нашлось.');
    expect(noOptionsText(req({ commodityId: 5 }), r)).toBe('Выгодных вариантов для Laranite не нашлось.');
  });

  it('compares requests field by field', () => {
    expect(sameLookupRequest(null, req({}))).toBe(false);
    expect(sameLookupRequest(req({ price: 5 }), req({ price: 5 }))).toBe(true);
    for (const other of [req({ kind: 'to' }), req({ terminalId: 2 }), req({ commodityId: 5 }), req({ price: 1 })]) {
      expect(sameLookupRequest(req({}), other)).toBe(false);
    }
    expect([lookupKindForSide('buy'), lookupKindForSide('sell')]).toEqual(['from', 'to']);
  });

  it('takes the own price of a row, else its hint', () => {
    const model = (own: number | null, hint: number | null) => ({ own, hint }) as PriceCellModel;
    const row = (buy: PriceCellModel | null, sell: PriceCellModel | null) =>
      ({ commodityId: 5, code: 'LARA', name: 'Laranite', buy, sell }) as TerminalRow;
    expect(lookupPrice(row(model(10, 20), null), 'buy')).toBe(10);
    expect(lookupPrice(row(model(null, 20), null), 'buy')).toBe(20);
    expect(lookupPrice(row(model(null, null), null), 'buy')).toBeNull();
    expect(lookupPrice(row(model(10, 20), null), 'sell')).toBeUndefined();
    expect(lookupPrice(null, 'buy')).toBeUndefined();
  });

  it.each([
    ['scuCapacity', true, true],
    ['sort', true, true],
    ['serverChangedAt', true, true],
    ['nearby', true, false],
    ['vehicleId', false, false],
    ['roiHighlightPct', false, false],
    ['targetTerminalId', false, false],
    ['panelWidth', false, false],
  ] as const)('%s re-runs a from-lookup: %s, a to-lookup: %s', (key, from, to) => {
    expect(rerunsLookup(key, 'from')).toBe(from);
    expect(rerunsLookup(key, 'to')).toBe(to);
  });
});

describe('trend of an own price', () => {
  it.each([
    [
      'rose on the sell side',
      'sell',
      1200,
      { price: 1000, ageSec: 30 },
      'up',
      true,
      `было 1${S}000 · только что (+200)`,
    ],
    [
      'rose on the buy side',
      'buy',
      1200,
      { price: 1000, ageSec: 5400 },
      'up',
      false,
      `было 1${S}000 · 1,5 ч назад (+200)`,
    ],
    [
      'fell on the buy side',
      'buy',
      900,
      { price: 1000, ageSec: 60 },
      'down',
      true,
      `было 1${S}000 · 1 мин назад (-100)`,
    ],
  ] as const)('%s', (_, side, price, prev, dir, good, title) => {
    expect(trendOf(cell(price, { prev }), side)).toEqual({ dir, good, title });
  });

  it('has no trend without an own changed price', () => {
    expect(trendOf(cell(1000, { prev: { price: 1000, ageSec: 10 } }), 'sell')).toBeNull();
    expect(trendOf(cell(1000), 'sell')).toBeNull();
    expect(trendOf(cell(1000, { source: 'uex', prev: { price: 900, ageSec: 10 } }), 'sell')).toBeNull();
    expect(trendOf(null, 'sell')).toBeNull();
  });
});

describe('title helpers', () => {
  it('picks the estimate tooltip for a figure with the estimate sign', () => {
    expect(estimateTitle('≈ 1 200', 'est', 'plain')).toBe('est');
    expect(estimateTitle('1 200', 'est', 'plain')).toBe('plain');
    expect(withLine('a', null)).toBe('a');
    expect(withLine('a', '')).toBe('a');
    expect(withLine('a', 'b')).toBe('a\nb');
  });
});
