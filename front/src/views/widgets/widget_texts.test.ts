import { describe, expect, it } from 'vitest';
import { gripTexts } from './drag_grip';
import { iconPaths, ICON_PATHS } from './icons';
import { badgeTitle } from './price_badge';
import { closeLabel, toggleTitle } from './section_card';
import { titleColumns, titleLines, type TitlePiece } from '../../model';
import { trendLabel, trendPoints } from './trend_arrow';

describe('icons', () => {
  it('has the eight pictures, and nothing for an unknown name', () => {
    expect(Object.keys(ICON_PATHS)).toEqual(['lock', 'unlock', 'gear', 'minus', 'back', 'swap', 'cross', 'search']);
    expect(iconPaths('swap')).toHaveLength(4);
    expect(iconPaths('nope')).toEqual([]);
    expect(iconPaths('toString')).toEqual([]);
  });
});

describe('tooltips and labels', () => {
  it.each([
    ['hot', 'Моя цена, горячая'],
    ['warm', 'Моя цена, тёплая'],
    ['cooling', 'Моя цена, остывает'],
    ['cold', 'Моя цена, холодная'],
    ['uex', 'Данные UEX'],
  ] as const)('badge %s: %s', (kind, title) => {
    expect(badgeTitle(kind)).toBe(title);
  });

  it.each([
    ['the given tooltip wins', 'Терминал', 'Area18', 'Терминал: Area18 TDD', 'Терминал: Area18 TDD'],
    ['title and summary', 'Рейс', 'Полёт 12:04', null, 'Рейс: Полёт 12:04'],
    ['an empty summary leaves the title', 'Рейс', '', null, 'Рейс'],
    ['no summary leaves the title', 'Мои маршруты', null, null, 'Мои маршруты'],
    ['an empty given tooltip still wins', 'Рейс', 'x', '', ''],
  ] as const)('section toggle: %s', (_case, title, summary, summaryTitle, expected) => {
    expect(toggleTitle(title, summary, summaryTitle)).toBe(expected);
  });

  it('the close button names the section it closes', () => {
    expect(closeLabel('Снять цель', 'Рейс')).toBe('Снять цель: Рейс');
  });

  it.each([
    [false, 'Перетащить окно', 'Перетащить окно'],
    [true, 'Окно закреплено', 'Окно закреплено: открой замок, чтобы переместить'],
  ])('grip locked=%s', (locked, label, title) => {
    expect(gripTexts(locked)).toEqual({ label, title });
  });

  it.each([
    ['up', 'цена выросла', '4,0 8,6 0,6'],
    ['down', 'цена упала', '0,0 8,0 4,6'],
  ] as const)('trend %s', (dir, label, points) => {
    expect(trendLabel(dir)).toBe(label);
    expect(trendPoints(dir, 8, 6)).toBe(points);
  });
});

describe('title pieces', () => {
  it.each([
    [
      'fixed pieces keep their width, others may shrink to nothing',
      [
        { text: 'LARA:', fixed: true },
        { text: 'Area18', fixed: false },
        { text: '→', fixed: true },
        { text: 'Baijini', fixed: false },
      ],
      'max-content minmax(0, max-content) max-content minmax(0, max-content)',
    ],
    ['one shrinking piece', [{ text: 'Area18', fixed: false }], 'minmax(0, max-content)'],
    ['no pieces', [], ''],
  ])('%s', (_case, pieces, columns) => {
    expect(titleColumns(pieces)).toBe(columns);
  });

  const piece = (text: string): TitlePiece => ({ text, fixed: text.endsWith(':') || text === '→' });
  it.each([
    [
      'code, origin, arrow, destination: the origin with its code, the arrow with its destination',
      ['LARA:', 'Area18', '→', 'Baijini'],
      [
        ['LARA:', 'Area18'],
        ['→', 'Baijini'],
      ],
    ],
    ['no code', ['Area18', '→', 'Baijini'], [['Area18'], ['→', 'Baijini']]],
    ['one shrinking piece', ['Area18'], [['Area18']]],
    ['a fixed piece first does not begin an empty part', ['→', 'Baijini'], [['→', 'Baijini']]],
    ['no pieces', [], []],
  ])('may wrap by parts: %s', (_case, texts, lines) => {
    expect(titleLines(texts.map(piece)).map((l) => l.map((p) => p.text))).toEqual(lines);
  });
});
