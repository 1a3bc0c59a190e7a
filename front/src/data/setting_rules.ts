// Rules for one settings change, decimal entry, the commit of a settings field
// and hotkey normalisation.
import type { Settings } from './settings';
import { uiScaleChoices } from './ui_scale';

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isWhole = (v: unknown): v is number => isNumber(v) && Number.isInteger(v);

const HOTKEY_KEYS = ['hotkeyPanel', 'hotkeyDepart', 'hotkeyArrive'] as const;
const CORNERS: readonly string[] = ['top-left', 'top-right', 'bottom-left', 'bottom-right'];
const LOG_LEVEL_WORDS: readonly string[] = ['debug', 'info', 'warn', 'error'];
const SORTS: readonly string[] = ['uecPerHour', 'roi'];

const ROI_MIN = 0;
const ROI_MAX = 500;
const PANEL_MIN = 380;
const PANEL_MAX = 640;

/** Modifiers sorted, "control" as "ctrl", lower case: equal keys compare equal. */
export function normaliseHotkey(text: string): string {
  const parts = String(text)
    .split('+')
    .map((p) => p.trim().toLowerCase())
    .filter((p) => p !== '');
  if (parts.length === 0) return '';
  const key = parts[parts.length - 1];
  const modifiers = parts
    .slice(0, -1)
    .map((m) => (m === 'control' ? 'ctrl' : m))
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return [...modifiers, key].join('+');
}

function validateThresholds(
  key: 'hotMin' | 'warmMin' | 'coolingMin',
  value: unknown,
  current: Settings,
): string | null {
  if (!isNumber(value)) return 'Введи число';
  const t = { hotMin: current.hotMin, warmMin: current.warmMin, coolingMin: current.coolingMin, [key]: value };
  return t.hotMin > 0 && t.warmMin > t.hotMin && t.coolingMin > t.warmMin
    ? null
    : 'Пороги должны быть больше нуля и расти: горячая < тёплая < остывает';
}

function validateHotkey(key: (typeof HOTKEY_KEYS)[number], value: unknown, current: Settings): string | null {
  if (typeof value !== 'string') return 'Клавиша — это текст';
  const mine = normaliseHotkey(value);
  if (mine === '') return null;
  for (const other of HOTKEY_KEYS) {
    if (other === key) continue;
    const theirs = current[other];
    if (typeof theirs === 'string' && normaliseHotkey(theirs) === mine)
      return 'Эта клавиша уже назначена другому действию';
  }
  return null;
}

/** Null when the value may be saved for the key, else the message shown beside the field. */
export function validateSetting(key: string, value: unknown, current: Settings): string | null {
  switch (key) {
    case 'hotMin':
    case 'warmMin':
    case 'coolingMin':
      return validateThresholds(key, value, current);
    case 'topN':
      return isWhole(value) && value >= 1 ? null : 'Целое число не меньше 1';
    case 'roiHighlightPct':
      return isWhole(value) && value >= ROI_MIN && value <= ROI_MAX ? null : `Целое число от ${ROI_MIN} до ${ROI_MAX}`;
    case 'quantumSpeedKkms':
      return isNumber(value) && value > 0 ? null : 'Число больше нуля';
    case 'overheadMin':
    case 'overheadEmptyMin':
      return isNumber(value) && value >= 0 ? null : 'Число не меньше нуля';
    case 'refillFullMin':
      return isNumber(value) && value > 0 ? null : 'Число минут больше нуля';
    case 'opacity':
      return isNumber(value) && value >= 0.5 && value <= 1 ? null : 'От 0,5 до 1';
    case 'panelWidth':
      return isNumber(value) && value >= PANEL_MIN && value <= PANEL_MAX
        ? null
        : `От ${PANEL_MIN} до ${PANEL_MAX} пикселей`;
    case 'uiScale':
      return isNumber(value) && uiScaleChoices.includes(value) ? null : 'Авто, 100, 110, 125 или 150 %';
    case 'windowDx':
    case 'windowDy':
      return isWhole(value) && value >= 0 ? null : 'Целое число пикселей, от нуля';
    case 'idleCollapseSec':
      return isWhole(value) && value >= 0 ? null : 'Целое число секунд, 0 — не сворачивать';
    case 'openSections':
      return typeof value === 'string' ? null : 'Нужен текст';
    case 'scuCapacity':
      return isWhole(value) && value >= 0 ? null : 'Целое число SCU, от нуля';
    case 'budget':
      return value === null || (isNumber(value) && value > 0) ? null : 'Число больше нуля или пустое поле';
    case 'hotkeyPanel':
    case 'hotkeyDepart':
    case 'hotkeyArrive':
      return validateHotkey(key, value, current);
    case 'stripCorner':
      return typeof value === 'string' && CORNERS.includes(value) ? null : 'Неизвестный угол';
    case 'logLevel':
      return typeof value === 'string' && LOG_LEVEL_WORDS.includes(value) ? null : 'Неизвестный уровень';
    case 'sort':
      return typeof value === 'string' && SORTS.includes(value) ? null : 'Неизвестная сортировка';
    case 'nearby':
    case 'showStrip':
    case 'windowLocked':
    case 'keysHintShown':
    case 'scaleNoticeShown':
      return typeof value === 'boolean' ? null : 'Нужно да или нет';
    case 'vehicleId':
    case 'starSystemId':
    case 'serverChangedAt':
    case 'currentTerminalId':
    case 'targetTerminalId':
      return value === null || isNumber(value) ? null : 'Введи число';
    default:
      return null;
  }
}

// Group blanks are plain or no-break spaces of any width.
const SPACES = /[\s\u00a0\u2007\u202f]/g;
const DECIMAL = /^-?(\d+(\.\d*)?|\.\d+)$/;

/** A typed number with a decimal comma or point; NaN when the text is no decimal. */
export function parseDecimal(text: string): number {
  const t = String(text).replace(SPACES, '').replace(',', '.');
  return DECIMAL.test(t) ? Number(t) : Number.NaN;
}

export type FieldKind = 'number' | 'key';

/**
 * The pending text a settings field keeps after a save: a text typed while the
 * save ran always stays; a hotkey field is then cleared; another field is
 * cleared after a success and keeps the refused text beside its message.
 */
export function commitValue(
  kind: FieldKind | undefined,
  pendingNow: string | undefined,
  pendingBefore: string | undefined,
  saveResult: string | null,
): string | undefined {
  if (pendingNow !== pendingBefore) return pendingNow;
  if ((kind ?? 'number') === 'key') return undefined;
  return saveResult === null ? undefined : pendingNow;
}
