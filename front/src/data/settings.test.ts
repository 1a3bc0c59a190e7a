import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { defaultSettings, isSettingKey, loadSettings, saveSetting, SETTING_KEYS, type Settings } from './settings';
import { migratedDb } from './testing/migrated_db';
import type { SqliteHandle } from './testing/sqlite_handle';
import { recordingLogger } from '../log/testing/recording_logger';

let h: SqliteHandle;
beforeEach(async () => {
  h = await migratedDb();
});
afterEach(() => h.close());

function store(rows: [string, string][]): void {
  const put = h.raw.prepare('INSERT INTO setting (key, value) VALUES (?, ?)');
  for (const [k, v] of rows) put.run(k, v);
}

describe('defaultSettings', () => {
  it('holds the 34 keys in their order', () => {
    expect(SETTING_KEYS).toEqual([
      'vehicleId',
      'scuCapacity',
      'starSystemId',
      'budget',
      'hotMin',
      'warmMin',
      'coolingMin',
      'refillFullMin',
      'quantumSpeedKkms',
      'overheadMin',
      'overheadEmptyMin',
      'topN',
      'roiHighlightPct',
      'sort',
      'nearby',
      'hotkeyPanel',
      'hotkeyDepart',
      'hotkeyArrive',
      'panelWidth',
      'stripCorner',
      'windowDx',
      'windowDy',
      'windowLocked',
      'uiScale',
      'idleCollapseSec',
      'openSections',
      'opacity',
      'showStrip',
      'logLevel',
      'serverChangedAt',
      'currentTerminalId',
      'targetTerminalId',
      'keysHintShown',
      'scaleNoticeShown',
    ]);
    expect(isSettingKey('opacity')).toBe(true);
    expect(isSettingKey('toString')).toBe(false);
    expect(isSettingKey('legacyTheme')).toBe(false);
  });
});

describe('loadSettings', () => {
  type Case = [string, [string, string][], Partial<Settings>, { level: string; message: string; data: unknown }[]];
  it.each<Case>([
    ['an empty table gives the defaults', [], {}, []],
    [
      'stored values replace their defaults',
      [
        ['stripCorner', '"bottom-left"'],
        ['opacity', '0.7'],
        ['nearby', 'true'],
        ['vehicleId', '12'],
        ['budget', '250000'],
      ],
      { stripCorner: 'bottom-left', opacity: 0.7, nearby: true, vehicleId: 12, budget: 250000 },
      [],
    ],
    ['an id may be stored back as null', [['currentTerminalId', 'null']], { currentTerminalId: null }, []],
    [
      'ranges are not checked on load',
      [
        ['hotMin', '200'],
        ['warmMin', '180'],
        ['uiScale', '120'],
        ['sort', '"distance"'],
      ],
      { hotMin: 200, warmMin: 180, uiScale: 120, sort: 'distance' as Settings['sort'] },
      [],
    ],
    [
      'an unknown key is skipped',
      [
        ['legacyTheme', '"dark"'],
        ['topN', '8'],
      ],
      { topN: 8 },
      [{ level: 'debug', message: 'ignoring unknown key', data: { key: 'legacyTheme' } }],
    ],
    [
      'text that is no JSON keeps the default',
      [
        ['opacity', '0,8'],
        ['topN', '7'],
      ],
      { topN: 7 },
      [{ level: 'warn', message: 'corrupt value, using default', data: { key: 'opacity', value: '0,8' } }],
    ],
    [
      'a text where a number belongs keeps the default',
      [['panelWidth', '"wide"']],
      {},
      [{ level: 'warn', message: 'corrupt value, using default', data: { key: 'panelWidth', value: '"wide"' } }],
    ],
    [
      'a number where a text belongs keeps the default',
      [['hotkeyPanel', '5']],
      {},
      [{ level: 'warn', message: 'corrupt value, using default', data: { key: 'hotkeyPanel', value: '5' } }],
    ],
    [
      'null where a number belongs keeps the default',
      [['windowDx', 'null']],
      {},
      [{ level: 'warn', message: 'corrupt value, using default', data: { key: 'windowDx', value: 'null' } }],
    ],
    [
      'a text where an id belongs keeps the default',
      [['vehicleId', '"12"']],
      {},
      [{ level: 'warn', message: 'corrupt value, using default', data: { key: 'vehicleId', value: '"12"' } }],
    ],
    [
      'a number where yes/no belongs keeps the default',
      [['showStrip', '0']],
      {},
      [{ level: 'warn', message: 'corrupt value, using default', data: { key: 'showStrip', value: '0' } }],
    ],
    [
      'an object keeps the default',
      [['windowDy', '{"v":3}']],
      {},
      [{ level: 'warn', message: 'corrupt value, using default', data: { key: 'windowDy', value: '{"v":3}' } }],
    ],
    [
      'a number too large to be finite keeps the default',
      [['panelWidth', '1e999']],
      {},
      [{ level: 'warn', message: 'corrupt value, using default', data: { key: 'panelWidth', value: '1e999' } }],
    ],
  ])('%s', async (_n, rows, changed, lines) => {
    store(rows);
    const log = recordingLogger();
    const settings = await loadSettings(h, log);
    expect(settings).toEqual({ ...defaultSettings, ...changed });
    expect(Object.keys(settings)).toEqual(SETTING_KEYS);
    expect(log.entries).toEqual(lines.map((l) => ({ ...l, category: 'settings' })));
  });

  it('hands out a fresh record each time', async () => {
    const a = await loadSettings(h, recordingLogger());
    a.topN = 99;
    expect((await loadSettings(h, recordingLogger())).topN).toBe(5);
    expect(defaultSettings.topN).toBe(5);
  });
});

describe('saveSetting', () => {
  it.each<[keyof Settings, Settings[keyof Settings], string]>([
    ['stripCorner', 'bottom-right', '"bottom-right"'],
    ['budget', null, 'null'],
    ['windowLocked', true, 'true'],
    ['opacity', 0.92, '0.92'],
    ['hotkeyPanel', 'Ctrl+Alt+"', '"Ctrl+Alt+\\""'],
  ])('stores %s as JSON and reads it back', async (key, value, text) => {
    const log = recordingLogger();
    await saveSetting(h, log, key, value as never);
    expect(h.raw.prepare('SELECT value FROM setting WHERE key = ?').get(key)).toEqual({ value: text });
    expect((await loadSettings(h, recordingLogger()))[key]).toEqual(value);
    expect(log.entries).toEqual([{ level: 'info', category: 'settings', message: 'saved', data: { key, value } }]);
  });

  it('replaces an earlier row of the same key', async () => {
    await saveSetting(h, recordingLogger(), 'topN', 3);
    await saveSetting(h, recordingLogger(), 'topN', 9);
    expect(h.raw.prepare('SELECT key, value FROM setting').all()).toEqual([{ key: 'topN', value: '9' }]);
  });

  it('passes a failing statement on and logs no save', async () => {
    h.raw.exec('DROP TABLE setting');
    const log = recordingLogger();
    await expect(saveSetting(h, log, 'topN', 3)).rejects.toThrow(/no such table/);
    expect(log.entries).toEqual([]);
  });

  it('refuses a value with no JSON form', async () => {
    await expect(saveSetting(h, recordingLogger(), 'budget', undefined as never)).rejects.toThrow(TypeError);
    expect(h.raw.prepare('SELECT COUNT(*) AS n FROM setting').get()).toEqual({ n: 0 });
  });
});
