// The record builders of every test of the page: the price service's records
// whole, each with only the fields a test cares about given. The model's tests
// build on them with defaults of their own (model/testing/model_fixtures.ts).
import type { Commodity, PriceStats, ServicePrice, StarSystem, Terminal, Vehicle } from '..';

/** One side's figures, all zero but those given. */
export function priceStats(over: Partial<PriceStats> = {}): PriceStats {
  return {
    last: 0,
    minWeek: 0,
    maxWeek: 0,
    avgWeek: 0,
    minMonth: 0,
    maxMonth: 0,
    avgMonth: 0,
    min: 0,
    max: 0,
    avg: 0,
    ...over,
  };
}

export function stats(last = 0): PriceStats {
  return priceStats({ last });
}

export function starSystem(id: number, over: Partial<StarSystem> = {}): StarSystem {
  return { id, name: `System ${id}`, code: `S${id}`, isAvailableLive: true, ...over };
}

export function terminal(id: number, over: Partial<Terminal> = {}): Terminal {
  return {
    id,
    starSystemId: 68,
    planetId: 0,
    orbitId: 0,
    name: `Terminal ${id}`,
    nickname: `T${id}`,
    displayname: `T ${id}`,
    code: `T${id}`,
    starSystemName: 'Stanton',
    planetName: null,
    orbitName: null,
    moonName: null,
    spaceStationName: null,
    outpostName: null,
    cityName: null,
    hasFreightElevator: false,
    hasLoadingDock: false,
    isAutoLoad: false,
    isAvailableLive: true,
    ...over,
  };
}

export function commodity(id: number, over: Partial<Commodity> = {}): Commodity {
  return {
    id,
    name: `Commodity ${id}`,
    code: `C${id}`,
    isIllegal: false,
    isBuyable: true,
    isSellable: true,
    isAvailableLive: true,
    ...over,
  };
}

export function vehicle(id: number, over: Partial<Vehicle> = {}): Vehicle {
  return { id, name: `Ship ${id}`, nameFull: `Maker Ship ${id}`, scu: 10 * id, ...over };
}

export function price(terminalId: number, commodityId: number, over: Partial<ServicePrice> = {}): ServicePrice {
  return {
    terminalId,
    commodityId,
    buy: stats(100),
    sell: stats(120),
    scuBuy: 0,
    scuSell: 0,
    scuBuyMax: 0,
    scuSellMax: 0,
    dateModified: 0,
    ...over,
  };
}
