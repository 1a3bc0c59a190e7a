// Forgiving readers for the service's rows: the service sends numbers as texts
// now and then, flags in several spellings, and leaves fields out.
import type { Commodity, PriceStats, RouteDistance, ServicePrice, StarSystem, Terminal, Vehicle } from './types';

export type WireRow = Record<string, unknown>;

export function numberOrNull(v: unknown): number | null {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v.trim());
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

export function numberOrZero(v: unknown): number {
  return numberOrNull(v) ?? 0;
}

/**
 * A row key: only a positive whole number that a double holds exactly names a
 * row. Anything else would reach SQLite as a key it cannot use (1e20 is a whole
 * number but no 64-bit integer), so such rows are refused here.
 */
export function idOrNull(v: unknown): number | null {
  const n = numberOrNull(v);
  return n !== null && Number.isSafeInteger(n) && n > 0 ? n : null;
}

export function flag(v: unknown): boolean {
  return v === true || v === 1 || v === '1' || v === 'true';
}

export function textOrEmpty(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

export function textOrNull(v: unknown): string | null {
  return typeof v === 'string' ? v : null;
}

/**
 * A catalogue row names what it stands for; one that holds an id and no name
 * is a broken answer, and a list of them must not replace the stored names.
 */
function named(...texts: unknown[]): boolean {
  return texts.some((t) => typeof t === 'string' && t.trim() !== '');
}

export function readStarSystem(r: WireRow): StarSystem | null {
  const id = idOrNull(r.id);
  if (id === null || !named(r.name)) return null;
  return { id, name: textOrEmpty(r.name), code: textOrEmpty(r.code), isAvailableLive: flag(r.is_available_live) };
}

export function readTerminal(r: WireRow): Terminal | null {
  const id = idOrNull(r.id);
  if (id === null || !named(r.name, r.nickname, r.displayname)) return null;
  return {
    id,
    starSystemId: numberOrZero(r.id_star_system),
    planetId: numberOrZero(r.id_planet),
    orbitId: numberOrZero(r.id_orbit),
    name: textOrEmpty(r.name),
    nickname: textOrEmpty(r.nickname),
    displayname: textOrEmpty(r.displayname),
    code: textOrEmpty(r.code),
    starSystemName: textOrNull(r.star_system_name),
    planetName: textOrNull(r.planet_name),
    orbitName: textOrNull(r.orbit_name),
    moonName: textOrNull(r.moon_name),
    spaceStationName: textOrNull(r.space_station_name),
    outpostName: textOrNull(r.outpost_name),
    cityName: textOrNull(r.city_name),
    hasFreightElevator: flag(r.has_freight_elevator),
    hasLoadingDock: flag(r.has_loading_dock),
    isAutoLoad: flag(r.is_auto_load),
    isAvailableLive: flag(r.is_available_live),
  };
}

export function readCommodity(r: WireRow): Commodity | null {
  const id = idOrNull(r.id);
  if (id === null || !named(r.name, r.code)) return null;
  return {
    id,
    name: textOrEmpty(r.name),
    code: textOrEmpty(r.code),
    isIllegal: flag(r.is_illegal),
    isBuyable: flag(r.is_buyable),
    isSellable: flag(r.is_sellable),
    isAvailableLive: flag(r.is_available_live),
  };
}

export function readVehicle(r: WireRow): Vehicle | null {
  const id = idOrNull(r.id);
  if (id === null || !named(r.name, r.name_full)) return null;
  return { id, name: textOrEmpty(r.name), nameFull: textOrEmpty(r.name_full), scu: numberOrZero(r.scu) };
}

export function readCompanyId(r: WireRow): number | null {
  return idOrNull(r.id);
}

function readStats(r: WireRow, side: 'buy' | 'sell'): PriceStats {
  const f = (suffix: string) => numberOrZero(r[`price_${side}${suffix}`]);
  return {
    last: f(''),
    minWeek: f('_min_week'),
    maxWeek: f('_max_week'),
    avgWeek: f('_avg_week'),
    minMonth: f('_min_month'),
    maxMonth: f('_max_month'),
    avgMonth: f('_avg_month'),
    min: f('_min'),
    max: f('_max'),
    avg: f('_avg'),
  };
}

export function readServicePrice(r: WireRow): ServicePrice | null {
  const terminalId = idOrNull(r.id_terminal);
  const commodityId = idOrNull(r.id_commodity);
  if (terminalId === null || commodityId === null) return null;
  const weekOrAll = (week: unknown, all: unknown) => numberOrZero(week) || numberOrZero(all);
  return {
    terminalId,
    commodityId,
    buy: readStats(r, 'buy'),
    sell: readStats(r, 'sell'),
    scuBuy: numberOrZero(r.scu_buy),
    scuSell: numberOrZero(r.scu_sell),
    scuBuyMax: weekOrAll(r.scu_buy_max_week, r.scu_buy_max),
    scuSellMax: weekOrAll(r.scu_sell_max_week, r.scu_sell_max),
    dateModified: numberOrZero(r.date_modified),
  };
}

export function readRoute(r: WireRow): RouteDistance | null {
  const destId = idOrNull(r.id_terminal_destination);
  if (destId === null) return null;
  return { destId, gm: numberOrNull(r.distance) };
}
