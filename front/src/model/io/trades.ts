// Trade operations on the journal. Each runs on a per-database chain behind the
// journal repairs, so a check (free hold, goods on board) always sees the state its
// own writes change. No SQL transaction is used: the repairs that run before every
// operation make one that was cut off consistent again.
import {
  closeRun,
  type DbHandle,
  deleteClearedEvents,
  deleteClearedRuns,
  deleteEmptyActiveRun,
  deleteEmptyDoneRun,
  deleteEmptyFinishedRuns,
  emptyActiveRuns,
  insertActiveRun,
  insertDoneRun,
  insertOwnNote,
  insertRunEvent,
  loadActiveRun,
  loadRun,
} from '../../data';
import type { Logger } from '../../log';
import {
  cargoOf,
  ClearHistoryError,
  lastEventTs,
  runPnl,
  TradeError,
  type MarkType,
  type RunEvent,
  type RunWithEvents,
  type TradeInput,
  type TradeSide,
} from '..';

export interface RepairContext {
  db: DbHandle;
  log: Logger;
}

/** The settings a run records when it is opened. */
export interface JournalSettings {
  vehicleId: number | null;
  scuCapacity: number;
}

export interface TradeContext extends RepairContext {
  now: () => number;
  settings: JournalSettings;
}

// Keyed by the handle object without keeping it alive.
const chains = new WeakMap<DbHandle, Promise<void>>();
const swept = new WeakSet<DbHandle>();

/**
 * Runs the job after every earlier journal job on the same database, behind the
 * repairs. A failed or refused job never blocks the next; its outcome goes only
 * to its own caller.
 */
export function serialTrade<T>(ctx: RepairContext, job: () => Promise<T>): Promise<T> {
  const tail = chains.get(ctx.db) ?? Promise.resolve();
  const result = tail.then(async () => {
    await sweepFinishedRuns(ctx);
    await repairActiveRuns(ctx);
    return job();
  });
  chains.set(
    ctx.db,
    result.then(
      () => undefined,
      () => undefined,
    ),
  );
  return result;
}

/** Start-up: only the repairs. */
export function repairRuns(ctx: RepairContext): Promise<void> {
  return serialTrade(ctx, async () => undefined);
}

const SWEEP_TEXT = 'the finished runs without events (an income or a clearing that was cut off)';

async function sweepFinishedRuns(ctx: RepairContext): Promise<void> {
  if (swept.has(ctx.db)) return;
  // Marked first: a failing sweep is not retried on every operation of this handle.
  swept.add(ctx.db);
  try {
    const count = await deleteEmptyFinishedRuns(ctx.db);
    if (count > 0) ctx.log.info('run', `removed ${SWEEP_TEXT}`, { count });
  } catch (err) {
    ctx.log.warn('run', `cannot remove ${SWEEP_TEXT}`, { err });
  }
}

async function repairActiveRuns(ctx: RepairContext): Promise<void> {
  const { db, log } = ctx;
  try {
    for (const empty of await emptyActiveRuns(db)) {
      await deleteEmptyActiveRun(db, empty.id);
      log.warn('run', 'repaired a run without events: removed it', { runId: empty.id, startedAt: empty.startedAt });
    }
    const active = await loadActiveRun(db);
    if (!active || cargoOf(active.events).length > 0) return;
    let lastSale: number | null = null;
    for (const e of active.events) {
      if (e.type === 'sell' && (lastSale === null || e.ts > lastSale)) lastSale = e.ts;
    }
    if (lastSale === null) return;
    await closeRun(db, active.run.id, 'done', lastSale);
    log.warn('run', 'repaired a run that was sold out: closed it as done', { runId: active.run.id, endedAt: lastSale });
  } catch (err) {
    log.warn('run', 'cannot repair the runs that a trade cut off', { err });
  }
}

function isPositiveFigure(value: unknown): boolean {
  return typeof value === 'number' && Number.isFinite(value) && value > 0;
}

/**
 * SCU is an integer column of the journal: every figure read back from it (the
 * hold, the cargo, the statistics) counts whole units, so only whole positive
 * quantities are trades.
 */
function inputRefusal(input: TradeInput): TradeError | null {
  const scuOk = isPositiveFigure(input.scu) && Number.isInteger(input.scu);
  return scuOk && isPositiveFigure(input.price) ? null : new TradeError('bad_input');
}

/** The terminal's stock after the trade, when the player knew it before. */
export function tradeNoteScu(side: TradeSide, input: TradeInput): number | null {
  const known = input.knownScu;
  if (typeof known !== 'number' || !Number.isFinite(known)) return null;
  return side === 'buy' ? Math.max(0, known - input.scu) : known + input.scu;
}

async function writeTradeNote(ctx: TradeContext, side: TradeSide, input: TradeInput, now: number): Promise<void> {
  await insertOwnNote(ctx.db, ctx.log, {
    ts: now,
    terminalId: input.terminalId,
    commodityId: input.commodityId,
    side,
    price: input.price,
    scu: tradeNoteScu(side, input),
  });
}

async function reread(db: DbHandle, id: number): Promise<RunWithEvents> {
  const run = await loadRun(db, id);
  if (!run) throw new Error(`run ${id} is missing right after it was written`);
  return run;
}

/**
 * The time of a new event of the active run: never before the run's last event
 * (nor its start), so the journal keeps its order when the clock goes back.
 */
function eventTime(ctx: TradeContext, active: RunWithEvents | null, what: string): number {
  const now = ctx.now();
  if (!active) return now;
  const last = lastEventTs(active);
  if (last <= now) return now;
  ctx.log.warn('run', "the clock is behind the run's last event: the new event takes that time", {
    runId: active.run.id,
    what,
    now,
    ts: last,
  });
  return last;
}

function tradeEvent(runId: number, ts: number, type: TradeSide, input: TradeInput): Omit<RunEvent, 'id'> {
  return {
    runId,
    ts,
    type,
    terminalId: input.terminalId,
    commodityId: input.commodityId,
    scu: input.scu,
    price: input.price,
  };
}

/**
 * Checks the input, then chains the job at once: an await before chaining would let
 * an operation called later (a mark, a loss) take its place in the chain first.
 * A refusal comes back as a rejected promise, like every other failure.
 */
function validatedTrade<T>(ctx: TradeContext, input: TradeInput, job: () => Promise<T>): Promise<T> {
  const refusal = inputRefusal(input);
  return refusal ? Promise.reject(refusal) : serialTrade(ctx, job);
}

export function recordBuy(ctx: TradeContext, input: TradeInput): Promise<RunWithEvents> {
  return validatedTrade(ctx, input, async () => {
    const { db, log, settings } = ctx;
    const active = await loadActiveRun(db);
    if (settings.scuCapacity > 0) {
      const onBoard = active ? cargoOf(active.events).reduce((sum, line) => sum + line.scu, 0) : 0;
      const free = settings.scuCapacity - onBoard;
      if (input.scu > free) throw new TradeError('no_space', Math.max(0, free));
    }
    const now = eventTime(ctx, active, 'buy');
    await writeTradeNote(ctx, 'buy', input, now);
    let runId: number;
    if (active) {
      runId = active.run.id;
    } else {
      const { vehicleId, scuCapacity } = settings;
      runId = await insertActiveRun(db, { vehicleId, scuCapacity, startedAt: now });
      log.info('run', 'started', { runId, vehicleId, scuCapacity, startedAt: now });
    }
    const eventId = await insertRunEvent(db, tradeEvent(runId, now, 'buy', input));
    const { terminalId, commodityId, scu, price } = input;
    log.info('run', 'buy', { runId, eventId, ts: now, terminalId, commodityId, scu, price });
    return reread(db, runId);
  });
}

export function recordSell(ctx: TradeContext, input: TradeInput): Promise<{ run: RunWithEvents; finished: boolean }> {
  return validatedTrade(ctx, input, async () => {
    const { db, log } = ctx;
    const active = await loadActiveRun(db);
    if (!active) throw new TradeError('no_active_run');
    const onBoard = cargoOf(active.events).find((l) => l.commodityId === input.commodityId)?.scu ?? 0;
    if (input.scu > onBoard) throw new TradeError('oversell', onBoard);
    const now = eventTime(ctx, active, 'sell');
    await writeTradeNote(ctx, 'sell', input, now);
    const runId = active.run.id;
    const event = tradeEvent(runId, now, 'sell', input);
    const eventId = await insertRunEvent(db, event);
    const { terminalId, commodityId, scu, price } = input;
    log.info('run', 'sell', { runId, eventId, ts: now, terminalId, commodityId, scu, price });
    const finished = cargoOf([...active.events, { ...event, id: eventId }]).length === 0;
    if (finished) await closeRun(db, runId, 'done', now);
    const run = await reread(db, runId);
    if (finished) {
      const { invested, revenue, profit, durationSec } = runPnl(run.run, run.events, now);
      log.info('run', 'finished', { runId, endedAt: now, invested, revenue, profit, durationSec });
    }
    return { run, finished };
  });
}

export function recordIncome(ctx: TradeContext, input: TradeInput): Promise<RunWithEvents> {
  return validatedTrade(ctx, input, async () => {
    const { db, log, settings } = ctx;
    const active = await loadActiveRun(db);
    if (active && cargoOf(active.events).some((l) => l.commodityId === input.commodityId)) {
      throw new TradeError('on_board');
    }
    const now = ctx.now();
    await writeTradeNote(ctx, 'sell', input, now);
    const runId = await insertDoneRun(db, {
      vehicleId: settings.vehicleId,
      scuCapacity: settings.scuCapacity,
      startedAt: now,
      endedAt: now,
    });
    let eventId: number;
    try {
      eventId = await insertRunEvent(db, tradeEvent(runId, now, 'sell', input), true);
    } catch (err) {
      try {
        await deleteEmptyDoneRun(db, runId);
      } catch (cleanupErr) {
        log.warn('run', 'cannot remove the empty run', { runId, err: cleanupErr });
      }
      throw err;
    }
    const { terminalId, commodityId, scu, price } = input;
    log.info('run', 'income', { runId, eventId, ts: now, terminalId, commodityId, scu, price });
    return reread(db, runId);
  });
}

export function recordMark(ctx: TradeContext, type: MarkType): Promise<void> {
  return serialTrade(ctx, async () => {
    const active = await loadActiveRun(ctx.db);
    if (!active) throw new TradeError('no_active_run');
    const runId = active.run.id;
    const ts = eventTime(ctx, active, type);
    const eventId = await insertRunEvent(ctx.db, {
      runId,
      ts,
      type,
      terminalId: null,
      commodityId: null,
      scu: null,
      price: null,
    });
    ctx.log.info('run', type, { runId, eventId, ts });
  });
}

export function recordLost(ctx: TradeContext): Promise<RunWithEvents> {
  return serialTrade(ctx, async () => {
    const active = await loadActiveRun(ctx.db);
    if (!active) throw new TradeError('no_active_run');
    const runId = active.run.id;
    const now = eventTime(ctx, active, 'lost');
    await closeRun(ctx.db, runId, 'lost', now);
    ctx.log.info('run', 'lost', { runId, endedAt: now, cargo: cargoOf(active.events) });
    return reread(ctx.db, runId);
  });
}

/**
 * Deletes finished runs (those that ended before endedBefore, or all). Events go
 * first, so a failure never leaves events without their run; runs left empty by a
 * failure here are removed by the next clearing or the next start.
 */
export function clearHistory(
  ctx: RepairContext,
  endedBefore: number | null,
): Promise<{ runs: number; events: number }> {
  return serialTrade(ctx, async () => {
    const { db, log } = ctx;
    let events: number;
    try {
      events = await deleteClearedEvents(db, endedBefore);
    } catch (err) {
      log.error('run', 'cannot delete the events of the cleared runs: nothing was deleted', { endedBefore, err });
      throw new ClearHistoryError(false, 0);
    }
    let runs: number;
    try {
      runs = await deleteClearedRuns(db, endedBefore);
    } catch (err) {
      log.warn('run', 'cannot delete the cleared runs, trying once more', { endedBefore, events, err });
      try {
        runs = await deleteClearedRuns(db, endedBefore);
      } catch (again) {
        log.error('run', 'cannot delete the cleared runs: their events are gone, the runs stay empty', {
          endedBefore,
          events,
          err: again,
        });
        throw new ClearHistoryError(true, events);
      }
    }
    log.info('run', 'history cleared', { endedBefore, runs, events });
    return { runs, events };
  });
}
