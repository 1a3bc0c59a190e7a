import { describe, expect, it } from 'vitest';
import {
  arePricesStale,
  isReferenceStale,
  manualRefreshPlan,
  parseMetaTime,
  refreshMarketMidSync,
  syncDue,
} from './staleness';

const NOW = 1_800_000_000;

describe('staleness rules', () => {
  it.each([
    [null, null],
    ['', null],
    ['  ', null],
    ['1700000000', 1_700_000_000],
    [' 12 ', 12],
    ['12.5', 12.5],
    ['abc', null],
    ['12abc', null],
    ['Infinity', null],
  ])('parseMetaTime(%j) is %j', (text, expected) => {
    expect(parseMetaTime(text)).toBe(expected);
  });

  it.each([
    [null, true, true],
    [NOW, false, false],
    [NOW - 3600, false, false],
    [NOW - 3601, false, true],
    [NOW - 86_400, false, true],
    [NOW - 86_401, true, true],
  ])('a mark at %j: reference stale %s, prices stale %s', (t, reference, prices) => {
    expect(isReferenceStale(t, NOW)).toBe(reference);
    expect(arePricesStale(t, NOW)).toBe(prices);
  });

  it('syncDue reads both marks', () => {
    expect(syncDue(String(NOW - 86_401), String(NOW - 10), NOW)).toEqual({ reference: true, prices: false });
    expect(syncDue(null, 'garbage', NOW)).toEqual({ reference: true, prices: true });
  });

  it('manualRefreshPlan repeats the catalogue only after a failure', () => {
    expect(manualRefreshPlan(true)).toEqual({ reference: false, prices: true });
    expect(manualRefreshPlan(false)).toEqual({ reference: true, prices: true });
  });

  it.each([
    [true, 10, 30, true],
    [true, 20, 30, true],
    [true, 0, 30, false],
    [true, 5, 30, false],
    [true, 30, 30, false],
    [false, 10, 30, false],
  ])('refreshMarketMidSync(first %s, %d of %d) is %s', (first, done, total, expected) => {
    expect(refreshMarketMidSync(first, { done, total })).toBe(expected);
  });
});
