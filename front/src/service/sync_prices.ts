// The price pass: the prices of every live terminal, two terminals per request.
import { errorText } from '../util';
import { GiveUpTracker, giveUpText, LIMIT_TEXT } from './give_up';
import { setMeta, writePrices } from './reference_cache';
import { reporter } from './safe_step';
import { isTransient, retryAfterOf, UexError } from './uex_error';
import type { PriceSyncResult, ProgressCallback, SyncContext } from './types';

export const TERMINALS_PER_BATCH = 2;

type BatchOutcome = { ok: true } | { ok: false; error: unknown };

/**
 * What a pass received. An empty answer empties its terminals only once the
 * pass is over and other answers held prices: one that answers nothing for
 * every terminal is a broken answer, not a market without prices.
 */
export interface PassTally {
  received: number;
  emptied: number[];
  /** The longest wait a 429 asked for, in seconds. */
  retryAfterSec?: number;
}

export async function syncPriceBatch(
  ctx: SyncContext,
  terminalIds: number[],
  startedAt: number,
  tracker: GiveUpTracker,
  tally: PassTally = { received: 0, emptied: [] },
): Promise<BatchOutcome> {
  let prices;
  try {
    prices = await ctx.uex.prices(terminalIds);
  } catch (error) {
    // Transient failures are counted by the tracker and summed up at the end.
    if (!isTransient(error)) ctx.log.warn('sync', 'price request failed', { terminalIds, reason: errorText(error) });
    const wait = retryAfterOf(error);
    if (wait !== null) tally.retryAfterSec = Math.max(tally.retryAfterSec ?? 0, wait);
    tracker.failed(error);
    return { ok: false, error };
  }
  tracker.reached();
  if (prices.length === 0) {
    tally.emptied.push(...terminalIds);
    return { ok: true };
  }
  tally.received += prices.length;
  await writePrices(ctx.db, terminalIds, prices, startedAt);
  return { ok: true };
}

/** Runs one batch, asking again terminal by terminal when that can help; answers the ids left unresolved. */
export async function resolvePriceBatch(
  ctx: SyncContext,
  terminalIds: number[],
  startedAt: number,
  tracker: GiveUpTracker,
  tally?: PassTally,
): Promise<number[]> {
  const whole = await syncPriceBatch(ctx, terminalIds, startedAt, tracker, tally);
  if (whole.ok) return [];
  if (terminalIds.length === 1 || isTransient(whole.error)) return [...terminalIds];
  ctx.log.warn('sync', 'price batch failed, retrying one terminal at a time', { terminalIds });
  const unresolved: number[] = [];
  for (let i = 0; i < terminalIds.length; i++) {
    if (tracker.over) {
      unresolved.push(...terminalIds.slice(i));
      break;
    }
    const single = await syncPriceBatch(ctx, [terminalIds[i]], startedAt, tracker, tally);
    if (!single.ok) unresolved.push(terminalIds[i]);
  }
  return unresolved;
}

async function cachedPriceRows(ctx: SyncContext): Promise<number> {
  const rows = await ctx.db.select<{ n: number }>('SELECT count(*) AS n FROM uex_price');
  return Number(rows[0]?.n ?? 0);
}

export async function syncPrices(ctx: SyncContext, onProgress?: ProgressCallback): Promise<PriceSyncResult> {
  const { db, log } = ctx;
  const startedAt = ctx.now();
  const rows = await db.select<{ id: number }>('SELECT id FROM uex_terminal WHERE is_available_live = 1 ORDER BY id');
  const ids = rows.map((r) => Number(r.id));
  log.info('sync', 'prices sync started', { terminals: ids.length });
  if (ids.length === 0) {
    log.warn('sync', 'prices sync skipped: no live terminals in the cache');
    return { batches: 0, failed: 0, unfetched: 0 };
  }
  const report = reporter(log, onProgress);
  const total = Math.ceil(ids.length / TERMINALS_PER_BATCH);
  report({ done: 0, total });

  const tracker = new GiveUpTracker();
  const tally: PassTally = { received: 0, emptied: [] };
  let failed = 0;
  let unfetched = 0;
  let batch = 0;
  let pos = 0;
  while (pos < ids.length && !tracker.over) {
    const terminalIds = ids.slice(pos, pos + TERMINALS_PER_BATCH);
    pos += terminalIds.length;
    const unresolved = await resolvePriceBatch(ctx, terminalIds, startedAt, tracker, tally);
    tracker.unit(unresolved.length < terminalIds.length);
    batch += 1;
    if (unresolved.length > 0) {
      failed += 1;
      unfetched += unresolved.length;
      if (tracker.streak === 0) {
        log.warn('sync', 'price batch incomplete, old rows kept', { batch, terminalIds, unresolved });
      }
    } else {
      log.info('sync', 'price batch done', { batch, terminalIds });
    }
    report({ done: batch, total });
  }

  const notAsked = ids.length - pos;
  if (notAsked > 0) {
    failed += Math.ceil(notAsked / TERMINALS_PER_BATCH);
    unfetched += notAsked;
    report({ done: total, total });
  }
  if (tally.received === 0 && tally.emptied.length > 0 && (await cachedPriceRows(ctx)) > 0) {
    // Every answer emptied its terminals: the cache and the mark stay.
    const error = new UexError('shape', 'every price answer was empty');
    log.warn('sync', 'prices sync refused: every answer was empty, the cached prices are kept', {
      terminals: ids.length,
      reason: errorText(error),
    });
    return { batches: total, failed: total, unfetched: ids.length };
  }
  if (tally.emptied.length > 0) await writePrices(db, tally.emptied, [], startedAt);
  if (failed === 0) await setMeta(db, 'prices_synced_at', String(startedAt));

  const data = { batches: total, failed, unfetched, terminals: ids.length };
  const reason = tracker.reason;
  if (failed === 0) {
    log.info('sync', 'prices sync finished', data);
  } else if (tracker.limited) {
    log.warn('sync', `prices sync stopped: ${LIMIT_TEXT}`, { ...data, notAsked });
  } else if (notAsked > 0 && reason !== null) {
    log.warn('sync', `prices sync gave up: ${giveUpText(reason, 'batches')}`, { ...data, notAsked });
  } else {
    log.warn('sync', 'prices sync finished with failures', data);
  }
  return tally.retryAfterSec === undefined
    ? { batches: total, failed, unfetched }
    : { batches: total, failed, unfetched, retryAfterSec: tally.retryAfterSec };
}
