import { describe, expect, it } from 'vitest';
import {
  farOffPrice,
  formatAge,
  formatBigMoney,
  formatDate,
  formatDistance,
  formatDuration,
  formatNumber,
  formatRoi,
  formatShort,
  formatStamp,
  parsePrice,
  parseScu,
  parseWhole,
  rateText,
  roiTierOf,
  shortRate,
} from './format';

const S = '\u00a0';

describe('number forms', () => {
  it.each([
    [1234567.5, `1${S}234${S}568`],
    [-0.4, '0'],
    [-0.5, '0'],
    [-1234.6, `-1${S}235`],
    [999, '999'],
    [1000, `1${S}000`],
    [100000, `100${S}000`],
  ])('formatNumber(%s) = %s', (x, text) => expect(formatNumber(x)).toBe(text));

  it.each([
    [0.4, '0'],
    [-0.4, '0'],
    [999.4, '999'],
    [999.5, '1k'],
    [-999.5, '-1k'],
    [1499, '1k'],
    [1500, '2k'],
    [999_499, '999k'],
    [999_500, '1M'],
    [1_234_567, '1,23M'],
    [-1_234_567, '-1,23M'],
    [25_000_000, '25M'],
  ])('formatShort(%s) = %s', (x, text) => expect(formatShort(x)).toBe(text));

  it.each([
    [null, '—'],
    [9_999_999, '10M'],
    [12_345_678, '12,3M'],
    [-12_345_678, '-12,3M'],
    [99_949_999, '99,9M'],
    [99_950_000, '100M'],
    [123_456_789, '123M'],
  ])('formatBigMoney(%s) = %s', (x, text) => expect(formatBigMoney(x)).toBe(text));

  it('wraps money for rates and missing values', () => {
    expect(rateText(null)).toBe('—');
    expect(rateText(12_345_678)).toBe('12,3M/ч');
  });

  it.each([
    [0.0567, '5,7%', 'ok'],
    [0.1234, '12%', 'ok'],
    [0.05, '5%', 'ok'],
    [0.0499, '5%', 'ok'],
    [0.0494, '4,9%', 'poor'],
    [0.1499, '15%', 'good'],
    [0.2999, '30%', 'great'],
    [0.295, '30%', 'great'],
    [0.2949, '29%', 'good'],
    [0, '0%', 'poor'],
    [-0.0004, '0%', 'poor'],
    [-0.001, '-0,1%', 'loss'],
    [-0.5, '-50%', 'loss'],
    [12.5, '1250%', 'great'],
    [Number.NaN, '—', 'poor'],
    [Number.POSITIVE_INFINITY, '—', 'poor'],
  ])('roi %s is shown as %s and tiered %s', (roi, text, tier) => {
    expect(formatRoi(roi)).toBe(text);
    expect(roiTierOf(roi)).toBe(tier);
  });

  it.each([
    [null, '—'],
    [0.456, '0,46 Гм'],
    [12.34, '12,3 Гм'],
    [0.999, '1 Гм'],
    [1, '1 Гм'],
    [0.004, '0 Гм'],
  ])('formatDistance(%s) = %s', (gm, text) => expect(formatDistance(gm)).toBe(text));
});

describe('time forms', () => {
  it.each([
    [0, 'сейчас'],
    [59, 'сейчас'],
    [60, '1 мин'],
    [3599, '59 мин'],
    [3600, '1 ч'],
    [5400, '1,5 ч'],
    [7199, '1,5 ч'],
    [86399, '23,5 ч'],
    [86400, '1 д'],
    [172800, '2 д'],
  ])('formatAge(%s) = %s', (sec, text) => expect(formatAge(sec)).toBe(text));

  it.each([
    [59.9, '0:59'],
    [-5, '0:00'],
    [61, '1:01'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [3725, '1:02:05'],
    [90061, '25:01:01'],
  ])('formatDuration(%s) = %s', (sec, text) => expect(formatDuration(sec)).toBe(text));
});

describe('figures that cannot be written show a dash', () => {
  const NAN = Number.NaN;
  const INF = Number.POSITIVE_INFINITY;
  it.each([
    [
      'formatNumber',
      () => [formatNumber(NAN), formatNumber(INF), formatNumber(-INF), formatNumber(1e21), formatNumber(-3e25)],
    ],
    ['formatShort', () => [formatShort(NAN), formatShort(INF), formatShort(1e27)]],
    ['formatBigMoney', () => [formatBigMoney(NAN), formatBigMoney(-INF), formatBigMoney(1e27)]],
    ['rateText', () => [rateText(NAN), rateText(INF), rateText(1e27)]],
    ['formatDistance', () => [formatDistance(NAN), formatDistance(1e21)]],
    ['formatAge', () => [formatAge(NAN), formatAge(INF)]],
    ['formatStamp', () => [formatStamp(NAN), formatStamp(INF), formatStamp(1e16)]],
    ['formatDate', () => [formatDate(NAN), formatDate(-INF), formatDate(1e16)]],
  ])('%s', (_name, texts) => {
    for (const text of texts()) expect(text).toBe('—');
  });

  it('a number just below the exponent form keeps its digits', () => {
    expect(formatNumber(1e20)).toBe(`100${S}000${S}000${S}000${S}000${S}000${S}000`);
  });

  it('a short rate is absent rather than a dash per hour', () => {
    expect([shortRate(null), shortRate(NAN), shortRate(INF)]).toEqual([null, null, null]);
    expect(shortRate(1500)).toBe('2k/ч');
  });
});

describe('typed numbers', () => {
  it.each([
    ['1250', 1250],
    ['1 250', 1250],
    [`1${S}250`, 1250],
    ['1,5', 15],
    ['1.250.000', 1250000],
    ['  42\t', 42],
    ['007', 7],
    ['0', 0],
    ['100000000', 100000000],
    ['100 000 001', null],
    ['99999999999999999999', null],
    ['', null],
    [' , ', null],
    ['12a', null],
    ['-5', null],
    ['1e3', null],
    ['١٢', null],
  ])('parseWhole(%j) = %s', (text, value) => expect(parseWhole(text)).toBe(value));

  it('parsePrice wants a price above zero, parseScu allows zero', () => {
    expect(parsePrice('1 250')).toBe(1250);
    expect(parsePrice('0')).toBeNull();
    expect(parsePrice('100000001')).toBeNull();
    expect(parseScu('0')).toBe(0);
    expect(parseScu('abc')).toBeNull();
  });

  it.each([
    [2000, 5000, 9000, true],
    [2500, 5000, 9000, false],
    [18000, 5000, 9000, false],
    [18001, 5000, 9000, true],
    [1, 0, 0, false],
    [1e9, 0, 0, false],
    [1e9, 5000, 0, false],
  ])('farOffPrice(%s, %s, %s) = %s', (price, min, max, far) => expect(farOffPrice(price, min, max)).toBe(far));
});
