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
    ...runDump(deps, run),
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
    ...runDump(deps, run),
  });
  return { options: run.result.options, missing: run.missing };
}
