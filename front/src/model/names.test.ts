import { describe, expect, it } from 'vitest';
import {
  commodityCode,
  commodityName,
  placeLine,
  placeShort,
  systemName,
  terminalLabel,
  terminalLongName,
  terminalShortName,
  whereTitle,
} from './names';
import { commodity, reference, terminal } from './testing/model_fixtures';

const systems = [
  { id: 1, name: ' Stanton ', code: 'ST', isAvailableLive: true },
  { id: 2, name: 'Pyro', code: 'PY', isAvailableLive: true },
];

describe('terminal names', () => {
  it.each([
    [{ nickname: 'Nick', displayname: 'Display', name: 'Name' }, 'Nick', 'Display'],
    [{ nickname: '', displayname: 'Display', name: 'Name' }, 'Display', 'Display'],
    [{ nickname: 'Nick', displayname: '', name: 'Name' }, 'Nick', 'Nick'],
    [{ nickname: '', displayname: '', name: 'Name' }, 'Name', 'Name'],
  ])('%j gives short %s and long %s', (names, short, long) => {
    const t = terminal(1, names);
    expect(terminalShortName(t)).toBe(short);
    expect(terminalLongName(t)).toBe(long);
  });

  it('labels unknown or nameless terminals and commodities by id', () => {
    const r = reference({
      terminals: [terminal(1, { nickname: 'Lorville' }), terminal(2, { name: '', nickname: '', displayname: '' })],
      commodities: [commodity(5, 'Laranite', 'LARA'), commodity(6, '', '')],
    });
    expect([terminalLabel(r, 1), terminalLabel(r, 2), terminalLabel(r, 3)]).toEqual(['Lorville', '#2', '#3']);
    expect([commodityName(r, 5), commodityName(r, 6), commodityName(r, 7)]).toEqual(['Laranite', '#6', '#7']);
    expect([commodityCode(r, 5), commodityCode(r, 6), commodityCode(r, 7)]).toEqual(['LARA', '#6', '#7']);
  });
});

describe('places', () => {
  it('takes the system from the terminal, else from the system list', () => {
    expect(systemName(terminal(1, { starSystemName: '  Pyro ' }), systems)).toBe('Pyro');
    expect(systemName(terminal(1, { starSystemName: '', starSystemId: 1 }), systems)).toBe('Stanton');
    expect(systemName(terminal(1, { starSystemId: 9 }), systems)).toBe('');
  });

  it.each([
    [
      'moon before planet in the short form, planet first in the line',
      { planetName: 'Crusader', moonName: 'Daymar', outpostName: 'Shubin' },
      'Stanton · Daymar',
      'Stanton · Crusader · Daymar · Shubin',
    ],
    [
      'a planet named like the terminal is left out',
      { name: 'Lorville Admin', planetName: 'lorville', cityName: 'Lorville' },
      'Stanton',
      'Stanton',
    ],
    [
      'a planet named like the system is left out; the station stands in',
      { planetName: 'STANTON', spaceStationName: 'Port Olisar' },
      'Stanton · Port Olisar',
      'Stanton · Port Olisar',
    ],
    [
      'repeats are dropped, ignoring case',
      { planetName: 'Hurston', moonName: ' hurston ', cityName: 'Lorville' },
      'Stanton · hurston',
      'Stanton · Hurston · Lorville',
    ],
    ['no place at all', { starSystemId: 9 }, '', ''],
  ])('%s', (_, fields, short, line) => {
    const t = terminal(1, fields);
    expect(placeShort(t, systems)).toBe(short);
    expect(placeLine(t, systems)).toBe(line);
  });

  it('names both ends of an option, or only the one terminal', () => {
    const r = reference({
      starSystems: systems,
      terminals: [
        terminal(1, { nickname: 'A', planetName: 'Hurston' }),
        terminal(2, { nickname: 'B', starSystemId: 9 }),
      ],
    });
    expect(whereTitle(r, true, 2, 1, 2)).toBe('A → B\nA: Stanton · Hurston');
    expect(whereTitle(r, false, 1, 1, 2)).toBe('A\nStanton · Hurston');
    expect(whereTitle(r, false, 2, 1, 2)).toBe('B');
  });
});
