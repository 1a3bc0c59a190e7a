import { describe, expect, test } from 'vitest';
import { defaultSide, liveText, quickSubmit, savedMessage } from './quick_rules';
import { both, model, row } from './testing/terminal_rows';

const ROWS = [row(1, 'AGRI', { sell: model() }), row(2, 'BERY', { buy: model() }), both(3, 'CMAT')];

describe('the default side', () => {
  test.each([
    ['a commodity only bought here preselects the sale', 1, 'buy', 'sell'],
    ['a commodity only sold here preselects the purchase', 2, 'sell', 'buy'],
    ['both sides keep the table side', 3, 'sell', 'sell'],
    ['an unknown commodity keeps the table side', 9, 'buy', 'buy'],
    ['nothing chosen keeps the table side', null, 'sell', 'sell'],
  ] as const)('%s', (_, commodityId, tableSide, want) => {
    expect(defaultSide(ROWS, commodityId, tableSide)).toBe(want);
  });
});

describe('the submit', () => {
  const base = { terminalId: 10, commodityId: 3, side: 'buy', priceText: '1500', scuText: '' } as const;
  test.each([
    ['nothing chosen and blank does nothing', { commodityId: null, priceText: ' ', scuText: '' }, { kind: 'nothing' }],
    [
      'no location',
      { terminalId: null },
      { kind: 'refused', reason: 'no-terminal', priceBad: false, scuBad: false, focus: null },
    ],
    [
      'no location, even with a blank form but a commodity',
      { terminalId: null, priceText: '' },
      { kind: 'refused', reason: 'no-terminal', priceBad: false, scuBad: false, focus: null },
    ],
    [
      'a price without a commodity',
      { commodityId: null },
      { kind: 'refused', reason: 'no-commodity', priceBad: false, scuBad: false, focus: 'commodity' },
    ],
    [
      'a price of 0 is refused',
      { priceText: '0' },
      { kind: 'refused', reason: 'bad-price', priceBad: true, scuBad: false, focus: 'price' },
    ],
    [
      'a blank price is refused',
      { priceText: '' },
      { kind: 'refused', reason: 'bad-price', priceBad: true, scuBad: false, focus: 'price' },
    ],
    [
      'both refused: the price first',
      { priceText: 'x', scuText: '-2' },
      { kind: 'refused', reason: 'bad-price', priceBad: true, scuBad: true, focus: 'price' },
    ],
    [
      'a bad stock',
      { scuText: '1a' },
      { kind: 'refused', reason: 'bad-scu', priceBad: false, scuBad: true, focus: 'scu' },
    ],
    [
      'a blank stock writes no stock figure',
      {},
      { kind: 'save', note: { terminalId: 10, commodityId: 3, side: 'buy', price: 1500, scu: null } },
    ],
    [
      'a stock of 0 is valid',
      { scuText: ' 0 ', side: 'sell' },
      { kind: 'save', note: { terminalId: 10, commodityId: 3, side: 'sell', price: 1500, scu: 0 } },
    ],
  ] as const)('%s', (_, changes, want) => {
    expect(quickSubmit({ ...base, ...changes })).toEqual(want);
  });
});

test('what the player hears', () => {
  expect(savedMessage('CMAT', 3, 'buy', 1500)).toBe('Записано: CMAT · покупка 1\u00a0500');
  expect(savedMessage(null, 3, 'sell', 15)).toBe('Записано: #3 · продажа 15');
  expect(liveText({ text: 'Цена — целое число больше нуля', kind: 'error' }, 'CMAT')).toBe(
    'CMAT: Цена — целое число больше нуля',
  );
  expect(liveText({ text: 'Выбери товар', kind: 'error' }, null)).toBe('Выбери товар');
  expect(liveText({ text: 'Записано: CMAT · покупка 1\u00a0500', kind: 'ok' }, 'CMAT')).toBe(
    'Записано: CMAT · покупка 1\u00a0500',
  );
  expect(liveText(null, 'CMAT')).toBe('');
});
