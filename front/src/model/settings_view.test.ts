import { describe, expect, it } from 'vitest';
import { commitValue, defaultSettings, type Settings } from '../data';
import { reference } from './testing/model_fixtures';
import { groupSummary, numberFieldValue, systemChoices, vehicleChoices, vehicleCommits } from './settings_view';

const r = reference({
  starSystems: [
    { id: 1, name: 'Stanton', code: 'ST', isAvailableLive: true },
    { id: 2, name: 'Castra', code: 'CA', isAvailableLive: false },
    { id: 3, name: 'Pyro', code: 'PY', isAvailableLive: true },
  ],
  vehicles: [
    { id: 7, name: 'Zeus', nameFull: '', scu: 128 },
    { id: 8, name: 'Avenger', nameFull: '', scu: 0 },
    { id: 9, name: 'Cutlass', nameFull: '', scu: 46 },
  ],
});

const summary = (id: Parameters<typeof groupSummary>[0], s: Partial<Settings> = {}) =>
  groupSummary(id, {
    reference: r,
    settings: { ...defaultSettings, ...s },
    pricesSyncedAt: null,
    uexOk: true,
    now: 0,
    scaleMonitor: { width: 2560, height: 1440 },
  });

describe('group summaries', () => {
  it.each([
    ['settings:ship', { vehicleId: 9, scuCapacity: 46 }, 'Cutlass · 46 SCU'],
    ['settings:ship', {}, 'Корабль не выбран'],
    ['settings:fresh', {}, '60 / 180 / 240 мин'],
    ['settings:routes', {}, 'вариантов: 5 · ROI от 50%'],
    ['settings:keys', {}, 'не назначены'],
    ['settings:keys', { hotkeyPanel: 'F8', hotkeyArrive: 'Ctrl+Alt+A', hotkeyDepart: ' ' }, 'F8, Ctrl+Alt+A'],
    ['settings:window', {}, 'Авто · 125 % · 440 px · 92%'],
    ['settings:window', { uiScale: 110, opacity: 0.5 }, '110 % · 440 px · 50%'],
    ['settings:data', { logLevel: 'warn' }, 'журнал: warn'],
  ] as const)('%s %j', (id, s, text) => {
    expect(summary(id, s)).toBe(text);
  });
});

describe('number fields', () => {
  it.each([
    ['budget', '', null],
    ['budget', '   ', null],
    ['budget', '1 500,5', 1500.5],
    ['scuCapacity', '', Number.NaN],
    ['hotMin', '45', 45],
    ['topN', 'много', Number.NaN],
  ] as const)('%s "%s"', (key, text, value) => {
    expect(numberFieldValue(key, text)).toEqual(value);
  });

  it('keeps a refused text, drops an accepted one, keeps what was typed meanwhile', () => {
    expect(commitValue('number', '0', '0', 'Число больше нуля')).toBe('0');
    expect(commitValue('number', '12', '12', null)).toBeUndefined();
    expect(commitValue('number', '123', '12', null)).toBe('123');
    expect(commitValue('key', 'F8', 'F8', 'Эта клавиша уже назначена другому действию')).toBeUndefined();
  });
});

describe('choices', () => {
  it('lists vehicles by name with their hold, and a choice sets the hold when known', () => {
    expect(vehicleChoices(r).map((v) => v.text)).toEqual(['Avenger', 'Cutlass · 46 SCU', 'Zeus · 128 SCU']);
    expect(vehicleCommits(r, '7')).toEqual([
      { key: 'vehicleId', value: 7 },
      { key: 'scuCapacity', value: 128 },
    ]);
    expect(vehicleCommits(r, '8')).toEqual([{ key: 'vehicleId', value: 8 }]);
    expect(vehicleCommits(r, '')).toEqual([{ key: 'vehicleId', value: null }]);
  });

  it('lists the systems open in the game and keeps the chosen one', () => {
    expect(systemChoices(r, null).map((s) => s.text)).toEqual(['Stanton', 'Pyro']);
    expect(systemChoices(r, 2).map((s) => s.text)).toEqual(['Stanton', 'Castra', 'Pyro']);
  });
});
