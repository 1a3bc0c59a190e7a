// The local cache of the price service: catalogue tables mirrored by upsert and
// prune, price rows replaced per terminal, distances stored in one direction,
// and the synchronisation marks.
import {
  chunks,
  type DbHandle,
  distanceKey,
  flagValue,
  keptRead,
  pruneIds,
  type Row,
  rowFlag,
  rowNum,
  rowText,
  rowTextOrNull,
  type SqlValue,
  upsertRows,
} from '../data';
import type {
  Commodity,
  DistanceEntry,
  DistanceMap,
  PriceStats,
  Reference,
  ServicePrice,
  StarSystem,
  Terminal,
  Vehicle,
} from './types';

export interface ReferenceLists {
  starSystems?: StarSystem[];
  terminals?: Terminal[];
  commodities?: Commodity[];
  vehicles?: Vehicle[];
}

const STAR_SYSTEM_COLUMNS = ['id', 'name', 'code', 'is_available_live'];
const TERMINAL_COLUMNS = [
  'id',
  'star_system_id',
  'planet_id',
  'orbit_id',
  'name',
  'nickname',
  'displayname',
  'code',
  'star_system_name',
  'planet_name',
  'orbit_name',
  'moon_name',
  'space_station_name',
  'outpost_name',
  'city_name',
  'has_freight_elevator',
  'has_loading_dock',
  'is_auto_load',
  'is_available_live',
];
const COMMODITY_COLUMNS = ['id', 'name', 'code', 'is_illegal', 'is_buyable', 'is_sellable', 'is_available_live'];
const VEHICLE_COLUMNS = ['id', 'name', 'name_full', 'scu'];

const STAT_COLUMNS: Array<[string, keyof PriceStats]> = [
  ['last', 'last'],
  ['min_week', 'minWeek'],
  ['max_week', 'maxWeek'],
  ['avg_week', 'avgWeek'],
  ['min_month', 'minMonth'],
  ['max_month', 'maxMonth'],
  ['avg_month', 'avgMonth'],
  ['min', 'min'],
  ['max', 'max'],
  ['avg', 'avg'],
];
const SIDES = ['buy', 'sell'] as const;
export const PRICE_COLUMNS = [
  'terminal_id',
  'commodity_id',
  ...SIDES.flatMap((side) => STAT_COLUMNS.map(([suffix]) => `${side}_${suffix}`)),
  'scu_buy',
  'scu_sell',
  'scu_buy_max',
  'scu_sell_max',
  'date_modified',
  'synced_at',
];

const starSystemRow = (s: StarSystem): SqlValue[] => [s.id, s.name, s.code, flagValue(s.isAvailableLive)];
const terminalRow = (t: Terminal): SqlValue[] => [
  t.id,
  t.starSystemId,
  t.planetId,
  t.orbitId,
  t.name,
  t.nickname,
  t.displayname,
  t.code,
  t.starSystemName,
  t.planetName,
  t.orbitName,
  t.moonName,
  t.spaceStationName,
  t.outpostName,
  t.cityName,
  flagValue(t.hasFreightElevator),
  flagValue(t.hasLoadingDock),
  flagValue(t.isAutoLoad),
  flagValue(t.isAvailableLive),
];
const commodityRow = (c: Commodity): SqlValue[] => [
  c.id,
  c.name,
  c.code,
  flagValue(c.isIllegal),
  flagValue(c.isBuyable),
  flagValue(c.isSellable),
  flagValue(c.isAvailableLive),
];
const vehicleRow = (v: Vehicle): SqlValue[] => [v.id, v.name, v.nameFull, v.scu];

async function mirror<T extends { id: number }>(
  db: DbHandle,
  table: string,
  columns: string[],
  list: T[],
  toRow: (r: T) => SqlValue[],
): Promise<void> {
  await upsertRows(db, table, columns, ['id'], list.map(toRow));
  await pruneIds(
    db,
    table,
    list.map((r) => r.id),
  );
}

export async function writeReference(db: DbHandle, lists: ReferenceLists): Promise<void> {
  if (lists.starSystems) await mirror(db, 'uex_star_system', STAR_SYSTEM_COLUMNS, lists.starSystems, starSystemRow);
  if (lists.terminals) await mirror(db, 'uex_terminal', TERMINAL_COLUMNS, lists.terminals, terminalRow);
  if (lists.commodities) await mirror(db, 'uex_commodity', COMMODITY_COLUMNS, lists.commodities, commodityRow);
  if (lists.vehicles) await mirror(db, 'uex_vehicle', VEHICLE_COLUMNS, lists.vehicles, vehicleRow);
}

/** Writes ships without pruning, for a ship list known to be incomplete. */
export async function upsertVehicles(db: DbHandle, vehicles: Vehicle[]): Promise<void> {
  await upsertRows(db, 'uex_vehicle', VEHICLE_COLUMNS, ['id'], vehicles.map(vehicleRow));
}

function starSystemOf(r: Row): StarSystem {
  return {
    id: rowNum(r.id),
    name: rowText(r.name),
    code: rowText(r.code),
    isAvailableLive: rowFlag(r.is_available_live),
  };
}

function terminalOf(r: Row): Terminal {
  return {
    id: rowNum(r.id),
    starSystemId: rowNum(r.star_system_id),
    planetId: rowNum(r.planet_id),
    orbitId: rowNum(r.orbit_id),
    name: rowText(r.name),
    nickname: rowText(r.nickname),
    displayname: rowText(r.displayname),
    code: rowText(r.code),
    starSystemName: rowTextOrNull(r.star_system_name),
    planetName: rowTextOrNull(r.planet_name),
    orbitName: rowTextOrNull(r.orbit_name),
    moonName: rowTextOrNull(r.moon_name),
    spaceStationName: rowTextOrNull(r.space_station_name),
    outpostName: rowTextOrNull(r.outpost_name),
    cityName: rowTextOrNull(r.city_name),
    hasFreightElevator: rowFlag(r.has_freight_elevator),
    hasLoadingDock: rowFlag(r.has_loading_dock),
    isAutoLoad: rowFlag(r.is_auto_load),
    isAvailableLive: rowFlag(r.is_available_live),
  };
}

function commodityOf(r: Row): Commodity {
  return {
    id: rowNum(r.id),
    name: rowText(r.name),
    code: rowText(r.code),
    isIllegal: rowFlag(r.is_illegal),
    isBuyable: rowFlag(r.is_buyable),
    isSellable: rowFlag(r.is_sellable),
    isAvailableLive: rowFlag(r.is_available_live),
  };
}

function vehicleOf(r: Row): Vehicle {
  return { id: rowNum(r.id), name: rowText(r.name), nameFull: rowText(r.name_full), scu: rowNum(r.scu) };
}

export async function loadReference(db: DbHandle): Promise<Reference> {
  // Sent together: each waits on the shell's statement queue, not on the page.
  const [systems, terminals, commodities, vehicles] = await Promise.all([
    db.select('SELECT * FROM uex_star_system ORDER BY id'),
    db.select('SELECT * FROM uex_terminal ORDER BY id'),
    db.select('SELECT * FROM uex_commodity ORDER BY id'),
    db.select('SELECT * FROM uex_vehicle ORDER BY id'),
  ]);
  return {
    starSystems: systems.map(starSystemOf),
    terminals: new Map(terminals.map((r) => [rowNum(r.id), terminalOf(r)] as const)),
    commodities: new Map(commodities.map((r) => [rowNum(r.id), commodityOf(r)] as const)),
    vehicles: vehicles.map(vehicleOf),
  };
}

function priceRow(p: ServicePrice, syncedAt: number): SqlValue[] {
  return [
    p.terminalId,
    p.commodityId,
    ...STAT_COLUMNS.map(([, field]) => p.buy[field]),
    ...STAT_COLUMNS.map(([, field]) => p.sell[field]),
    p.scuBuy,
    p.scuSell,
    p.scuBuyMax,
    p.scuSellMax,
    p.dateModified,
    syncedAt,
  ];
}

/**
 * Stores one batch of a price pass. Rows of the batch's terminals that this
 * pass did not write are deleted, so each terminal mirrors its latest answer.
 */
export async function writePrices(
  db: DbHandle,
  terminalIds: number[],
  prices: ServicePrice[],
  syncedAt: number,
): Promise<void> {
  await upsertRows(
    db,
    'uex_price',
    PRICE_COLUMNS,
    ['terminal_id', 'commodity_id'],
    prices.map((p) => priceRow(p, syncedAt)),
  );
  for (const ids of chunks(terminalIds)) {
    await db.execute(
      `DELETE FROM uex_price WHERE synced_at < ? AND terminal_id IN (${ids.map(() => '?').join(', ')})`,
      [syncedAt, ...ids],
    );
  }
}

// The price load reads every row of the table on every route lookup, so each
// column is read by its own name: one fixed property per site keeps the row
// access cheap, where a loop over column names turns every read into a lookup
// by a changing key.
function buyStatsOf(r: Row): PriceStats {
  return {
    last: rowNum(r.buy_last),
    minWeek: rowNum(r.buy_min_week),
    maxWeek: rowNum(r.buy_max_week),
    avgWeek: rowNum(r.buy_avg_week),
    minMonth: rowNum(r.buy_min_month),
    maxMonth: rowNum(r.buy_max_month),
    avgMonth: rowNum(r.buy_avg_month),
    min: rowNum(r.buy_min),
    max: rowNum(r.buy_max),
    avg: rowNum(r.buy_avg),
  };
}

function sellStatsOf(r: Row): PriceStats {
  return {
    last: rowNum(r.sell_last),
    minWeek: rowNum(r.sell_min_week),
    maxWeek: rowNum(r.sell_max_week),
    avgWeek: rowNum(r.sell_avg_week),
    minMonth: rowNum(r.sell_min_month),
    maxMonth: rowNum(r.sell_max_month),
    avgMonth: rowNum(r.sell_avg_month),
    min: rowNum(r.sell_min),
    max: rowNum(r.sell_max),
    avg: rowNum(r.sell_avg),
  };
}

export async function loadLivePrices(db: DbHandle): Promise<ServicePrice[]> {
  const rows = await db.select(
    'SELECT p.* FROM uex_price p WHERE NOT EXISTS (SELECT 1 FROM uex_terminal t WHERE t.id = p.terminal_id AND t.is_available_live = 0) ORDER BY p.terminal_id, p.commodity_id',
  );
  const prices = new Array<ServicePrice>(rows.length);
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i];
    prices[i] = {
      terminalId: rowNum(r.terminal_id),
      commodityId: rowNum(r.commodity_id),
      buy: buyStatsOf(r),
      sell: sellStatsOf(r),
      scuBuy: rowNum(r.scu_buy),
      scuSell: rowNum(r.scu_sell),
      scuBuyMax: rowNum(r.scu_buy_max),
      scuSellMax: rowNum(r.scu_sell_max),
      dateModified: rowNum(r.date_modified),
    };
  }
  return prices;
}

export async function writeDistances(db: DbHandle, entries: DistanceEntry[]): Promise<void> {
  const rows = entries
    .filter((e) => e.a !== e.b)
    .map((e): SqlValue[] => [Math.min(e.a, e.b), Math.max(e.a, e.b), e.gm]);
  await upsertRows(
    db,
    'uex_distance',
    ['terminal_a_id', 'terminal_b_id', 'distance_gm'],
    ['terminal_a_id', 'terminal_b_id'],
    rows,
  );
}

/**
 * The known distances, the same as a fresh read. The table is read again only
 * after a write to it; each caller gets a map of its own to extend.
 */
export async function loadDistances(db: DbHandle): Promise<DistanceMap> {
  const kept = await keptRead(db, 'distances', ['uex_distance'], async (d) => {
    const rows = await d.select('SELECT terminal_a_id, terminal_b_id, distance_gm FROM uex_distance');
    const map: DistanceMap = new Map();
    for (const r of rows) {
      map.set(
        distanceKey(rowNum(r.terminal_a_id), rowNum(r.terminal_b_id)),
        r.distance_gm === null ? null : rowNum(r.distance_gm),
      );
    }
    return map;
  });
  return new Map(kept);
}

export async function getMeta(db: DbHandle, key: string): Promise<string | null> {
  const rows = await db.select<{ value: string | null }>('SELECT value FROM uex_meta WHERE key = ?', [key]);
  return rows.length > 0 ? (rows[0].value ?? null) : null;
}

export async function setMeta(db: DbHandle, key: string, value: string): Promise<void> {
  await db.execute(
    'INSERT INTO uex_meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value',
    [key, value],
  );
}
