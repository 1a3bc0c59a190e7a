// The header bar: where the player is, which ship and star system are set, how
// fresh the price service's data is, and the status button of a price pass.
import { storageFault, type Settings, type StorageFault } from '../data';
import { type Reference, UexError } from '../service';
import { formatAge, formatStamp } from './format';
import { placeLine, terminalLongName, terminalShortName } from './names';

/** What the store knows about a price pass. */
export interface PriceSyncState {
  running: boolean;
  done: number;
  total: number;
  unfetched: number;
}

export const idlePriceSync: Readonly<PriceSyncState> = Object.freeze({
  running: false,
  done: 0,
  total: 0,
  unfetched: 0,
});

export type HeaderSettings = Pick<Settings, 'vehicleId' | 'scuCapacity' | 'starSystemId' | 'currentTerminalId'>;

export interface HeaderTexts {
  location: string;
  ship: string;
  system: string;
  uex: string;
  uexStale: boolean;
}

export interface LocationModel {
  header: HeaderTexts;
  currentLocation: string | null;
  canSetCurrent: boolean;
}

export interface UexStatus {
  text: string;
  title: string;
  stale: boolean;
  busy: boolean;
}

export interface HeaderModel {
  location: string | null;
  locationTitle: string;
  hereTerminalId: number | null;
  uex: UexStatus;
}

const NO_LOCATION = 'Локация не выбрана';
const PICK_LOCATION = 'Выбери локацию: три буквы и Enter';

const UEX_MESSAGES: Record<UexError['kind'], string> = {
  network: 'Нет связи с UEX. Проверь подключение к интернету.',
  http: 'Сервер UEX ответил ошибкой. Попробуй позже.',
  status: 'UEX отклонил запрос. Попробуй позже.',
  shape: 'UEX прислал непонятный ответ. Попробуй позже.',
};

const STORAGE_MESSAGES: Record<StorageFault, string> = {
  locked: 'Базу занимает другая программа. Закрой её и повтори.',
  readonly: 'Папка с базой только для чтения. Разреши запись в неё и повтори.',
  full: 'Диск заполнен. Освободи место и повтори.',
  damaged: 'Файл базы повреждён. Копии лежат в папке backups рядом с ним.',
};

/** What the player reads when the database file itself failed, or null when the failure was another. */
export function storageFaultMessage(error: unknown): string | null {
  const fault = storageFault(error);
  return fault === null ? null : STORAGE_MESSAGES[fault];
}

export function uexErrorMessage(error: unknown): string {
  if (error instanceof UexError && Object.hasOwn(UEX_MESSAGES, error.kind)) return UEX_MESSAGES[error.kind];
  return 'Не удалось обработать данные UEX. Подробности в логе.';
}

function shipText(r: Reference, s: HeaderSettings): string {
  const name = s.vehicleId === null ? undefined : r.vehicles.find((v) => v.id === s.vehicleId)?.name;
  const capacity = s.scuCapacity > 0 ? `${s.scuCapacity} SCU` : null;
  if (name === undefined) return capacity ?? 'Корабль не выбран';
  return capacity === null ? name : `${name} · ${capacity}`;
}

function ageOf(pricesAt: number, now: number): number {
  // A clock set back after a sync must not show a negative age.
  return Math.max(0, now - pricesAt);
}

function longStatus(pricesAt: number | null, ok: boolean, now: number): string {
  if (!ok) return pricesAt === null ? 'UEX недоступен' : `UEX недоступен, данные от ${formatStamp(pricesAt)}`;
  if (pricesAt === null) return 'UEX ещё не загружен';
  const age = ageOf(pricesAt, now);
  return age < 60 ? 'UEX сейчас' : `UEX ${formatAge(age)} назад`;
}

function compactStatus(pricesAt: number | null, ok: boolean, now: number): string {
  if (!ok) {
    if (pricesAt === null) return 'UEX недоступен';
    const age = ageOf(pricesAt, now);
    return `UEX офлайн ${age < 60 ? '0 мин' : formatAge(age)}`;
  }
  if (pricesAt === null) return 'UEX не загружен';
  const age = ageOf(pricesAt, now);
  return age < 60 ? 'UEX сейчас' : `UEX ${formatAge(age)}`;
}

function knownTerminal(r: Reference, id: number | null) {
  return id === null ? undefined : r.terminals.get(id);
}

export function headerTexts(
  r: Reference,
  s: HeaderSettings,
  pricesAt: number | null,
  ok: boolean,
  now: number,
): HeaderTexts {
  const current = knownTerminal(r, s.currentTerminalId);
  const system = s.starSystemId === null ? undefined : r.starSystems.find((x) => x.id === s.starSystemId);
  return {
    location: current ? terminalShortName(current) : NO_LOCATION,
    ship: shipText(r, s),
    system: system ? system.name : 'Все системы',
    uex: longStatus(pricesAt, ok, now),
    uexStale: !ok,
  };
}

export function locationModel(
  r: Reference,
  s: HeaderSettings,
  viewedId: number | null,
  pricesAt: number | null,
  ok: boolean,
  now: number,
): LocationModel {
  const header = headerTexts(r, { ...s, currentTerminalId: viewedId }, pricesAt, ok, now);
  const current = knownTerminal(r, s.currentTerminalId);
  return {
    header,
    currentLocation: viewedId !== s.currentTerminalId && current ? terminalShortName(current) : null,
    canSetCurrent: viewedId !== null && r.terminals.has(viewedId) && viewedId !== s.currentTerminalId,
  };
}

function waitText(sec: number): string {
  return sec < 60 ? `${Math.ceil(sec)} с` : `${Math.ceil(sec / 60)} мин`;
}

function busyStatus(sync: PriceSyncState): UexStatus {
  if (sync.total > 0) {
    return {
      text: `UEX ${sync.done}/${sync.total}`,
      title: `Цены UEX обновляются: ${sync.done} из ${sync.total}`,
      stale: false,
      busy: true,
    };
  }
  return { text: 'UEX …', title: 'Цены UEX обновляются: ждут своей очереди', stale: false, busy: true };
}

export function headerModel(
  r: Reference,
  s: HeaderSettings,
  viewedId: number | null,
  pricesAt: number | null,
  ok: boolean,
  now: number,
  sync: PriceSyncState = idlePriceSync,
  catalogueOk = true,
  retryAt: number | null = null,
): HeaderModel {
  const loc = locationModel(r, s, viewedId, pricesAt, ok, now);
  const viewed = knownTerminal(r, viewedId);
  const locationTitle = viewed
    ? [
        terminalLongName(viewed),
        placeLine(viewed, r.starSystems),
        loc.currentLocation === null ? '' : `Сейчас: ${loc.currentLocation}`,
      ]
        .filter((l) => l !== '')
        .join('\n')
    : PICK_LOCATION;
  let uex: UexStatus;
  if (sync.running) {
    uex = busyStatus(sync);
  } else {
    const lines = [longStatus(pricesAt, ok, now)];
    if (!catalogueOk) lines.push('Справочник UEX не обновился');
    if (sync.unfetched > 0) lines.push(`Не обновилось терминалов: ${sync.unfetched}`);
    const waitSec = retryAt === null ? 0 : retryAt - now;
    if (waitSec > 0) lines.push(`UEX просит подождать: обновить можно через ${waitText(waitSec)}`);
    else
      lines.push(catalogueOk ? 'Нажми, чтобы обновить цены сейчас' : 'Нажми, чтобы обновить справочник и цены сейчас');
    uex = { text: compactStatus(pricesAt, ok, now), title: lines.join('\n'), stale: !ok, busy: false };
  }
  return {
    location: viewed ? terminalShortName(viewed) : null,
    locationTitle,
    hereTerminalId: loc.canSetCurrent ? viewedId : null,
    uex,
  };
}
