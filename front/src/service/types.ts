// Records of the price service as the rest of the page sees them, and the
// client's operations. Money is UEC per SCU, stock is SCU, times are Unix seconds.
import type { DbHandle } from '../data';
import type { Logger } from '../log';

export interface StarSystem {
  id: number;
  name: string;
  code: string;
  isAvailableLive: boolean;
}

export interface Terminal {
  id: number;
  starSystemId: number;
  planetId: number;
  orbitId: number;
  name: string;
  nickname: string;
  displayname: string;
  code: string;
  starSystemName: string | null;
  planetName: string | null;
  orbitName: string | null;
  moonName: string | null;
  spaceStationName: string | null;
  outpostName: string | null;
  cityName: string | null;
  hasFreightElevator: boolean;
  hasLoadingDock: boolean;
  isAutoLoad: boolean;
  isAvailableLive: boolean;
}

export interface Commodity {
  id: number;
  name: string;
  code: string;
  isIllegal: boolean;
  isBuyable: boolean;
  isSellable: boolean;
  isAvailableLive: boolean;
}

export interface Vehicle {
  id: number;
  name: string;
  nameFull: string;
  /** Hold capacity in SCU. */
  scu: number;
}

/** One side of a service price; 0 means the service has no figure. */
export interface PriceStats {
  last: number;
  minWeek: number;
  maxWeek: number;
  avgWeek: number;
  minMonth: number;
  maxMonth: number;
  avgMonth: number;
  min: number;
  max: number;
  avg: number;
}

export interface ServicePrice {
  terminalId: number;
  commodityId: number;
  /** What the player pays when buying at this terminal. */
  buy: PriceStats;
  /** What the player gets when selling at this terminal. */
  sell: PriceStats;
  scuBuy: number;
  scuSell: number;
  scuBuyMax: number;
  scuSellMax: number;
  /** Unix seconds; 0 = no date. */
  dateModified: number;
}

/** One destination of an origin's routes answer, in gigametres. */
export interface RouteDistance {
  destId: number;
  gm: number | null;
}

export interface UexClient {
  starSystems(): Promise<StarSystem[]>;
  terminals(starSystemId: number): Promise<Terminal[]>;
  commodities(): Promise<Commodity[]>;
  /** Company ids of the vehicle manufacturers. */
  vehicleManufacturers(): Promise<number[]>;
  vehicles(companyId: number): Promise<Vehicle[]>;
  /** 1 to 10 terminal ids per call. */
  prices(terminalIds: number[]): Promise<ServicePrice[]>;
  distancesFrom(originId: number): Promise<RouteDistance[]>;
  distance(a: number, b: number): Promise<number | null>;
}

/** The cached catalogue. */
export interface Reference {
  starSystems: StarSystem[];
  terminals: Map<number, Terminal>;
  commodities: Map<number, Commodity>;
  vehicles: Vehicle[];
}

/** Distances keyed "{smaller id}:{larger id}"; null = the service has none. */
export type DistanceMap = Map<string, number | null>;

/** One stored distance, either direction. */
export interface DistanceEntry {
  a: number;
  b: number;
  gm: number | null;
}

export interface Progress {
  done: number;
  total: number;
}

export type ProgressCallback = (progress: Progress) => void;

export interface PriceSyncResult {
  batches: number;
  failed: number;
  unfetched: number;
  /** The service answered 429 and asked to wait this many seconds. */
  retryAfterSec?: number;
}

/** Origin terminal id → its missing pairs [a, b], in the order to ask them. */
export type DistancePlan = Map<number, Array<[number, number]>>;

/** What every synchronisation pass works with. */
export interface SyncContext {
  db: DbHandle;
  uex: UexClient;
  log: Logger;
  /** Current Unix seconds, whole. */
  now: () => number;
}
