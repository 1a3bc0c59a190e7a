import { describe, expect, it } from 'vitest';
import { commitValue, normaliseHotkey, parseDecimal, validateSetting, type FieldKind } from './setting_rules';
import { defaultSettings, type Settings } from './settings';

const THRESHOLDS = 'Пороги должны быть больше нуля и расти: горячая < тёплая < остывает';
const DUPLICATE = 'Эта клавиша уже назначена другому действию';

describe('validateSetting', () => {
  const base: Settings = { ...defaultSettings };
  const withKeys: Settings = { ...defaultSettings, hotkeyPanel: 'Alt+Control+T', hotkeyDepart: '', hotkeyArrive: 'F9' };
  // A stored triple that is out of order already (loading does not validate).
  const stored: Settings = { ...defaultSettings, hotMin: 200, warmMin: 180 };

  it.each<[string, unknown, Settings, string | null]>([
    ['hotMin', 30, base, null],
    ['hotMin', 0, base, THRESHOLDS],
    ['hotMin', 180, base, THRESHOLDS],
    ['hotMin', 'sixty', base, 'Введи число'],
    ['hotMin', Number.NaN, base, 'Введи число'],
    ['warmMin', 190, stored, THRESHOLDS],
    ['warmMin', 239.5, base, null],
    ['warmMin', 240, base, THRESHOLDS],
    ['coolingMin', 180, base, THRESHOLDS],
    ['coolingMin', 181, base, null],
    ['topN', 1, base, null],
    ['topN', 0, base, 'Целое число не меньше 1'],
    ['topN', 2.5, base, 'Целое число не меньше 1'],
    ['roiHighlightPct', 0, base, null],
    ['roiHighlightPct', 500, base, null],
    ['roiHighlightPct', 501, base, 'Целое число от 0 до 500'],
    ['roiHighlightPct', -1, base, 'Целое число от 0 до 500'],
    ['quantumSpeedKkms', 0.1, base, null],
    ['quantumSpeedKkms', 0, base, 'Число больше нуля'],
    ['overheadMin', 0, base, null],
    ['overheadEmptyMin', -0.5, base, 'Число не меньше нуля'],
    ['refillFullMin', 0, base, 'Число минут больше нуля'],
    ['refillFullMin', 1, base, null],
    ['opacity', 0.5, base, null],
    ['opacity', 1, base, null],
    ['opacity', 0.49, base, 'От 0,5 до 1'],
    ['opacity', 1.01, base, 'От 0,5 до 1'],
    ['panelWidth', 380, base, null],
    ['panelWidth', 640, base, null],
    ['panelWidth', 400.5, base, null],
    ['panelWidth', 641, base, 'От 380 до 640 пикселей'],
    ['panelWidth', 379.9, base, 'От 380 до 640 пикселей'],
    ['panelWidth', '500', base, 'От 380 до 640 пикселей'],
    ['uiScale', 0, base, null],
    ['uiScale', 125, base, null],
    ['uiScale', 120, base, 'Авто, 100, 110, 125 или 150 %'],
    ['windowDx', 0, base, null],
    ['windowDy', -1, base, 'Целое число пикселей, от нуля'],
    ['windowDx', 1.5, base, 'Целое число пикселей, от нуля'],
    ['idleCollapseSec', 0, base, null],
    ['idleCollapseSec', 2.5, base, 'Целое число секунд, 0 — не сворачивать'],
    ['openSections', '', base, null],
    ['openSections', null, base, 'Нужен текст'],
    ['scuCapacity', 0, base, null],
    ['scuCapacity', 96.5, base, 'Целое число SCU, от нуля'],
    ['budget', null, base, null],
    ['budget', 0.01, base, null],
    ['budget', 0, base, 'Число больше нуля или пустое поле'],
    ['budget', Number.NaN, base, 'Число больше нуля или пустое поле'],
    ['hotkeyDepart', 'ctrl+alt+t', withKeys, DUPLICATE],
    ['hotkeyDepart', ' T + Alt + CONTROL ', withKeys, null],
    ['hotkeyDepart', 'f9', withKeys, DUPLICATE],
    ['hotkeyPanel', 'Ctrl+Alt+T', withKeys, null],
    ['hotkeyArrive', '', withKeys, null],
    ['hotkeyArrive', '   ', withKeys, null],
    ['hotkeyPanel', ' + ', { ...defaultSettings }, null],
    ['hotkeyArrive', 42, withKeys, 'Клавиша — это текст'],
    ['stripCorner', 'bottom-left', base, null],
    ['stripCorner', 'centre', base, 'Неизвестный угол'],
    ['logLevel', 'warn', base, null],
    ['logLevel', 'trace', base, 'Неизвестный уровень'],
    ['sort', 'roi', base, null],
    ['sort', 'profit', base, 'Неизвестная сортировка'],
    ['nearby', false, base, null],
    ['showStrip', 'true', base, 'Нужно да или нет'],
    ['scaleNoticeShown', 1, base, 'Нужно да или нет'],
    ['vehicleId', null, base, null],
    ['targetTerminalId', 12, base, null],
    ['serverChangedAt', '1700000000', base, 'Введи число'],
    ['somethingElse', { any: 1 }, base, null],
  ])('%s = %j → %s', (key, value, current, message) => {
    expect(validateSetting(key, value, current)).toBe(message);
  });

  it('lets all three triggers be unbound at once', () => {
    const none = { ...defaultSettings };
    for (const key of ['hotkeyPanel', 'hotkeyDepart', 'hotkeyArrive'])
      expect(validateSetting(key, '', none)).toBeNull();
  });
});

describe('parseDecimal', () => {
  it.each<[string, number]>([
    ['12', 12],
    ['-3', -3],
    ['1 000,5', 1000.5],
    ['1\u00a0000,5', 1000.5],
    ['1\u202f000', 1000],
    [' 42.25 ', 42.25],
    ['5.', 5],
    [',5', 0.5],
    ['-,5', -0.5],
    ['0', 0],
  ])('%j is %d', (text, n) => {
    expect(parseDecimal(text)).toBe(n);
  });

  it.each(['', '   ', '1.000,5', '1,000,5', '1e3', '+5', '-', '.', ',', 'abc', '12a', '0x10', 'Infinity', '--1'])(
    '%j is no decimal',
    (text) => {
      expect(parseDecimal(text)).toBeNaN();
    },
  );
});

describe('normaliseHotkey', () => {
  it.each<[string, string]>([
    ['Ctrl+Alt+T', 'alt+ctrl+t'],
    ['alt + control + t', 'alt+ctrl+t'],
    ['T', 't'],
    ['Shift+Ctrl+Alt+F9', 'alt+ctrl+shift+f9'],
    ['ctrl+control', 'ctrl+control'],
    ['Ctrl+Ctrl+K', 'ctrl+ctrl+k'],
    ['Ctrl++K', 'ctrl+k'],
    ['', ''],
    [' + + ', ''],
  ])('%j → %j', (text, out) => {
    expect(normaliseHotkey(text)).toBe(out);
  });
});

describe('commitValue', () => {
  it.each<[FieldKind | undefined, string | undefined, string | undefined, string | null, string | undefined]>([
    ['number', '12', '12', null, undefined],
    ['number', '0', '0', 'Целое число не меньше 1', '0'],
    [undefined, '0', '0', 'Целое число не меньше 1', '0'],
    ['number', '123', '12', null, '123'],
    ['number', '123', '12', 'Введи число', '123'],
    ['key', 'Ctrl+K', 'Ctrl+K', null, undefined],
    ['key', 'Ctrl+K', 'Ctrl+K', DUPLICATE, undefined],
    ['key', 'Ctrl+L', 'Ctrl+K', DUPLICATE, 'Ctrl+L'],
    ['number', undefined, '12', null, undefined],
  ])('%s field, pending %j (was %j), result %j → %j', (kind, now, before, result, kept) => {
    expect(commitValue(kind, now, before, result)).toBe(kept);
  });
});
