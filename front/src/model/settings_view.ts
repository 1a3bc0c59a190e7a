// The settings view's rules: the summaries of its groups, what a number field
// commits, the vehicle and system choices, and what a field shows.
import { parseDecimal, uiScaleLabel, type ScaleMonitor, type Settings, type StripCorner } from '../data';
import type { Reference } from '../service';
import { headerTexts } from './header';

export type GroupId =
  'settings:ship' | 'settings:fresh' | 'settings:routes' | 'settings:keys' | 'settings:window' | 'settings:data';

export interface SummaryInputs {
  reference: Reference;
  settings: Settings;
  pricesSyncedAt: number | null;
  uexOk: boolean;
  now: number;
  scaleMonitor: ScaleMonitor | null;
}

export function groupSummary(id: GroupId, x: SummaryInputs): string {
  const s = x.settings;
  switch (id) {
    case 'settings:ship':
      return headerTexts(x.reference, s, x.pricesSyncedAt, x.uexOk, x.now).ship;
    case 'settings:fresh':
      return `${s.hotMin} / ${s.warmMin} / ${s.coolingMin} мин`;
    case 'settings:routes':
      return `вариантов: ${s.topN} · ROI от ${s.roiHighlightPct}%`;
    case 'settings:keys': {
      const keys = [s.hotkeyPanel, s.hotkeyDepart, s.hotkeyArrive].filter((k) => k.trim() !== '');
      return keys.length === 0 ? 'не назначены' : keys.join(', ');
    }
    case 'settings:window':
      return `${uiScaleLabel(s.uiScale, x.scaleMonitor)} · ${s.panelWidth} px · ${Math.round(s.opacity * 100)}%`;
    case 'settings:data':
      return `журнал: ${s.logLevel}`;
  }
}

export type NumberKey =
  | 'scuCapacity'
  | 'budget'
  | 'hotMin'
  | 'warmMin'
  | 'coolingMin'
  | 'quantumSpeedKkms'
  | 'overheadMin'
  | 'overheadEmptyMin'
  | 'topN'
  | 'refillFullMin'
  | 'roiHighlightPct'
  | 'panelWidth'
  | 'idleCollapseSec';

export type HotkeyKey = 'hotkeyPanel' | 'hotkeyDepart' | 'hotkeyArrive';

/** What a number field commits for its pending text: an empty budget is "no limit". */
export function numberFieldValue(key: NumberKey, pending: string): number | null {
  if (key === 'budget' && pending.trim() === '') return null;
  return parseDecimal(pending);
}

/** A field shows what the player typed, else the stored value (nothing for none). */
export function fieldText(pending: string | undefined, value: unknown): string {
  if (pending !== undefined) return pending;
  return value === null || value === undefined ? '' : String(value);
}

export interface VehicleChoice {
  value: string;
  text: string;
  scu: number;
}

export function vehicleChoices(reference: Reference): VehicleChoice[] {
  return [...reference.vehicles]
    .sort((a, b) => a.name.localeCompare(b.name))
    .map((v) => ({ value: String(v.id), text: v.scu > 0 ? `${v.name} · ${v.scu} SCU` : v.name, scu: v.scu }));
}

/** Settings a vehicle choice commits, in order: the vehicle, then its hold when known. */
export function vehicleCommits(
  reference: Reference,
  value: string,
): Array<{ key: 'vehicleId'; value: number | null } | { key: 'scuCapacity'; value: number }> {
  if (value === '') return [{ key: 'vehicleId', value: null }];
  const id = Number(value);
  const vehicle = reference.vehicles.find((v) => v.id === id);
  const commits: Array<{ key: 'vehicleId'; value: number | null } | { key: 'scuCapacity'; value: number }> = [
    { key: 'vehicleId', value: id },
  ];
  if (vehicle && vehicle.scu > 0) commits.push({ key: 'scuCapacity', value: vehicle.scu });
  return commits;
}

/** The systems open in the game, and the chosen one even when it is not. */
export function systemChoices(reference: Reference, selected: number | null): Array<{ value: string; text: string }> {
  return reference.starSystems
    .filter((s) => s.isAvailableLive || s.id === selected)
    .map((s) => ({ value: String(s.id), text: s.name }));
}

export const CORNERS: ReadonlyArray<{ value: StripCorner; text: string }> = [
  { value: 'top-left', text: 'Сверху слева' },
  { value: 'top-right', text: 'Сверху справа' },
  { value: 'bottom-left', text: 'Снизу слева' },
  { value: 'bottom-right', text: 'Снизу справа' },
];

const KEYS_HELP =
  'Нажми клавишу в этом поле — она запишется. Подходят F1–F24, кроме F5, F11 и F12, ScrollLock, Pause, Insert, Home, End, PageUp, PageDown и буква или цифра с Ctrl или Alt; Backspace или Delete снимают клавишу. Пока курсор в поле, назначенные клавиши не срабатывают.';

export const HOTKEY_FIELDS: ReadonlyArray<{
  key: HotkeyKey;
  trigger: 'panel' | 'depart' | 'arrive';
  label: string;
  title: string;
}> = [
  {
    key: 'hotkeyPanel',
    trigger: 'panel',
    label: 'Развернуть и свернуть окно',
    title: `${KEYS_HELP} Например F8 или Ctrl+Alt+T. Клавиша разворачивает и сворачивает окно, игра её тоже получает. Без клавиши окно разворачивается кликом по мини-строке.`,
  },
  {
    key: 'hotkeyDepart',
    trigger: 'depart',
    label: 'Отметка «Взлетел»',
    title: `${KEYS_HELP} Клавиша ставит в идущем рейсе отметку «Взлетел», как одноимённая кнопка; игра её тоже получает.`,
  },
  {
    key: 'hotkeyArrive',
    trigger: 'arrive',
    label: 'Отметка «Прилетел»',
    title: `${KEYS_HELP} Клавиша ставит в идущем рейсе отметку «Прилетел», как одноимённая кнопка (с целью окно покажет её терминал); игра её тоже получает.`,
  },
];

export interface NumberField {
  key: NumberKey;
  label: string;
  title?: string;
  placeholder?: string;
}

export const FRESH_FIELDS: readonly NumberField[] = [
  { key: 'hotMin', label: 'Горячая до, мин' },
  { key: 'warmMin', label: 'Тёплая до, мин' },
  { key: 'coolingMin', label: 'Остывает до, мин', title: 'Дальше своя цена считается холодной' },
];

export const ROUTE_FIELDS: readonly NumberField[] = [
  {
    key: 'quantumSpeedKkms',
    label: 'Скорость квантума, тыс. км/с',
    title:
      'Скорость квантового прыжка: по ней из расстояния считается время полёта, пока своих рейсов по этой паре нет.',
  },
  {
    key: 'overheadMin',
    label: 'Накладные на рейс, мин',
    title:
      'Минуты сверх самого прыжка, которые добавляются к расчётному времени полёта. По своим рейсам время берётся как есть, без них.',
  },
  {
    key: 'overheadEmptyMin',
    label: 'Накладные на пустой перелёт, мин',
    title: 'Те же накладные для пустого перелёта к терминалу закупки, когда рейс начинается не там, где ты стоишь.',
  },
  { key: 'topN', label: 'Число вариантов', title: 'Сколько лучших вариантов показывает список «Варианты».' },
  {
    key: 'refillFullMin',
    label: 'Полное пополнение склада, мин',
    title:
      'За сколько минут склад пополняется от нуля до максимума, пока скорость его пополнения не выучена по твоим замерам: по ней считается оценка «≈».',
  },
  {
    key: 'roiHighlightPct',
    label: 'Выделять ROI от, %',
    title: 'Строка таблицы с таким ROI и выше выделяется цветной полосой. 0 — выделять всё, что в плюсе.',
  },
];

export const CAPACITY_FIELD: NumberField = {
  key: 'scuCapacity',
  label: 'Вместимость, SCU',
  title:
    'Сколько SCU влезает в трюм: столько самое большее берёт рейс в расчёте вариантов. Без вместимости варианты и ROI не считаются.',
};

export const BUDGET_FIELD: NumberField = {
  key: 'budget',
  label: 'Бюджет, UEC',
  placeholder: 'не ограничен',
  title:
    'Сколько UEC ты готов потратить на закупку: больше, чем на них можно купить, в расчёте рейса не берётся. Пусто — без ограничения.',
};

export const WIDTH_FIELD: NumberField = { key: 'panelWidth', label: 'Ширина окна, px (380–640)' };

export const IDLE_FIELD: NumberField = {
  key: 'idleCollapseSec',
  label: 'Сворачивать через, с',
  placeholder: '0 — не сворачивать',
  title: 'Окно само сворачивается в мини-строку, когда курсор ушёл с него и прошло это время. 0 — не сворачивать.',
};

/** The error under a hotkey field: its own commit's message, else the shell's word on its binding. */
export function hotkeyError(own: string | null | undefined, shell: string | null | undefined): string | null {
  return own ?? shell ?? null;
}
