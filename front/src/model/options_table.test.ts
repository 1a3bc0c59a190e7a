import { describe, expect, it } from 'vitest';
import {
  bestRowKey,
  optionsSummary,
  optionsSummaryPieces,
  optionsSummaryTitle,
  shownOpenKey,
  toggledKey,
} from './options_table';

const rows = (...rates: Array<number | null>) => rates.map((uecPerHour, i) => ({ key: `r${i}`, uecPerHour }));

describe('best row', () => {
  it.each([
    ['the highest rate', rows(10, 30, 20), 'r1'],
    ['a tie keeps the earlier row', rows(10, 30, 30), 'r1'],
    ['rows without a rate are never best', rows(null, 5, null), 'r1'],
    ['a later higher rate after nulls', rows(null, 5, null, 6), 'r3'],
    ['no row has a rate', rows(null, null), null],
    ['a rate that is not finite counts as none', rows(Number.NaN, 2), 'r1'],
    ['negative rates still rank', rows(-5, -2), 'r1'],
    ['no rows', rows(), null],
  ])('%s', (_name, input, best) => {
    expect(bestRowKey(input)).toBe(best);
  });
});

describe('open row', () => {
  it.each([
    ['stays while its key is in the new answer', 'a', ['b', 'a'], 'a'],
    ['shows nothing when the row is gone', 'a', ['b', 'c'], null],
    ['none stays none', null, ['a'], null],
  ])('%s', (_name, open, keys, shown) => {
    expect(shownOpenKey(open, keys)).toBe(shown);
  });

  it('a click opens a row, closing another, and a second click closes it', () => {
    expect(toggledKey(null, 'a')).toBe('a');
    expect(toggledKey('a', 'b')).toBe('b');
    expect(toggledKey('b', 'b')).toBeNull();
  });
});

describe('summary', () => {
  const title = 'Куда везти с Area18';
  it.each([
    ['final answer', { title, preliminary: false, progress: null }, title],
    ['preliminary', { title, preliminary: true, progress: null }, `≈ ${title}`],
    ['distances coming', { title, preliminary: true, progress: { done: 3, total: 7 } }, `≈ ${title} · расстояния 3/7`],
    ['a progress of nothing says nothing', { title, preliminary: false, progress: { done: 0, total: 0 } }, title],
    ['no title, no summary', { title: '', preliminary: true, progress: { done: 1, total: 2 } }, ''],
  ])('%s', (_name, input, text) => {
    expect(optionsSummary(input)).toBe(text);
  });

  it.each([
    [
      'split before the last place name',
      '≈ Куда везти с Area18 · расстояния 3/7',
      'Area18',
      ['≈ Куда везти с', 'Area18 · расстояния 3/7'],
    ],
    [
      'the last occurrence of the name counts',
      'Где купить Area18 для Area18',
      'Area18',
      ['Где купить Area18 для', 'Area18'],
    ],
    ['the name at the start stays one piece', 'Area18 и рядом', 'Area18', ['Area18 и рядом']],
    ['a name not in the text', 'Куда везти с Orison', 'Area18', ['Куда везти с Orison']],
    ['an empty name', 'Куда везти', '', ['Куда везти']],
  ])('pieces: %s', (_name, summary, label, texts) => {
    const pieces = optionsSummaryPieces(summary, label);
    expect(pieces.map((p) => p.text)).toEqual(texts);
    expect(pieces.every((p) => !p.fixed)).toBe(true);
  });

  it('the tooltip explains a preliminary answer only', () => {
    expect(optionsSummaryTitle('≈ Куда', true)).toMatch(/^Варианты: ≈ Куда\n≈ — список предварительный/);
    expect(optionsSummaryTitle('Куда', false)).toBeNull();
  });
});
