// Route suggestions: from a terminal (where to take goods bought here) and to a
// terminal (where to buy goods that sell here). A lookup answers at once from the
// cache, then fetches the distances its most promising options lack and answers again.
import { ensureDistances, loadDistances } from '../../service';
import {
  evaluationContext,
  runDump,
  optionsFrom,
  optionsTo,
  originsFor,
  planDistances,
  plannedPairCount,
  type DistancePlan,
  type Evaluated,
  type EvaluationContext,
  type MarketIndex,
  type PlannedPair,
  type RouteOption,
  type SuggestDeps,
  type SuggestionResult,
  type SuggestionRun,
  type SuggestOptions,
} from '..';
import { loadPriceIndex } from './price_index';

/** The plan in the form the distance pass asks it: per terminal, its pairs in order. */
function askPlan(plan: DistancePlan): Map<number, Array<[number, number]>> {
  return new Map([...plan].map(([from, pairs]) => [from, [...pairs.values()]]));
}

/**
 * What a kind of lookup brings to the shared steps: how it ranks the market,
 * which distances its options need, and what its debug line tells of it.
 */
interface LookupKind {
  name: 'from' | 'to';
  /** Its own facts, first in the debug line. */
  facts: Record<string, unknown>;
  /** Filters only this kind has, after the shared ones. */
  filters?: Record<string, unknown>;
  evaluate(index: MarketIndex, ctx: EvaluationContext): Evaluated;
  pairsOf(option: RouteOption): PlannedPair[];
}

async function lookup(
  deps: SuggestDeps,
  freeScu: number,
  commodityId: number | null,
  options: SuggestOptions,
  kind: LookupKind,
): Promise<SuggestionResult> {
  const now = deps.now();
  const index = await loadPriceIndex(deps.db);
  const evaluate = (ctx: EvaluationContext) => kind.evaluate(index, ctx);
  const mode = options.distances ?? 'fetch';
  let distances = await loadDistances(deps.db);
  const all = evaluate(evaluationContext(deps, now, freeScu, distances, Infinity));
  let plan = planDistances(all.options, distances, kind.pairsOf);
  const ensured: SuggestionRun['ensured'] = [];
  let fetched = false;
  if (mode === 'fetch') {
    distances = await ensureDistances(deps, distances, askPlan(plan), options.onProgress);
    for (const [from, pairs] of plan) ensured.push({ from, pairs: pairs.size });
    plan = planDistances(all.options, distances, kind.pairsOf);
    fetched = true;
  }
  // Evaluation is deterministic: with the distances unchanged, the full ranking cut
  // to topN is the answer, and the catalogue need not be walked a second time.
  const topN = deps.settings.topN;
  const result = fetched
    ? evaluate(evaluationContext(deps, now, freeScu, distances, topN))
    : { options: Number.isFinite(topN) ? all.options.slice(0, Math.max(0, topN)) : all.options, trace: all.trace };
  const run: SuggestionRun = { result, ensured, missing: plannedPairCount(plan), mode };
  const s = deps.settings;
  deps.log.debug('suggest', kind.name, {
    now,
    ...kind.facts,
    freeScu,
    filters: {
      commodityId,
      starSystemId: s.starSystemId,
      budget: s.budget,
      sort: s.sort,
      topN: s.topN,
      ...kind.filters,
    },
    ...runDump(deps, run),
  });
  return { options: result.options, missing: run.missing };
}

export async function suggestFrom(
  deps: SuggestDeps,
  terminalId: number,
  freeScu: number,
  commodityId: number | null = null,
  options: SuggestOptions = {},
): Promise<SuggestionResult> {
  const origins = originsFor(deps, terminalId);
  return lookup(deps, freeScu, commodityId, options, {
    name: 'from',
    facts: { currentTerminalId: terminalId, origins },
    filters: { nearby: deps.settings.nearby },
    evaluate: (index, ctx) => optionsFrom(index, origins, terminalId, ctx, commodityId),
    pairsOf: (o) => {
      const pairs: PlannedPair[] = [{ from: o.originId, pair: [o.originId, o.destId] }];
      if (o.originId !== terminalId) pairs.push({ from: terminalId, pair: [terminalId, o.originId] });
      return pairs;
    },
  });
}

export async function suggestTo(
  deps: SuggestDeps,
  destId: number,
  freeScu: number,
  commodityId: number | null = null,
  options: SuggestOptions = {},
): Promise<SuggestionResult> {
  return lookup(deps, freeScu, commodityId, options, {
    name: 'to',
    facts: { destId },
    evaluate: (index, ctx) => optionsTo(index, destId, ctx, commodityId),
    // Asked from the destination's side: its routes answer covers every origin at once.
    pairsOf: (o) => [{ from: destId, pair: [o.originId, o.destId] }],
  });
}
