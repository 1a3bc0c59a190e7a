// The player's settings: 34 keys with their defaults, stored one row per key as JSON.
import type { Logger, LogLevel } from '../log';
import type { DbHandle } from './db_types';

export type SortOrder = 'uecPerHour' | 'roi';
export type StripCorner = 'top-left' | 'top-right' | 'bottom-left' | 'bottom-right';

export interface Settings {
  vehicleId: number | null;
  scuCapacity: number;
  starSystemId: number | null;
  budget: number | null;
  hotMin: number;
  warmMin: number;
  coolingMin: number;
  refillFullMin: number;
  quantumSpeedKkms: number;
  overheadMin: number;
  overheadEmptyMin: number;
  topN: number;
  roiHighlightPct: number;
  sort: SortOrder;
  nearby: boolean;
  hotkeyPanel: string;
  hotkeyDepart: string;
  hotkeyArrive: string;
  panelWidth: number;
  stripCorner: StripCorner;
  windowDx: number;
  windowDy: number;
  windowLocked: boolean;
  uiScale: number;
  idleCollapseSec: number;
  openSections: string;
  opacity: number;
  showStrip: boolean;
  logLevel: LogLevel;
  serverChangedAt: number | null;
  currentTerminalId: number | null;
  targetTerminalId: number | null;
  keysHintShown: boolean;
  scaleNoticeShown: boolean;
}

export type SettingKey = keyof Settings;

export const defaultSettings: Readonly<Settings> = Object.freeze({
  vehicleId: null,
  scuCapacity: 0,
  starSystemId: null,
  budget: null,
  hotMin: 60,
  warmMin: 180,
  coolingMin: 240,
  refillFullMin: 75,
  quantumSpeedKkms: 200,
  overheadMin: 12,
  overheadEmptyMin: 5,
  topN: 5,
  roiHighlightPct: 50,
  sort: 'uecPerHour',
  nearby: false,
  hotkeyPanel: '',
  hotkeyDepart: '',
  hotkeyArrive: '',
  panelWidth: 440,
  stripCorner: 'top-right',
  windowDx: 16,
  windowDy: 16,
  windowLocked: false,
  uiScale: 0,
  idleCollapseSec: 40,
  openSections: 'terminal,options,settings:ship',
  opacity: 0.92,
  showStrip: true,
  logLevel: 'debug',
  serverChangedAt: null,
  currentTerminalId: null,
  targetTerminalId: null,
  keysHintShown: false,
  scaleNoticeShown: false,
} satisfies Settings);

export const SETTING_KEYS: readonly SettingKey[] = Object.keys(defaultSettings) as SettingKey[];

const KEY_SET: ReadonlySet<string> = new Set(SETTING_KEYS);

export function isSettingKey(key: unknown): key is SettingKey {
  return typeof key === 'string' && KEY_SET.has(key);
}

/** Whether a parsed value has the JSON type the key's default has (ids may also be null). */
function fitsKey(key: SettingKey, value: unknown): boolean {
  const def = defaultSettings[key];
  if (def === null) return value === null || (typeof value === 'number' && Number.isFinite(value));
  if (typeof def === 'number') return typeof value === 'number' && Number.isFinite(value);
  return typeof value === typeof def;
}

export async function loadSettings(db: DbHandle, logger: Logger): Promise<Settings> {
  const rows = await db.select<{ key: string; value: string }>('SELECT key, value FROM setting');
  const settings: Settings = { ...defaultSettings };
  const into = settings as unknown as Record<SettingKey, unknown>;
  for (const row of rows) {
    const key = row.key;
    if (!isSettingKey(key)) {
      logger.debug('settings', 'ignoring unknown key', { key });
      continue;
    }
    let value: unknown;
    let parsed: boolean;
    try {
      value = JSON.parse(String(row.value));
      parsed = true;
    } catch {
      parsed = false;
    }
    // A row edited outside the program may hold valid JSON of another type;
    // every reader relies on the default's type, so such a value is as corrupt
    // as broken JSON. Ranges are not checked here: the next change validates.
    if (!parsed || !fitsKey(key, value)) {
      logger.warn('settings', 'corrupt value, using default', { key, value: row.value });
      continue;
    }
    into[key] = value;
  }
  return settings;
}

export async function saveSetting<K extends SettingKey>(
  db: DbHandle,
  logger: Logger,
  key: K,
  value: Settings[K],
): Promise<void> {
  const text = JSON.stringify(value);
  // A value with no JSON form (undefined, a function) would store nothing useful.
  if (typeof text !== 'string') throw new TypeError(`setting ${key} has no JSON form`);
  await db.execute(
    'INSERT INTO setting (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value',
    [key, text],
  );
  logger.info('settings', 'saved', { key, value });
}
