// The market model: the player's own price notes beside the price service's rows,
// and for every (terminal, commodity, side) the one figure to believe.
// Everything here is pure; the reads that feed it live in data/market_sql.ts and
// model/io/price_index.ts puts them together.
import {
  cellKey,
  pairKey,
  type Observation,
  type PreviousPrice,
  type Side,
  type StockNote,
  type StockSample,
} from '../data';
import type { PriceStats, ServicePrice } from '../service';

export type { NewObservation, Observation, PreviousPrice, Side, StockNote, StockSample } from '../data';
export type { PriceStats, ServicePrice } from '../service';

export interface StockStats {
  maxScu: number | null;
  ratePerMin: number | null;
}

export type RateSource = 'learned' | 'default' | 'none';

export interface StockEstimate {
  scu: number;
  baseScu: number;
  baseAgeSec: number;
  ratePerMin: number;
  rateSource: RateSource;
  maxScu: number | null;
}

export interface MarketIndex {
  uex: Map<string, ServicePrice>;
  own: Map<string, Observation>;
  ownScu: Map<string, { ts: number; scu: number }>;
  ownPrev: Map<string, { ts: number; price: number }>;
  byTerminal: Map<number, Set<number>>;
  byCommodity: Map<number, Set<number>>;
  stock: Map<string, StockStats>;
}

export type Temperature = 'hot' | 'warm' | 'cooling' | 'cold';

export interface Thresholds {
  hotMin: number;
  warmMin: number;
  coolingMin: number;
}

/** What resolving a cell reads; the route and store contexts carry these fields. */
export interface ResolveContext {
  now: number;
  thresholds: Thresholds;
  serverChangedAt: number | null;
  refillFullMin: number | null;
}

/**
 * Whether the cell has a price range to reckon a worst case against: the
 * service gives bounds of 0 where it knows none, and a worst case against a
 * price of 0 is no worst case at all.
 */
export function hasPriceBounds(cell: MarketCell): boolean {
  return cell.low > 0 && cell.high >= cell.low;
}

export interface MarketCell {
  price: number;
  low: number;
  high: number;
  source: 'own' | 'uex';
  temp: Temperature | null;
  ageSec: number;
  ageKnown: boolean;
  ownLast: { price: number; ageSec: number } | null;
  uexRange: { low: number; high: number } | null;
  scu: number | null;
  scuOrigin: 'own' | 'uex' | null;
  stock: StockEstimate | null;
  prev: { price: number; ageSec: number } | null;
}

/** A full refill takes this long when the player has not set one. */
const DEFAULT_REFILL_FULL_MIN = 75;

/** Stock rises closer together than this are noise from reading the screen twice. */
const MIN_RATE_GAP_SEC = 120;

export function emptyMarketIndex(): MarketIndex {
  return {
    uex: new Map(),
    own: new Map(),
    ownScu: new Map(),
    ownPrev: new Map(),
    byTerminal: new Map(),
    byCommodity: new Map(),
    stock: new Map(),
  };
}

function isNewer(a: Observation, b: Observation): boolean {
  return a.ts > b.ts || (a.ts === b.ts && a.id > b.id);
}

function register(index: MarketIndex, terminalId: number, commodityId: number): void {
  let commodities = index.byTerminal.get(terminalId);
  if (!commodities) index.byTerminal.set(terminalId, (commodities = new Set()));
  commodities.add(commodityId);
  let terminals = index.byCommodity.get(commodityId);
  if (!terminals) index.byCommodity.set(commodityId, (terminals = new Set()));
  terminals.add(terminalId);
}

export function buildPriceIndex(
  servicePrices: readonly ServicePrice[],
  ownNotes: readonly Observation[],
  stockStatsMap: Map<string, StockStats>,
  stockNotes: readonly StockNote[],
  previousPrices: readonly PreviousPrice[],
): MarketIndex {
  const index = emptyMarketIndex();
  for (const p of servicePrices) {
    index.uex.set(pairKey(p.terminalId, p.commodityId), p);
    register(index, p.terminalId, p.commodityId);
  }
  for (const o of ownNotes) {
    const key = cellKey(o.terminalId, o.commodityId, o.side);
    const held = index.own.get(key);
    if (!held || isNewer(o, held)) index.own.set(key, o);
    register(index, o.terminalId, o.commodityId);
  }
  for (const n of stockNotes) {
    const key = cellKey(n.terminalId, n.commodityId, n.side);
    const held = index.ownScu.get(key);
    if (!held || n.ts > held.ts) index.ownScu.set(key, { ts: n.ts, scu: n.scu });
  }
  for (const p of previousPrices) {
    const key = cellKey(p.terminalId, p.commodityId, p.side);
    const held = index.ownPrev.get(key);
    if (!held || p.ts > held.ts) index.ownPrev.set(key, { ts: p.ts, price: p.price });
  }
  index.stock = stockStatsMap;
  return index;
}

/**
 * Learned facts per cell from its stock series, handed over grouped by cell and in
 * (ts, id) order within a cell. Only rises count towards the refill rate: a fall is
 * the player's own purchase or someone else's, never the terminal refilling.
 */
export function learnStockStats(samples: readonly StockSample[]): Map<string, StockStats> {
  const out = new Map<string, StockStats>();
  let key = '';
  let stats: StockStats | null = null;
  let prev: StockSample | null = null;
  for (const s of samples) {
    const k = cellKey(s.terminalId, s.commodityId, s.side);
    if (k !== key || !stats) {
      key = k;
      stats = out.get(k) ?? { maxScu: null, ratePerMin: null };
      out.set(k, stats);
      prev = null;
    }
    if (s.scu !== null && (stats.maxScu === null || s.scu > stats.maxScu)) stats.maxScu = s.scu;
    if (prev && prev.scu !== null && s.scu !== null) {
      const dt = s.ts - prev.ts;
      const dScu = s.scu - prev.scu;
      if (dt >= MIN_RATE_GAP_SEC && dScu > 0) {
        const rate = dScu / (dt / 60);
        if (stats.ratePerMin === null || rate > stats.ratePerMin) stats.ratePerMin = rate;
      }
    }
    prev = s;
  }
  return out;
}

export interface StockEstimateInput {
  baseScu: number;
  baseTs: number;
  now: number;
  maxScu: number | null;
  learnedRatePerMin: number | null;
  refillFullMin: number | null;
}

export function estimateStock(input: StockEstimateInput): StockEstimate {
  const ageSec = Math.max(0, input.now - input.baseTs);
  const cap = input.maxScu === null ? null : Math.max(input.maxScu, input.baseScu);
  let rate = 0;
  let rateSource: RateSource = 'none';
  if (input.learnedRatePerMin !== null) {
    rate = input.learnedRatePerMin;
    rateSource = 'learned';
  } else if (cap !== null && input.refillFullMin !== null && input.refillFullMin > 0) {
    rate = cap / input.refillFullMin;
    rateSource = 'default';
  }
  const raw = input.baseScu + (ageSec / 60) * rate;
  const scu = cap === null ? Math.floor(raw) : Math.floor(Math.min(cap, raw));
  return { scu, baseScu: input.baseScu, baseAgeSec: ageSec, ratePerMin: rate, rateSource, maxScu: cap };
}

export function priceTemperature(
  ts: number,
  now: number,
  thresholds: Thresholds,
  serverChangedAt: number | null,
): Temperature {
  if (serverChangedAt !== null && ts < serverChangedAt) return 'cold';
  const age = Math.max(0, now - ts);
  if (age < thresholds.hotMin * 60) return 'hot';
  if (age < thresholds.warmMin * 60) return 'warm';
  if (age <= thresholds.coolingMin * 60) return 'cooling';
  return 'cold';
}

/** The service's figure for one side: the weekly average first, the last price as the final fallback. */
export function servicePriceOf(stats: PriceStats): { price: number; low: number; high: number } | null {
  if (stats.avgWeek > 0) return { price: stats.avgWeek, low: stats.minWeek, high: stats.maxWeek };
  if (stats.avgMonth > 0) return { price: stats.avgMonth, low: stats.minMonth, high: stats.maxMonth };
  if (stats.avg > 0) return { price: stats.avg, low: stats.min, high: stats.max };
  if (stats.last > 0) return { price: stats.last, low: stats.last, high: stats.last };
  return null;
}

interface StockFields {
  scu: number | null;
  scuOrigin: 'own' | 'uex' | null;
  stock: StockEstimate | null;
}

function stockOf(
  index: MarketIndex,
  key: string,
  row: ServicePrice | undefined,
  side: Side,
  ctx: ResolveContext,
): StockFields {
  const note = index.ownScu.get(key);
  if (note && priceTemperature(note.ts, ctx.now, ctx.thresholds, ctx.serverChangedAt) !== 'cold') {
    if (side === 'sell') return { scu: note.scu, scuOrigin: 'own', stock: null };
    const learned = index.stock.get(key);
    const m = Math.max(learned?.maxScu ?? 0, row?.scuBuyMax ?? 0);
    const estimate = estimateStock({
      baseScu: note.scu,
      baseTs: note.ts,
      now: ctx.now,
      maxScu: m > 0 ? m : null,
      learnedRatePerMin: learned?.ratePerMin ?? null,
      refillFullMin: ctx.refillFullMin ?? DEFAULT_REFILL_FULL_MIN,
    });
    return { scu: estimate.scu, scuOrigin: 'own', stock: estimate };
  }
  const figure = row ? (side === 'buy' ? row.scuBuy : row.scuSell) : 0;
  return figure > 0 ? { scu: figure, scuOrigin: 'uex', stock: null } : { scu: null, scuOrigin: null, stock: null };
}

export function resolveCell(
  index: MarketIndex,
  terminalId: number,
  commodityId: number,
  side: Side,
  ctx: ResolveContext,
): MarketCell | null {
  const key = cellKey(terminalId, commodityId, side);
  const row = index.uex.get(pairKey(terminalId, commodityId));
  const service = row ? servicePriceOf(side === 'buy' ? row.buy : row.sell) : null;
  const note = index.own.get(key);

  const serviceCell = (ownLast: MarketCell['ownLast']): MarketCell | null => {
    if (!row || !service) return null;
    return {
      price: service.price,
      low: service.low,
      high: service.high,
      source: 'uex',
      temp: null,
      ageSec: Math.max(0, ctx.now - row.dateModified),
      ageKnown: row.dateModified !== 0,
      ownLast,
      uexRange: null,
      ...stockOf(index, key, row, side, ctx),
      prev: null,
    };
  };

  if (!note) return serviceCell(null);

  const temp = priceTemperature(note.ts, ctx.now, ctx.thresholds, ctx.serverChangedAt);
  const age = Math.max(0, ctx.now - note.ts);
  if (temp === 'cold') {
    const fallback = serviceCell({ price: note.price, ageSec: age });
    if (fallback) return fallback;
  }
  let prev: MarketCell['prev'] = null;
  if (temp !== 'cold') {
    const p = index.ownPrev.get(key);
    if (p && !(ctx.serverChangedAt !== null && p.ts < ctx.serverChangedAt)) {
      prev = { price: p.price, ageSec: Math.max(0, ctx.now - p.ts) };
    }
  }
  return {
    price: note.price,
    low: note.price,
    high: note.price,
    source: 'own',
    temp,
    ageSec: age,
    ageKnown: true,
    ownLast: null,
    uexRange: temp === 'cooling' && service ? { low: service.low, high: service.high } : null,
    ...stockOf(index, key, row, side, ctx),
    prev,
  };
}
