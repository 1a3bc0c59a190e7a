// The distance pass for the origins of a route lookup: one bulk routes request
// per origin (never again after it worked, at most daily after a failure), then
// single requests for the pairs still missing.
import { distanceKey } from '../data';
import type { Logger } from '../log';
import { errorText } from '../util';
import { LIMIT_TEXT } from './give_up';
import { getMeta, loadDistances, setMeta, writeDistances } from './reference_cache';
import { reporter, safeStep } from './safe_step';
import { parseMetaTime } from './staleness';
import { isRateLimited } from './uex_error';
import type { DistanceEntry, DistanceMap, DistancePlan, Progress, ProgressCallback, SyncContext } from './types';

export const ROUTES_RETRY_AFTER_S = 86_400;
export const ROUTES_OK = 'ok';
export const MAX_PAIRS_PER_ORIGIN = 20;

export function routesMarkKey(originId: number): string {
  return `routes_fetched:${originId}`;
}

export async function routesDue(ctx: SyncContext, originId: number, now = ctx.now()): Promise<boolean> {
  const mark = await getMeta(ctx.db, routesMarkKey(originId));
  if (mark === ROUTES_OK) return false;
  const t = parseMetaTime(mark);
  return t === null || now - t > ROUTES_RETRY_AFTER_S;
}

export function planOriginPairs(distances: DistanceMap, pairs: Array<[number, number]>): Array<[number, number]> {
  const taken = new Set<string>();
  const planned: Array<[number, number]> = [];
  for (const [a, b] of pairs) {
    if (planned.length >= MAX_PAIRS_PER_ORIGIN) break;
    if (a === b) continue;
    const key = distanceKey(a, b);
    if (distances.has(key) || taken.has(key)) continue;
    taken.add(key);
    planned.push([a, b]);
  }
  return planned;
}

export async function countDistanceWork(
  ctx: SyncContext,
  originId: number,
  pairs: Array<[number, number]>,
  distances: DistanceMap,
): Promise<number> {
  return ((await routesDue(ctx, originId)) ? 1 : 0) + planOriginPairs(distances, pairs).length;
}

export async function ensureOriginDistances(
  ctx: SyncContext,
  originId: number,
  pairs: Array<[number, number]>,
  onProgress?: ProgressCallback,
): Promise<DistanceMap> {
  const { db, log, uex } = ctx;
  const report = reporter<Progress>(log, onProgress, { originId });
  const now = ctx.now();
  const due = await routesDue(ctx, originId, now);
  const map = await loadDistances(db);
  let planned = planOriginPairs(map, pairs);
  let done = 0;
  let total = (due ? 1 : 0) + planned.length;
  report({ done, total });

  if (due) {
    const routes = await safeStep(log, 'routes request', { originId }, () => uex.distancesFrom(originId));
    if (routes.ok) {
      await writeDistances(
        db,
        routes.value.map((r) => ({ a: originId, b: r.destId, gm: r.gm })),
      );
      for (const r of routes.value) if (r.destId !== originId) map.set(distanceKey(originId, r.destId), r.gm);
      log.info('sync', 'routes stored', { originId, destinations: routes.value.length });
    }
    if (!routes.ok && isRateLimited(routes.error)) {
      // No mark: a limited answer says nothing about the origin, so it stays due.
      log.warn('sync', `distance requests stopped: ${LIMIT_TEXT}`, { originId, planned: planned.length });
      planned = [];
    } else {
      await setMeta(db, routesMarkKey(originId), routes.ok ? ROUTES_OK : String(now));
      planned = planOriginPairs(map, pairs);
    }
    done = 1;
    total = 1 + planned.length;
    report({ done, total });
  }

  const kept: DistanceEntry[] = [];
  for (let i = 0; i < planned.length; i++) {
    const [a, b] = planned[i];
    const r = await safeStep(log, 'distance request', { a, b }, () => uex.distance(a, b));
    done += 1;
    if (!r.ok) {
      const message = isRateLimited(r.error)
        ? `distance requests stopped: ${LIMIT_TEXT}`
        : 'distance requests stopped after a failure';
      log.warn('sync', message, { originId, asked: i + 1, planned: planned.length });
      total = done;
      report({ done, total });
      break;
    }
    kept.push({ a, b, gm: r.value });
    map.set(distanceKey(a, b), r.value);
    report({ done, total });
  }
  await writeDistances(db, kept);
  log.info('sync', 'distances ensured', {
    originId,
    pairs: pairs.length,
    requested: kept.length,
    planned: planned.length,
  });
  return map;
}

/** Passes on only reports that changed, and none of an empty total before the first. */
export function dedupProgress(log: Logger, callback: ProgressCallback): ProgressCallback {
  let last: Progress | null = null;
  return (p) => {
    if (last === null && p.total === 0) return;
    if (last !== null && last.done === p.done && last.total === p.total) return;
    last = { done: p.done, total: p.total };
    try {
      callback({ ...last });
    } catch (err) {
      log.warn('suggest', 'progress callback failed', { reason: errorText(err) });
    }
  };
}

export async function ensureDistances(
  ctx: SyncContext,
  distances: DistanceMap,
  plan: DistancePlan,
  onProgress?: ProgressCallback,
): Promise<DistanceMap> {
  const origins = [...plan.entries()];
  let map = distances;
  if (!onProgress) {
    for (const [originId, pairs] of origins) map = await ensureOriginDistances(ctx, originId, pairs);
    return map;
  }
  const report = dedupProgress(ctx.log, onProgress);
  const estimates: number[] = [];
  for (const [originId, pairs] of origins) estimates.push(await countDistanceWork(ctx, originId, pairs, distances));
  const sumFrom = (n: number) => estimates.slice(n).reduce((s, e) => s + e, 0);
  report({ done: 0, total: sumFrom(0) });
  let finished = 0;
  for (let n = 0; n < origins.length; n++) {
    const [originId, pairs] = origins[n];
    let capped = 0;
    map = await ensureOriginDistances(ctx, originId, pairs, (p) => {
      estimates[n] = Math.min(estimates[n], p.total);
      capped = Math.min(p.done, estimates[n]);
      report({ done: finished + capped, total: finished + sumFrom(n) });
    });
    finished += capped;
  }
  return map;
}
