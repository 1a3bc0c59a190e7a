// Route suggestions: from a terminal (where to take goods bought here) and to a
// terminal (where to buy goods that sell here). A lookup answers at once from the
// cache, then fetches the distances its most promising options lack and answers again.
import type { Settings } from '../data/settings';
import { loadPriceIndex } from '../data/market_sql';
import { loadDistances } from '../service/reference_cache';
import { ensureDistances } from '../service/sync_distances';
import type { DistanceMap, Reference, SyncContext } from '../service/types';
import type { MarketCell } from './market';
import {
  optionsFrom,
  optionsTo,
  planDistances,
  plannedPairCount,
  type DistanceMode,
  type DistancePlan,
  type Evaluated,
  type EvaluationContext,
  type LookupHooks,
  type PlannedPair,
  type RouteOption,
  type SuggestionResult,
  type SuggestOptions,
} from './routes';

export type SuggestSettings = Pick<
  Settings,
  | 'hotMin'
  | 'warmMin'
  | 'coolingMin'
  | 'serverChangedAt'
  | 'refillFullMin'
  | 'starSystemId'
  | 'budget'
  | 'quantumSpeedKkms'
  | 'overheadMin'
  | 'overheadEmptyMin'
  | 'topN'
  | 'sort'
  | 'nearby'
>;

/** The service context with what suggestions need besides the database. */
export interface SuggestDeps extends SyncContext {
  reference: Pick<Reference, 'terminals' | 'commodities'>;
  settings: SuggestSettings;
  ownMedian: Map<string, number>;
}

export interface SuggestionRun {
  result: Evaluated;
  ensured: Array<{ from: number; pairs: number }>;
  missing: number;
  mode: DistanceMode;
}

export function evaluationContext(
  deps: Pick<SuggestDeps, 'settings' | 'reference' | 'ownMedian'>,
  now: number,
  freeScu: number,
  distances: DistanceMap,
  topN: number,
): EvaluationContext {
  const s = deps.settings;
  return {
    now,
    thresholds: { hotMin: s.hotMin, warmMin: s.warmMin, coolingMin: s.coolingMin },
    serverChangedAt: s.serverChangedAt,
    refillFullMin: s.refillFullMin,
    settings: {
      starSystemId: s.starSystemId,
      budget: s.budget,
      quantumSpeedKkms: s.quantumSpeedKkms,
      overheadMin: s.overheadMin,
      overheadEmptyMin: s.overheadEmptyMin,
      topN,
      sort: s.sort,
    },
    freeScu,
    terminals: deps.reference.terminals,
    distances,
    ownMedian: deps.ownMedian,
  };
}

/** Where a from-lookup may buy: the terminal itself first, then, when asked, the rest of its planet. */
export function originsFor(deps: Pick<SuggestDeps, 'settings' | 'reference'>, terminalId: number): number[] {
  const here = deps.reference.terminals.get(terminalId);
  if (!deps.settings.nearby || !here || here.planetId === 0) return [terminalId];
  const nearby: number[] = [];
  for (const t of deps.reference.terminals.values()) {
    if (t.id !== terminalId && t.planetId === here.planetId) nearby.push(t.id);
  }
  return [terminalId, ...nearby.sort((a, b) => a - b)];
}

/** The plan in the form the distance pass asks it: per terminal, its pairs in order. */
function askPlan(plan: DistancePlan): Map<number, Array<[number, number]>> {
  return new Map([...plan].map(([from, pairs]) => [from, [...pairs.values()]]));
}

export async function runSuggestion(
  deps: SuggestDeps,
  now: number,
  freeScu: number,
  evaluate: (ctx: EvaluationContext) => Evaluated,
  pairsOf: (option: RouteOption) => PlannedPair[],
  options: SuggestOptions = {},
): Promise<SuggestionRun> {
  const mode = options.distances ?? 'fetch';
  let distances = await loadDistances(deps.db);
  const all = evaluate(evaluationContext(deps, now, freeScu, distances, Infinity));
  let plan = planDistances(all.options, distances, pairsOf);
  const ensured: SuggestionRun['ensured'] = [];
  let fetched = false;
  if (mode === 'fetch') {
    distances = await ensureDistances(deps, distances, askPlan(plan), options.onProgress);
    for (const [from, pairs] of plan) ensured.push({ from, pairs: pairs.size });
    plan = planDistances(all.options, distances, pairsOf);
    fetched = true;
  }
  // Evaluation is deterministic: with the distances unchanged, the full ranking cut
  // to topN is the answer, and the catalogue need not be walked a second time.
  const topN = deps.settings.topN;
  const result = fetched
    ? evaluate(evaluationContext(deps, now, freeScu, distances, topN))
    : { options: Number.isFinite(topN) ? all.options.slice(0, Math.max(0, topN)) : all.options, trace: all.trace };
  return { result, ensured, missing: plannedPairCount(plan), mode };
}

export async function suggestFrom(
  deps: SuggestDeps,
  terminalId: number,
  freeScu: number,
  commodityId: number | null = null,
  options: SuggestOptions = {},
): Promise<SuggestionResult> {
  const now = deps.now();
  const index = await loadPriceIndex(deps.db);
  const origins = originsFor(deps, terminalId);
  const pairsOf = (o: RouteOption): PlannedPair[] => {
    const pairs: PlannedPair[] = [{ from: o.originId, pair: [o.originId, o.destId] }];
    if (o.originId !== terminalId) pairs.push({ from: terminalId, pair: [terminalId, o.originId] });
    return pairs;
  };
  const run = await runSuggestion(
    deps,
    now,
    freeScu,
    (ctx) => optionsFrom(index, origins, terminalId, ctx, commodityId),
    pairsOf,
    options,
  );
  const s = deps.settings;
  deps.log.debug('suggest', 'from', {
    now,
    currentTerminalId: terminalId,
    origins,
    freeScu,
    filters: { commodityId, starSystemId: s.starSystemId, budget: s.budget, sort: s.sort, topN: s.topN, nearby: s.nearby },
    distances: run.mode,
    missing: run.missing,
    ensured: run.ensured,
    trace: run.result.trace,
    options: run.result.options.map((o) => optionDump(deps, o)),
  });
  return { options: run.result.options, missing: run.missing };
}

export async function suggestTo(
  deps: SuggestDeps,
  destId: number,
  freeScu: number,
  commodityId: number | null = null,
  options: SuggestOptions = {},
): Promise<SuggestionResult> {
  const now = deps.now();
  const index = await loadPriceIndex(deps.db);
  // Asked from the destination's side: its routes answer covers every origin at once.
  const pairsOf = (o: RouteOption): PlannedPair[] => [{ from: destId, pair: [o.originId, o.destId] }];
  const run = await runSuggestion(
    deps,
    now,
    freeScu,
    (ctx) => optionsTo(index, destId, ctx, commodityId),
    pairsOf,
    options,
  );
  const s = deps.settings;
  deps.log.debug('suggest', 'to', {
    now,
    destId,
    freeScu,
    filters: { commodityId, starSystemId: s.starSystemId, budget: s.budget, sort: s.sort, topN: s.topN },
    distances: run.mode,
    missing: run.missing,
    ensured: run.ensured,
    trace: run.result.trace,
    options: run.result.options.map((o) => optionDump(deps, o)),
  });
  return { options: run.result.options, missing: run.missing };
}

function round(value: number, places: number): number {
  const f = 10 ** places;
  return Math.round(value * f) / f;
}

export function cellDump(cell: MarketCell): Record<string, unknown> {
  const dump: Record<string, unknown> = {
    price: cell.price,
    source: cell.source,
    temp: cell.temp,
    ageSec: cell.ageSec,
    ageKnown: cell.ageKnown,
    scu: cell.scu,
    scuOrigin: cell.scuOrigin,
  };
  if (cell.stock) dump.stock = { ...cell.stock, ratePerMin: round(cell.stock.ratePerMin, 2) };
  if (cell.prev) dump.prev = cell.prev;
  return dump;
}

export function optionDump(deps: Pick<SuggestDeps, 'reference'>, o: RouteOption): Record<string, unknown> {
  return {
    commodity: deps.reference.commodities.get(o.commodityId)?.code ?? null,
    commodityId: o.commodityId,
    originId: o.originId,
    destId: o.destId,
    buy: cellDump(o.buy),
    sell: cellDump(o.sell),
    qty: o.qty,
    roi: round(o.roi, 4),
    timeSec: o.timeSec,
    timeSource: o.timeSource,
    uecPerHour: o.uecPerHour === null ? null : Math.round(o.uecPerHour),
  };
}

/**
 * Answers from the cache first; then, on the price-service queue and only while
 * this lookup is still the newest, fetches the missing distances and answers again.
 */
export async function runTwoPhaseLookup(hooks: LookupHooks): Promise<void> {
  let first: SuggestionResult;
  try {
    first = await hooks.suggest({ distances: 'cached' });
  } catch (err) {
    if (hooks.isNewest()) hooks.show.failed(err);
    return;
  }
  if (!hooks.isNewest()) return;
  hooks.show.answer(first.options, first.missing > 0);
  if (first.missing === 0) return;

  let fetchStarted = false;
  try {
    const refined = await hooks.withUex(async () => {
      // Judged when the turn comes, not when queued: a newer lookup or a cleared
      // hold size makes this one pointless.
      if (!hooks.isNewest() || !hooks.canRun()) return null;
      fetchStarted = true;
      return hooks.suggest({
        distances: 'fetch',
        onProgress: (p) => {
          if (hooks.isNewest()) hooks.show.progress(p);
        },
      });
    });
    if (refined && hooks.isNewest()) hooks.show.answer(refined.options, refined.missing > 0);
  } catch (err) {
    if (hooks.isNewest()) hooks.show.refineFailed(err);
  } finally {
    if (fetchStarted) hooks.distancesChanged?.();
  }
}
