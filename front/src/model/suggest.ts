// Route suggestions, the pure half: the evaluation context, the origins of a
// from-lookup, the log dumps and the two-phase lookup over hooks. The lookups
// that read the database and fetch distances live in io/suggest.ts.
import type { Settings } from '../data';
import type { DistanceMap, Reference, SyncContext } from '../service';
import type { MarketCell } from './market';
import type { DistanceMode, Evaluated, EvaluationContext, LookupHooks, RouteOption, SuggestionResult } from './routes';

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

/** What the debug line of a lookup tells of its run, after the lookup's own facts. */
export function runDump(deps: Pick<SuggestDeps, 'reference'>, run: SuggestionRun): Record<string, unknown> {
  return {
    distances: run.mode,
    missing: run.missing,
    ensured: run.ensured,
    trace: run.result.trace,
    options: run.result.options.map((o) => optionDump(deps, o)),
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
