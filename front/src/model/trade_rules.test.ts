import { describe, expect, test } from 'vitest';
import {
  asksPriceCheck,
  confirmAnswer,
  formGone,
  initialTradeForm,
  maxScu,
  nextSubmitAsks,
  NOW_IN_HOLD,
  submitTrade,
  tradeCheck,
  tradeDefaults,
  tradeMode,
  tradeTotal,
  typeAmount,
  typePrice,
  type CheckContext,
  type OpenTradeForm,
  type TradeFormState,
} from './trade_rules';
import { held, model } from './testing/terminal_rows';

const HOLD = [held(7, 30, 500), held(8, 10, 100)];

describe('trade mode, defaults and the largest amount', () => {
  test.each([
    ['buy side', 'buy', 9, 'buy'],
    ['sell side with goods aboard', 'sell', 7, 'sell'],
    ['sell side without them: income', 'sell', 9, 'income'],
  ] as const)('mode: %s', (_, side, commodityId, want) => {
    expect(tradeMode(side, commodityId, HOLD)).toBe(want);
  });

  test.each([
    // [case, model, side, commodity, hold, capacity, budget, want]
    [
      'sell side: the whole held amount',
      model({ own: 2000, hint: null }),
      'sell',
      7,
      HOLD,
      96,
      null,
      { scu: 30, price: 2000, priceIsOwn: true, stockUnknown: false },
    ],
    [
      'sell side, nothing aboard: empty amount',
      model(),
      'sell',
      9,
      HOLD,
      96,
      null,
      { scu: null, price: 1000, priceIsOwn: false, stockUnknown: false },
    ],
    [
      'buy side limited by the free hold',
      model({ hintScu: 500 }),
      'buy',
      9,
      HOLD,
      96,
      null,
      { scu: 56, price: 1000, priceIsOwn: false, stockUnknown: false },
    ],
    [
      'buy side limited by the stock',
      model({ ownScu: 12, own: 900, hint: null }),
      'buy',
      9,
      HOLD,
      96,
      null,
      { scu: 12, price: 900, priceIsOwn: true, stockUnknown: false },
    ],
    [
      'buy side limited by the budget, stock unknown',
      model(),
      'buy',
      9,
      [],
      96,
      25_500,
      { scu: 25, price: 1000, priceIsOwn: false, stockUnknown: true },
    ],
    [
      'buy side, nothing limiting: empty',
      model(),
      'buy',
      9,
      [],
      0,
      null,
      { scu: null, price: 1000, priceIsOwn: false, stockUnknown: false },
    ],
    [
      'buy side, a full hold: empty',
      model({ hintScu: 50 }),
      'buy',
      9,
      [held(1, 96)],
      96,
      null,
      { scu: null, price: 1000, priceIsOwn: false, stockUnknown: false },
    ],
    [
      'buy side without a price: the hold alone',
      model({ hint: null }),
      'buy',
      9,
      [],
      20,
      100,
      { scu: 20, price: null, priceIsOwn: false, stockUnknown: true },
    ],
  ] as const)('defaults: %s', (_, m, side, commodityId, hold, scuCapacity, budget, want) => {
    expect(tradeDefaults(m, side, commodityId, hold, { scuCapacity, budget })).toEqual(want);
  });

  test.each([
    ['income is unbounded', 'income', 9, 96, null],
    ['a sale: what is aboard', 'sell', 7, 96, 30],
    ['a purchase: the free hold', 'buy', 9, 96, 56],
    ['a purchase, no capacity set: unbounded', 'buy', 9, 0, null],
    ['a purchase, an overfull hold: 0', 'buy', 9, 20, 0],
  ] as const)('maxScu: %s', (_, mode, commodityId, capacity, want) => {
    expect(maxScu(mode, commodityId, HOLD, capacity)).toBe(want);
  });
});

describe('the trade check', () => {
  test.each([
    ['12', '1500', { ok: true, scu: 12, price: 1500 }],
    ['1 200', '1,500', { ok: true, scu: 1200, price: 1500 }],
    ['0', '1500', { ok: false, amountBad: true, priceBad: false }],
    ['', '1500', { ok: false, amountBad: true, priceBad: false }],
    ['5', '0', { ok: false, amountBad: false, priceBad: true }],
    ['x', '', { ok: false, amountBad: true, priceBad: true }],
  ])('%j × %j', (amount, price, want) => {
    expect(tradeCheck(amount, price)).toEqual(want);
  });
});

const SERVICE: CheckContext = { defaultPrice: 1000, defaultPriceIsOwn: false, maxScu: 56 };
const OWN: CheckContext = { defaultPrice: 1000, defaultPriceIsOwn: true, maxScu: 56 };
const form = (scu: number | null, price: number | null, p: Partial<TradeFormState> = {}) => ({
  ...initialTradeForm({ scu, price }),
  ...p,
});

describe('the confirm-once rule', () => {
  test.each([
    ['a service price, untouched: asks', form(10, 1000), SERVICE, 10, true],
    ['an own price: writes', form(10, 1000), OWN, 10, false],
    ['no default price: writes', form(10, null), { ...SERVICE, defaultPrice: null }, 10, false],
    ['the price typed into: writes', form(10, 1000, { priceTouched: true }), SERVICE, 10, false],
    ['asked once already: writes', form(10, 1000, { asked: true }), SERVICE, 10, false],
    ['an amount above the hold: writes (the journal refuses it)', form(57, 1000), SERVICE, 57, false],
    ['unbounded: asks', form(500, 1000), { ...SERVICE, maxScu: null }, 500, true],
  ] as const)('%s', (_, state, ctx, scu, want) => {
    expect(asksPriceCheck(state, ctx, scu)).toBe(want);
  });

  test('first Enter with a service price asks, the second writes, a third sends nothing', () => {
    let s = form(10, 1000);
    expect(nextSubmitAsks(s, SERVICE)).toBe(true);
    const first = submitTrade(s, SERVICE);
    expect(first.action).toBe('check');
    s = first.state;
    expect(s.showCheck).toBe(true);
    expect(nextSubmitAsks(s, SERVICE)).toBe(false);
    const second = submitTrade(s, SERVICE);
    expect(second).toMatchObject({ action: 'confirm', values: { scu: 10, price: 1000 } });
    s = second.state;
    expect(s).toMatchObject({ sent: true, showCheck: false });
    expect(submitTrade(s, SERVICE).action).toBe('none');
  });

  test('typing a price first writes at once; typing clears the check and the sent mark', () => {
    let s = typePrice(form(10, 1000), '1000');
    expect(submitTrade(s, SERVICE).action).toBe('confirm');
    s = submitTrade(form(10, 1000), SERVICE).state;
    s = typePrice(s, '990');
    expect(s).toMatchObject({ showCheck: false, priceTouched: true, sent: false });
    s = { ...s, sent: true, amountBad: true };
    expect(typeAmount(s, '3')).toMatchObject({ amount: '3', amountBad: false, sent: false });
  });

  test('a refusal is reported once per distinct set of refused fields', () => {
    const first = submitTrade(form(0, 1000), OWN);
    expect(first).toMatchObject({ action: 'refused', reject: { scu: true, price: false } });
    const again = submitTrade(first.state, OWN);
    expect(again).toMatchObject({ action: 'refused', reject: null });
    const other = submitTrade({ ...again.state, price: '0' }, OWN);
    expect(other).toMatchObject({ action: 'refused', reject: { scu: true, price: true } });
  });

  test('the total shows only for valid figures', () => {
    expect(tradeTotal(form(12, 1500))).toBe(18_000);
    expect(tradeTotal(form(0, 1500))).toBeNull();
  });
});

describe('the section and the form', () => {
  const open: OpenTradeForm = {
    id: 3,
    terminalId: 10,
    side: 'sell',
    mode: 'income',
    commodityId: 7,
    defaults: { scu: null, price: 1000, priceIsOwn: false, stockUnknown: false },
    error: null,
    answers: 0,
  };
  test.each([
    ['its row still open', { sectionOpen: true, terminalId: 10, side: 'sell', openRow: 7 }, null],
    ['the section closed', { sectionOpen: false, terminalId: 10, side: 'sell', openRow: 7 }, 'its row is gone'],
    ['another terminal', { sectionOpen: true, terminalId: 11, side: 'sell', openRow: 7 }, 'its row is gone'],
    ['the other side', { sectionOpen: true, terminalId: 10, side: 'buy', openRow: 7 }, 'its row is gone'],
    ['another row open', { sectionOpen: true, terminalId: 10, side: 'sell', openRow: 8 }, 'its row is gone'],
    ['no row open', { sectionOpen: true, terminalId: 10, side: 'sell', openRow: null }, 'its row is gone'],
  ] as const)('closes when: %s', (_, now, want) => {
    expect(formGone(open, now)).toBe(want);
  });

  test.each([
    ['written', 'sell', null, false, true, { kind: 'close', why: 'written', notice: null }],
    [
      'an income sale refused with the goods now aboard',
      'income',
      'Уже в трюме',
      true,
      true,
      { kind: 'close', why: 'the goods are in the hold now', notice: NOW_IN_HOLD },
    ],
    ['an income sale refused otherwise', 'income', 'Нет рейса', false, true, { kind: 'error', error: 'Нет рейса' }],
    ['a refused purchase', 'buy', 'Не влезет', false, true, { kind: 'error', error: 'Не влезет' }],
    ['a late answer for a form no longer open', 'buy', 'Не влезет', false, false, { kind: 'stale' }],
  ] as const)('a confirmation answered: %s', (_, mode, result, heldNow, same, want) => {
    expect(confirmAnswer(mode, result, heldNow, same)).toEqual(want);
  });
});
