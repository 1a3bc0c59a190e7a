// Small builders for the view-model tests: reference records, market rows,
// journal runs and an evaluation context, each with only what a case changes.
import type { Commodity, PriceStats, Reference, ServicePrice, StarSystem, Terminal, Vehicle } from '../../service';
import * as records from '../../service/testing/records';
import {
  buildPriceIndex,
  type EvaluationContext,
  type MarketCell,
  type MarketIndex,
  type Observation,
  type Run,
  type RunEvent,
  type RunEventType,
  type RunWithEvents,
} from '..';

/** A terminal of the system 1 without a nickname, so that its name is what shows. */
export function terminal(id: number, p: Partial<Terminal> = {}): Terminal {
  return records.terminal(id, { starSystemId: 1, nickname: '', displayname: '', starSystemName: null, ...p });
}

export function commodity(id: number, name: string, code: string): Commodity {
  return records.commodity(id, { name, code });
}

export function reference(p: {
  terminals?: Terminal[];
  commodities?: Commodity[];
  starSystems?: StarSystem[];
  vehicles?: Vehicle[];
}): Reference {
  return {
    starSystems: p.starSystems ?? [{ id: 1, name: 'Stanton', code: 'ST', isAvailableLive: true }],
    terminals: new Map((p.terminals ?? []).map((t) => [t.id, t])),
    commodities: new Map((p.commodities ?? []).map((c) => [c.id, c])),
    vehicles: p.vehicles ?? [],
  };
}

export const priceStats = records.priceStats;

/** A week's figures for one side: average, low and high. */
export function week(avg: number, low = avg, high = avg, allTime: Partial<PriceStats> = {}): PriceStats {
  return priceStats({ avgWeek: avg, minWeek: low, maxWeek: high, ...allTime });
}

export function servicePrice(
  terminalId: number,
  commodityId: number,
  p: Partial<Omit<ServicePrice, 'terminalId' | 'commodityId'>> = {},
): ServicePrice {
  return records.price(terminalId, commodityId, { buy: priceStats(), sell: priceStats(), ...p });
}

let noteId = 0;
export function note(p: Omit<Observation, 'id' | 'scu'> & { scu?: number | null }): Observation {
  noteId += 1;
  return { id: noteId, scu: null, ...p };
}

export function market(prices: ServicePrice[], notes: Observation[] = []): MarketIndex {
  return buildPriceIndex(prices, notes, new Map(), [], []);
}

export function cell(price: number, p: Partial<MarketCell> = {}): MarketCell {
  return {
    price,
    low: price,
    high: price,
    source: 'own',
    temp: 'hot',
    ageSec: 0,
    ageKnown: true,
    ownLast: null,
    uexRange: null,
    scu: null,
    scuOrigin: null,
    stock: null,
    prev: null,
    ...p,
  };
}

export function context(
  now: number,
  p: Partial<EvaluationContext> = {},
  s: Partial<EvaluationContext['settings']> = {},
): EvaluationContext {
  return {
    now,
    thresholds: { hotMin: 60, warmMin: 180, coolingMin: 240 },
    serverChangedAt: null,
    refillFullMin: 75,
    settings: {
      starSystemId: null,
      budget: null,
      quantumSpeedKkms: 200,
      overheadMin: 12,
      overheadEmptyMin: 5,
      topN: 5,
      sort: 'uecPerHour',
      ...s,
    },
    freeScu: 100,
    terminals: new Map(),
    distances: new Map(),
    ownMedian: new Map(),
    ...p,
  };
}

type EventSpec = [number, 'depart' | 'arrive'] | [number, 'buy' | 'sell', number | null, number, number, number];

/** Events as [ts, type] or [ts, type, terminal, commodity, scu, price], ids in order. */
export function runWith(run: Partial<Run> & { id: number }, specs: EventSpec[]): RunWithEvents {
  const full: Run = {
    vehicleId: null,
    scuCapacity: 0,
    startedAt: specs[0]?.[0] ?? 0,
    endedAt: null,
    status: 'active',
    ...run,
  };
  const events: RunEvent[] = specs.map((spec, i) => {
    const [ts, type] = spec as [number, RunEventType];
    const trade = spec.length === 6;
    return {
      id: full.id * 100 + i + 1,
      runId: full.id,
      ts,
      type,
      terminalId: trade ? spec[2] : null,
      commodityId: trade ? spec[3] : null,
      scu: trade ? spec[4] : null,
      price: trade ? spec[5] : null,
    };
  });
  return { run: full, events };
}
