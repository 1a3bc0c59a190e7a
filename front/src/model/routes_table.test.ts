import { describe, expect, it } from 'vitest';
import type { RouteStat } from './stats';
import { INITIAL_ROUTE_SORT, isLossText, nextSort, routePieces, sortRoutes, type RouteSortKey } from './routes_table';

function stat(id: string, fields: Partial<RouteStat>): { id: string; stat: RouteStat } {
  return {
    id,
    stat: {
      originId: 1,
      destId: 2,
      commodityIds: [1],
      runs: 1,
      medianDurationSec: 600,
      medianPhases: null,
      totalProfit: 0,
      avgRoi: 0,
      uecPerHour: null,
      ...fields,
    },
  };
}

// Arrival order is by rate, as the statistics give it.
const ROWS = [
  stat('a', { uecPerHour: 90_000, runs: 2, medianDurationSec: 900, totalProfit: 5_000, avgRoi: 0.2 }),
  stat('b', { uecPerHour: 60_000, runs: 5, medianDurationSec: 300, totalProfit: 8_000, avgRoi: 0.2 }),
  stat('c', { uecPerHour: 60_000, runs: 2, medianDurationSec: Number.NaN, totalProfit: 8_000, avgRoi: 0.4 }),
  stat('d', { uecPerHour: null, runs: 1, medianDurationSec: 300, totalProfit: -1_000, avgRoi: -0.1 }),
  stat('e', {
    uecPerHour: 20_000,
    runs: 5,
    medianDurationSec: 1200,
    totalProfit: 1_000,
    avgRoi: Number.POSITIVE_INFINITY,
  }),
];

describe('route table order', () => {
  it.each<[RouteSortKey, 'asc' | 'desc', string]>([
    ['rate', 'desc', 'abced'],
    ['rate', 'asc', 'ebcad'],
    ['runs', 'desc', 'beacd'],
    ['runs', 'asc', 'dacbe'],
    ['time', 'asc', 'bdaec'],
    ['time', 'desc', 'eabdc'],
    ['profit', 'desc', 'bcaed'],
    ['profit', 'asc', 'deabc'],
    ['roi', 'desc', 'cabde'],
    ['roi', 'asc', 'dabce'],
  ])('%s %s', (key, dir, order) => {
    expect(
      sortRoutes(ROWS, { key, dir })
        .map((r) => r.id)
        .join(''),
    ).toBe(order);
  });

  it('leaves the rows it was given alone', () => {
    const before = ROWS.map((r) => r.id).join('');
    sortRoutes(ROWS, { key: 'time', dir: 'asc' });
    expect(ROWS.map((r) => r.id).join('')).toBe(before);
  });
});

describe('sort state', () => {
  it('starts at rate descending', () => {
    expect(INITIAL_ROUTE_SORT).toEqual({ key: 'rate', dir: 'desc' });
  });

  it.each<[RouteSortKey, 'asc' | 'desc']>([
    ['time', 'asc'],
    ['runs', 'desc'],
    ['profit', 'desc'],
    ['roi', 'desc'],
  ])('switching to %s starts %s', (key, dir) => {
    expect(nextSort(INITIAL_ROUTE_SORT, key)).toEqual({ key, dir });
  });

  it('a second click on the same head turns it round', () => {
    expect(nextSort({ key: 'rate', dir: 'desc' }, 'rate')).toEqual({ key: 'rate', dir: 'asc' });
    expect(nextSort({ key: 'time', dir: 'asc' }, 'time')).toEqual({ key: 'time', dir: 'desc' });
  });
});

describe('route text as pieces', () => {
  const f = (text: string) => ({ text, fixed: true });
  const s = (text: string) => ({ text, fixed: false });
  it.each([
    ['two places', 'Area18 → Lorville', [s('Area18'), f('→'), s('Lorville')]],
    [
      'a code prefix stays whole',
      'LARA: Area18 → Baijini Point',
      [f('LARA:'), s('Area18'), f('→'), s('Baijini Point')],
    ],
    ['several codes', 'LARA, GOLD: Area18 → Orison', [f('LARA, GOLD:'), s('Area18'), f('→'), s('Orison')]],
    ['only the first arrow splits', 'A → B → C', [s('A'), f('→'), s('B → C')]],
    ['a colon after the arrow is part of the place', 'Area18 → HDMS: Oparei', [s('Area18'), f('→'), s('HDMS: Oparei')]],
    ['no arrow: one piece', 'LARA: продажа без закупки', [s('LARA: продажа без закупки')]],
    ['an arrow without blanks does not split', 'A→B', [s('A→B')]],
  ])('%s', (_name, text, pieces) => {
    expect(routePieces(text)).toEqual(pieces);
  });
});

it.each([
  ['-1 200', true],
  ['1 200', false],
  ['—', false],
  ['0', false],
])('loss figure %s', (text, loss) => {
  expect(isLossText(text)).toBe(loss);
});
