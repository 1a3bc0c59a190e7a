import { describe, expect, it } from 'vitest';
import {
  commoditySearchItems,
  matchLevel,
  rankedSearch,
  searchWithSystemFallback,
  terminalSearchItems,
  type SearchItem,
} from './search';
import { commodity, reference, terminal } from './testing/model_fixtures';

function item(id: number, code: string, name: string, p: Partial<SearchItem> = {}): SearchItem {
  return { id, code, name, ...p };
}

describe('matchLevel', () => {
  it.each([
    ['code prefix', item(1, 'ARC', 'Baijini Point'), 'ar', 0],
    ['word start in the name', item(1, 'XX', 'New Babbage'), 'ba', 1],
    ['word start after a digit-free separator', item(1, 'XX', 'HDMS-Bezdek'), 'bez', 1],
    ['word start in an alias', item(1, 'XX', 'Foo', { aliases: ['Area 18'] }), 'ar', 1],
    ['a later occurrence can be the word start', item(1, 'XX', 'Ababa aba'), 'aba', 1],
    ['inside a word only', item(1, 'XX', 'Lorville'), 'vil', 2],
    ['inside the code', item(1, 'XARX', 'Foo'), 'ar', 2],
    ['after a digit is not a word start', item(1, 'XX', 'R2ar'), 'ar', 2],
    ['after a Cyrillic letter is not a word start', item(1, 'XX', 'Жar'), 'ar', 2],
    ['no match', item(1, 'XX', 'Foo'), 'bar', null],
  ])('%s', (_, it_, query, level) => expect(matchLevel(it_, query)).toBe(level));
});

describe('rankedSearch', () => {
  const items = [
    item(5, 'QQ', 'Market Arcade'),
    item(4, 'QQ', 'Lazarus'),
    item(3, 'AR', 'Zulu'),
    item(2, 'QQ', 'Arena'),
    item(1, 'QQ', 'Arena'),
    item(6, 'QQ', 'Bazaar'),
  ];

  it('orders by level, then name, then id', () => {
    expect(rankedSearch(items, '  Ar ').map((i) => i.id)).toEqual([3, 1, 2, 5, 6, 4]);
  });

  it('puts boosted items first within a level', () => {
    expect(rankedSearch(items, 'ar', new Set([5, 6])).map((i) => i.id)).toEqual([3, 5, 1, 2, 6, 4]);
  });

  it('compares names with the collator, not by character code', () => {
    const mixed = [item(1, 'X', 'beta'), item(2, 'X', 'Alpha'), item(3, 'X', 'alpha'), item(4, 'X', 'Émile')];
    expect(rankedSearch(mixed, 'x').map((i) => i.id)).toEqual([3, 2, 1, 4]);
  });

  it('finds nothing for an empty query and cuts at the limit', () => {
    expect(rankedSearch(items, '   ')).toEqual([]);
    expect(rankedSearch(items, 'a', null, 2)).toHaveLength(2);
    const many = Array.from({ length: 20 }, (_, i) => item(i, 'AA', `N${i}`));
    expect(rankedSearch(many, 'a')).toHaveLength(8);
  });
});

describe('terminal search items and the system fallback', () => {
  const r = reference({
    starSystems: [
      { id: 1, name: 'Stanton', code: 'ST', isAvailableLive: true },
      { id: 2, name: 'Pyro', code: 'PY', isAvailableLive: true },
    ],
    terminals: [
      terminal(10, {
        code: 'PYR1',
        nickname: 'Ruin',
        displayname: 'Ruin Station',
        name: 'Ruin',
        starSystemId: 2,
        planetName: 'Pyro V',
      }),
      terminal(11, { code: 'CHK', nickname: 'Checkmate', name: 'Checkmate', starSystemId: 2 }),
      terminal(12, { code: 'ARC', nickname: 'Area18', name: 'Area 18', starSystemId: 1, planetName: 'ArcCorp' }),
      terminal(13, { code: 'ORB', nickname: 'Orbituary', name: 'Orbituary', starSystemId: 2, planetName: 'pyro i' }),
    ],
  });

  it('builds one item per terminal, optionally of one system', () => {
    const all = terminalSearchItems(r, null);
    expect(all.map((i) => i.id)).toEqual([10, 11, 12, 13]);
    expect(terminalSearchItems(r, 1).map((i) => i.id)).toEqual([12]);
    expect(all[0]).toEqual({
      id: 10,
      code: 'PYR1',
      name: 'Ruin',
      aliases: ['Ruin', 'Ruin Station', 'Pyro V'],
      system: 'Pyro',
      place: 'Pyro · Pyro V',
      title: 'Ruin Station\nPyro · Pyro V',
    });
  });

  it('lists the terminals of a system after the direct matches', () => {
    const items = terminalSearchItems(r, null);
    // Direct: 10 by its code, 13 by its planet alias; then 11 only through its system.
    expect(searchWithSystemFallback(items, 'pyr').map((i) => i.id)).toEqual([10, 13, 11]);
    // The answer holds the items themselves, without the added alias.
    expect(searchWithSystemFallback(items, 'pyr')[2]).toBe(items[1]);
    expect(searchWithSystemFallback(items, 'pyr', null, 2).map((i) => i.id)).toEqual([10, 13]);
  });

  it('gives commodities as id, code and name', () => {
    const c = reference({ commodities: [commodity(2, 'Gold', 'GOLD'), commodity(1, 'Agricium', 'AGRI')] });
    expect(commoditySearchItems(c)).toEqual([
      { id: 2, code: 'GOLD', name: 'Gold' },
      { id: 1, code: 'AGRI', name: 'Agricium' },
    ]);
  });
});
