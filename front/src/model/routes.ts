// Route economics: one suggested trade per (commodity, origin, destination),
// its quantity, profit and flight time, and the ranking of the options.
import type { DistanceMap, Progress, Terminal } from '../service';
import { distanceKey, routeKey } from '../data';
import { hasPriceBounds, resolveCell, type MarketCell, type MarketIndex, type ResolveContext } from './market';

export type SortKey = 'uecPerHour' | 'roi';
export type TimeSource = 'own' | 'estimate';

export interface RouteSettings {
  starSystemId: number | null;
  budget: number | null;
  quantumSpeedKkms: number;
  overheadMin: number;
  overheadEmptyMin: number;
  /** Infinity = every option. */
  topN: number;
  sort: SortKey;
}

export interface EvaluationContext extends ResolveContext {
  settings: RouteSettings;
  /** Infinity when no hold size limits the quantity. */
  freeScu: number;
  terminals: Map<number, Terminal>;
  distances: DistanceMap;
  ownMedian: Map<string, number>;
}

export interface RouteOption {
  commodityId: number;
  originId: number;
  destId: number;
  buy: MarketCell;
  sell: MarketCell;
  qty: number;
  profit: number;
  roi: number;
  /** Null where either end has no price bounds. */
  worstProfit: number | null;
  distanceGm: number | null;
  emptyLegSec: number;
  timeSec: number | null;
  timeSource: TimeSource | null;
  uecPerHour: number | null;
}

export interface EvaluationTrace {
  considered: number;
  kept: number;
  dropped: {
    unknownTerminal: number;
    systemFilter: number;
    nonPositiveProfit: number;
    zeroQty: number;
  };
}

export interface Evaluated {
  options: RouteOption[];
  trace: EvaluationTrace;
}

export interface LookupRequest {
  kind: 'from' | 'to';
  terminalId: number;
  commodityId: number | null;
  price: number | null;
}

export type DistanceMode = 'cached' | 'fetch';

export interface SuggestOptions {
  distances?: DistanceMode;
  onProgress?: (progress: Progress) => void;
}

export interface SuggestionResult {
  options: RouteOption[];
  missing: number;
}

export interface LookupHooks {
  suggest(options: SuggestOptions): Promise<SuggestionResult>;
  withUex<T>(job: () => Promise<T>): Promise<T>;
  isNewest(): boolean;
  canRun(): boolean;
  distancesChanged?: () => void;
  show: {
    answer(options: RouteOption[], preliminary: boolean): void;
    progress(progress: Progress): void;
    failed(error: unknown): void;
    refineFailed(error: unknown): void;
  };
}

/** A distance the price service should be asked for, and the terminal to ask it from. */
export interface PlannedPair {
  from: number;
  pair: [number, number];
}

/** Terminal to ask from → distanceKey → pair. */
export type DistancePlan = Map<number, Map<string, [number, number]>>;

/** Options planned for distance fetching per lookup; bounds the requests one lookup can cause. */
const PLANNED_OPTIONS = 20;

export function newTrace(): EvaluationTrace {
  return {
    considered: 0,
    kept: 0,
    dropped: { unknownTerminal: 0, systemFilter: 0, nonPositiveProfit: 0, zeroQty: 0 },
  };
}

export function tradeQuantity(input: {
  freeScu: number;
  stockScu: number | null;
  budget: number | null;
  buyPrice: number;
}): number {
  let limit = input.freeScu;
  if (input.stockScu !== null) limit = Math.min(limit, input.stockScu);
  if (input.budget !== null && input.buyPrice > 0) limit = Math.min(limit, input.budget / input.buyPrice);
  return Math.max(0, Math.floor(limit));
}

/**
 * Seconds of one leg, or null when the speed cannot give a time: a speed of 0,
 * a negative one or a non-number can only come from a hand-edited database, and
 * an Infinity or NaN here would poison the ranking.
 */
export function legSeconds(distanceGm: number, quantumSpeedKkms: number, overheadMin: number): number | null {
  if (!(Number.isFinite(quantumSpeedKkms) && quantumSpeedKkms > 0)) return null;
  const seconds = overheadMin * 60 + (distanceGm * 1000) / quantumSpeedKkms;
  return Number.isFinite(seconds) ? seconds : null;
}

function distanceOf(distances: DistanceMap, a: number, b: number): number | null {
  return distances.get(distanceKey(a, b)) ?? null;
}

export function flightTime(
  ctx: EvaluationContext,
  originId: number,
  destId: number,
  emptyFrom: number | null,
  distanceGm: number | null,
): { emptyLegSec: number; timeSec: number | null; timeSource: TimeSource | null } {
  const { quantumSpeedKkms, overheadMin, overheadEmptyMin } = ctx.settings;
  let loaded: number | null = null;
  let source: TimeSource | null = null;
  const median = ctx.ownMedian.get(routeKey(originId, destId));
  if (median !== undefined && median > 0) {
    loaded = median;
    source = 'own';
  } else if (distanceGm !== null) {
    loaded = legSeconds(distanceGm, quantumSpeedKkms, overheadMin);
    source = loaded === null ? null : 'estimate';
  }
  let emptyLegSec = 0;
  let emptyKnown = true;
  if (emptyFrom !== null && emptyFrom !== originId) {
    const gm = distanceOf(ctx.distances, emptyFrom, originId);
    const leg = gm === null ? null : legSeconds(gm, quantumSpeedKkms, overheadEmptyMin);
    if (leg === null) emptyKnown = false;
    else emptyLegSec = leg;
  }
  if (loaded === null || !emptyKnown) return { emptyLegSec, timeSec: null, timeSource: null };
  return { emptyLegSec, timeSec: emptyLegSec + loaded, timeSource: source };
}

export function evaluateOption(
  trace: EvaluationTrace,
  ctx: EvaluationContext,
  emptyFrom: number | null,
  commodityId: number,
  originId: number,
  buyCell: MarketCell,
  destId: number,
  sellCell: MarketCell,
): RouteOption | null {
  trace.considered += 1;
  const origin = ctx.terminals.get(originId);
  const dest = ctx.terminals.get(destId);
  if (!origin || !dest) {
    trace.dropped.unknownTerminal += 1;
    return null;
  }
  const system = ctx.settings.starSystemId;
  if (system !== null && (origin.starSystemId !== system || dest.starSystemId !== system)) {
    trace.dropped.systemFilter += 1;
    return null;
  }
  if (sellCell.price <= buyCell.price) {
    trace.dropped.nonPositiveProfit += 1;
    return null;
  }
  const qty = tradeQuantity({
    freeScu: ctx.freeScu,
    stockScu: buyCell.scu,
    budget: ctx.settings.budget,
    buyPrice: buyCell.price,
  });
  if (qty === 0) {
    trace.dropped.zeroQty += 1;
    return null;
  }
  const margin = sellCell.price - buyCell.price;
  const profit = qty * margin;
  const distanceGm = distanceOf(ctx.distances, originId, destId);
  const time = flightTime(ctx, originId, destId, emptyFrom, distanceGm);
  return {
    commodityId,
    originId,
    destId,
    buy: buyCell,
    sell: sellCell,
    qty,
    profit,
    roi: margin / buyCell.price,
    worstProfit: hasPriceBounds(buyCell) && hasPriceBounds(sellCell) ? qty * (sellCell.low - buyCell.high) : null,
    distanceGm,
    emptyLegSec: time.emptyLegSec,
    timeSec: time.timeSec,
    timeSource: time.timeSource,
    uecPerHour: time.timeSec !== null && time.timeSec > 0 ? (profit * 3600) / time.timeSec : null,
  };
}

export function hasKnownStock(option: RouteOption): boolean {
  return option.buy.scu !== null;
}

/** Higher first; a missing figure after every present one. */
function byFigure(a: number | null, b: number | null): number {
  if (a === null || b === null) return a === null ? (b === null ? 0 : 1) : -1;
  return b - a;
}

function byIds(a: RouteOption, b: RouteOption): number {
  return a.originId - b.originId || a.destId - b.destId || a.commodityId - b.commodityId;
}

function byStock(a: RouteOption, b: RouteOption): number {
  return Number(hasKnownStock(b)) - Number(hasKnownStock(a));
}

export function optionOrder(sort: SortKey): (a: RouteOption, b: RouteOption) => number {
  if (sort === 'roi') {
    return (a, b) => byStock(a, b) || b.roi - a.roi || byFigure(a.uecPerHour, b.uecPerHour) || byIds(a, b);
  }
  return (a, b) => byStock(a, b) || byFigure(a.uecPerHour, b.uecPerHour) || b.roi - a.roi || byIds(a, b);
}

function rankAndCut(options: RouteOption[], trace: EvaluationTrace, ctx: EvaluationContext): Evaluated {
  trace.kept = options.length;
  options.sort(optionOrder(ctx.settings.sort));
  const topN = ctx.settings.topN;
  return { options: Number.isFinite(topN) ? options.slice(0, Math.max(0, topN)) : options, trace };
}

function buyCellOf(index: MarketIndex, terminalId: number, commodityId: number, ctx: EvaluationContext) {
  const cell = resolveCell(index, terminalId, commodityId, 'buy', ctx);
  return cell && cell.price > 0 ? cell : null;
}

export function optionsFrom(
  index: MarketIndex,
  origins: readonly number[],
  emptyFrom: number | null,
  ctx: EvaluationContext,
  commodityId: number | null = null,
): Evaluated {
  const trace = newTrace();
  const kept: RouteOption[] = [];
  // Sell cells are shared by every origin of a lookup; resolve each once.
  const sellCells = new Map<string, MarketCell | null>();
  for (const origin of new Set(origins)) {
    const commodities = commodityId !== null ? [commodityId] : (index.byTerminal.get(origin) ?? []);
    for (const commodity of commodities) {
      const buy = buyCellOf(index, origin, commodity, ctx);
      if (!buy) continue;
      for (const dest of index.byCommodity.get(commodity) ?? []) {
        if (dest === origin) continue;
        const key = `${dest}:${commodity}`;
        let sell = sellCells.get(key);
        if (sell === undefined) {
          sell = resolveCell(index, dest, commodity, 'sell', ctx);
          sellCells.set(key, sell);
        }
        if (!sell) continue;
        const option = evaluateOption(trace, ctx, emptyFrom, commodity, origin, buy, dest, sell);
        if (option) kept.push(option);
      }
    }
  }
  return rankAndCut(kept, trace, ctx);
}

export function optionsTo(
  index: MarketIndex,
  destId: number,
  ctx: EvaluationContext,
  commodityId: number | null = null,
): Evaluated {
  const trace = newTrace();
  const kept: RouteOption[] = [];
  const commodities = commodityId !== null ? [commodityId] : (index.byTerminal.get(destId) ?? []);
  for (const commodity of commodities) {
    const sell = resolveCell(index, destId, commodity, 'sell', ctx);
    if (!sell) continue;
    for (const origin of index.byCommodity.get(commodity) ?? []) {
      if (origin === destId) continue;
      const buy = buyCellOf(index, origin, commodity, ctx);
      if (!buy) continue;
      const option = evaluateOption(trace, ctx, null, commodity, origin, buy, destId, sell);
      if (option) kept.push(option);
    }
  }
  return rankAndCut(kept, trace, ctx);
}

/** Which options most deserve their missing distances: never depends on flight times. */
function planOrder(a: RouteOption, b: RouteOption): number {
  return byStock(a, b) || b.roi - a.roi || byIds(a, b);
}

export function planDistances(
  options: readonly RouteOption[],
  distances: DistanceMap,
  pairsOf: (option: RouteOption) => PlannedPair[],
): DistancePlan {
  const plan: DistancePlan = new Map();
  let contributed = 0;
  for (const option of [...options].sort(planOrder)) {
    if (contributed >= PLANNED_OPTIONS) break;
    // A pair stored with a null distance was asked already: the service has none.
    const left = pairsOf(option).filter((p) => !distances.has(distanceKey(p.pair[0], p.pair[1])));
    if (left.length === 0) continue;
    contributed += 1;
    for (const p of left) {
      let pairs = plan.get(p.from);
      if (!pairs) plan.set(p.from, (pairs = new Map()));
      pairs.set(distanceKey(p.pair[0], p.pair[1]), p.pair);
    }
  }
  return plan;
}

/** Distinct pairs in a plan, whichever terminal they are asked from. */
export function plannedPairCount(plan: DistancePlan): number {
  const keys = new Set<string>();
  for (const pairs of plan.values()) for (const key of pairs.keys()) keys.add(key);
  return keys.size;
}
