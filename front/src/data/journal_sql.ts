// Every statement on the journal's tables `run` and `run_event`. The reads go
// through the kept reads (see generations): the active run is kept until a run
// or an event is written, the finished runs until a statement that changes them
// is sent, so a trade reads its own run again and never the whole history.
import type { DbHandle, Row } from './db_types';
import { deepFreeze, keptRead, markWritten } from './generations';
import type { Run, RunEvent, RunEventType, RunStatus, RunWithEvents } from './records';
import { rowNum, rowNumOrNull } from './row_values';

const RUN_COLUMNS = 'SELECT id, vehicle_id, scu_capacity, started_at, ended_at, status FROM run';
const EVENT_COLUMNS = 'SELECT id, run_id, ts, type, terminal_id, commodity_id, scu, price FROM run_event';
/** Finished runs, the only ones a clearing may touch. */
const CLEARABLE = "status IN ('done', 'lost')";
const WITHOUT_EVENTS = 'NOT EXISTS (SELECT 1 FROM run_event WHERE run_event.run_id = run.id)';
/**
 * Stands in the kept reads for the finished runs and their events. Writing the
 * active run's events does not touch it; every statement below that adds,
 * closes, fills or deletes a finished run marks it when it is sent.
 */
const FINISHED_RUNS = 'journal:finished-runs';
const ACTIVE_RUN_TABLES = ['run', 'run_event'];

function finishedRunsChange(db: DbHandle): void {
  markWritten(db, [FINISHED_RUNS]);
}

function toRun(r: Row): Run {
  return {
    id: rowNum(r.id),
    vehicleId: rowNumOrNull(r.vehicle_id),
    scuCapacity: rowNum(r.scu_capacity),
    startedAt: rowNum(r.started_at),
    endedAt: rowNumOrNull(r.ended_at),
    status: String(r.status) as RunStatus,
  };
}

function toEvent(r: Row): RunEvent {
  return {
    id: rowNum(r.id),
    runId: rowNum(r.run_id),
    ts: rowNum(r.ts),
    type: String(r.type) as RunEventType,
    terminalId: rowNumOrNull(r.terminal_id),
    commodityId: rowNumOrNull(r.commodity_id),
    scu: rowNumOrNull(r.scu),
    price: rowNumOrNull(r.price),
  };
}

export async function eventsOfRun(db: DbHandle, runId: number): Promise<RunEvent[]> {
  const rows = await db.select(`${EVENT_COLUMNS} WHERE run_id = ? ORDER BY ts, id`, [runId]);
  return rows.map(toEvent);
}

async function withEvents(db: DbHandle, rows: Row[]): Promise<RunWithEvents | null> {
  if (rows.length === 0) return null;
  const run = toRun(rows[0]);
  return { run, events: await eventsOfRun(db, run.id) };
}

export async function loadRun(db: DbHandle, id: number): Promise<RunWithEvents | null> {
  return withEvents(db, await db.select(`${RUN_COLUMNS} WHERE id = ?`, [id]));
}

/** The active run with its events; frozen, shared by every caller until the journal is written. */
export function loadActiveRun(db: DbHandle): Promise<RunWithEvents | null> {
  return keptRead(db, 'journal:active-run', ACTIVE_RUN_TABLES, async (d) =>
    deepFreeze(await withEvents(d, await d.select(`${RUN_COLUMNS} WHERE status = 'active'`))),
  );
}

function groupEvents(runs: Run[], events: RunEvent[]): RunWithEvents[] {
  const byRun = new Map<number, RunEvent[]>();
  for (const e of events) {
    let list = byRun.get(e.runId);
    if (!list) byRun.set(e.runId, (list = []));
    list.push(e);
  }
  return runs.map((run) => ({ run, events: byRun.get(run.id) ?? [] }));
}

/** Newest start first, then the higher id: the order of the history. */
function startsLater(a: Run, b: Run): boolean {
  return a.startedAt > b.startedAt || (a.startedAt === b.startedAt && a.id > b.id);
}

/** The finished runs with their events, newest start first: one frozen list, shared until one of them changes. */
export function loadFinishedRuns(db: DbHandle): Promise<readonly RunWithEvents[]> {
  return keptRead(db, 'journal:finished-runs', [FINISHED_RUNS], async (d) => {
    const runs = (await d.select(`${RUN_COLUMNS} WHERE status <> 'active' ORDER BY started_at DESC, id DESC`)).map(
      toRun,
    );
    const events = (
      await d.select(
        `${EVENT_COLUMNS} WHERE run_id IN (SELECT id FROM run WHERE status <> 'active') ORDER BY run_id, ts, id`,
      )
    ).map(toEvent);
    return deepFreeze(groupEvents(runs, events));
  });
}

export async function countRuns(db: DbHandle): Promise<number> {
  const rows = await db.select('SELECT count(*) AS n FROM run');
  return rowNum(rows[0]?.n ?? 0);
}

/** Every run with its events, newest start first, and the kept list of the finished ones among them. */
export async function loadJournal(
  db: DbHandle,
): Promise<{ runs: RunWithEvents[]; finished: readonly RunWithEvents[] }> {
  const [finished, active] = await Promise.all([loadFinishedRuns(db), loadActiveRun(db)]);
  return { runs: journalOf(finished, active), finished };
}

function journalOf(finished: readonly RunWithEvents[], active: RunWithEvents | null): RunWithEvents[] {
  const runs = [...finished];
  if (active !== null) {
    const at = runs.findIndex((entry) => startsLater(active.run, entry.run));
    runs.splice(at < 0 ? runs.length : at, 0, active);
  }
  return runs;
}

/** Every run with its events, newest start first; the entries are frozen and shared. */
export async function loadAllRuns(db: DbHandle): Promise<RunWithEvents[]> {
  return (await loadJournal(db)).runs;
}

// The event times of a kept list of finished runs, sorted; built once per list.
const finishedTimes = new WeakMap<readonly RunWithEvents[], number[]>();

function eventTimes(finished: readonly RunWithEvents[]): number[] {
  let times = finishedTimes.get(finished);
  if (!times) {
    times = finished.flatMap((entry) => entry.events.map((e) => e.ts)).sort((a, b) => a - b);
    finishedTimes.set(finished, times);
  }
  return times;
}

function mergeSorted(a: readonly number[], b: readonly number[]): number[] {
  const out: number[] = new Array<number>(a.length + b.length);
  let i = 0;
  let j = 0;
  let k = 0;
  while (i < a.length && j < b.length) out[k++] = a[i] <= b[j] ? a[i++] : b[j++];
  while (i < a.length) out[k++] = a[i++];
  while (j < b.length) out[k++] = b[j++];
  return out;
}

/** The time of every own price note and every journal event, ascending. */
export async function recordTimestamps(db: DbHandle): Promise<number[]> {
  const [notes, finished, active] = await Promise.all([noteTimes(db), loadFinishedRuns(db), loadActiveRun(db)]);
  return recordTimesOf(notes, finished, active);
}

/**
 * The journal (as `loadJournal`) and the record times (as `recordTimestamps`)
 * from one set of reads, sent together.
 */
export async function loadJournalAndRecords(
  db: DbHandle,
): Promise<{ runs: RunWithEvents[]; finished: readonly RunWithEvents[]; recordTs: number[] }> {
  const [notes, finished, active] = await Promise.all([noteTimes(db), loadFinishedRuns(db), loadActiveRun(db)]);
  return { runs: journalOf(finished, active), finished, recordTs: recordTimesOf(notes, finished, active) };
}

function noteTimes(db: DbHandle): Promise<readonly number[]> {
  return keptRead(db, 'journal:note-times', ['observation'], async (d) =>
    Object.freeze((await d.select('SELECT ts FROM observation ORDER BY ts')).map((r) => rowNum(r.ts))),
  );
}

function recordTimesOf(
  notes: readonly number[],
  finished: readonly RunWithEvents[],
  active: RunWithEvents | null,
): number[] {
  const going = (active?.events ?? []).map((e) => e.ts).sort((a, b) => a - b);
  return mergeSorted(mergeSorted(notes, eventTimes(finished)), going);
}

export async function insertActiveRun(
  db: DbHandle,
  run: { vehicleId: number | null; scuCapacity: number; startedAt: number },
): Promise<number> {
  const r = await db.execute(
    "INSERT INTO run (vehicle_id, scu_capacity, started_at, ended_at, status) VALUES (?, ?, ?, NULL, 'active')",
    [run.vehicleId, run.scuCapacity, run.startedAt],
  );
  return r.lastInsertId;
}

export async function insertDoneRun(
  db: DbHandle,
  run: { vehicleId: number | null; scuCapacity: number; startedAt: number; endedAt: number },
): Promise<number> {
  finishedRunsChange(db);
  const r = await db.execute(
    "INSERT INTO run (vehicle_id, scu_capacity, started_at, ended_at, status) VALUES (?, ?, ?, ?, 'done')",
    [run.vehicleId, run.scuCapacity, run.startedAt, run.endedAt],
  );
  return r.lastInsertId;
}

/** An event of the active run, or (`finished`) of a run written as finished, such as an income. */
export async function insertRunEvent(db: DbHandle, e: Omit<RunEvent, 'id'>, finished = false): Promise<number> {
  if (finished) finishedRunsChange(db);
  const r = await db.execute(
    'INSERT INTO run_event (run_id, ts, type, terminal_id, commodity_id, scu, price) VALUES (?, ?, ?, ?, ?, ?, ?)',
    [e.runId, e.ts, e.type, e.terminalId, e.commodityId, e.scu, e.price],
  );
  return r.lastInsertId;
}

/** Only an active run moves; a finished one keeps its status and end. */
export async function closeRun(db: DbHandle, id: number, status: 'done' | 'lost', endedAt: number): Promise<void> {
  finishedRunsChange(db);
  await db.execute("UPDATE run SET status = ?, ended_at = ? WHERE id = ? AND status = 'active'", [status, endedAt, id]);
}

export async function emptyActiveRuns(db: DbHandle): Promise<Array<{ id: number; startedAt: number }>> {
  const rows = await db.select(`SELECT id, started_at FROM run WHERE status = 'active' AND ${WITHOUT_EVENTS}`);
  return rows.map((r) => ({ id: rowNum(r.id), startedAt: rowNum(r.started_at) }));
}

export async function deleteEmptyActiveRun(db: DbHandle, id: number): Promise<void> {
  await db.execute(`DELETE FROM run WHERE id = ? AND status = 'active' AND ${WITHOUT_EVENTS}`, [id]);
}

export async function deleteEmptyDoneRun(db: DbHandle, id: number): Promise<void> {
  finishedRunsChange(db);
  await db.execute(`DELETE FROM run WHERE id = ? AND status = 'done' AND ${WITHOUT_EVENTS}`, [id]);
}

export async function deleteEmptyFinishedRuns(db: DbHandle): Promise<number> {
  finishedRunsChange(db);
  const r = await db.execute(`DELETE FROM run WHERE ${CLEARABLE} AND ${WITHOUT_EVENTS}`);
  return r.rowsAffected;
}

function clearFilter(endedBefore: number | null): string {
  return endedBefore === null ? CLEARABLE : `${CLEARABLE} AND ended_at < ?`;
}

function clearParams(endedBefore: number | null): number[] | undefined {
  return endedBefore === null ? undefined : [endedBefore];
}

export async function deleteClearedEvents(db: DbHandle, endedBefore: number | null): Promise<number> {
  finishedRunsChange(db);
  const r = await db.execute(
    `DELETE FROM run_event WHERE run_id IN (SELECT id FROM run WHERE ${clearFilter(endedBefore)})`,
    clearParams(endedBefore),
  );
  return r.rowsAffected;
}

export async function deleteClearedRuns(db: DbHandle, endedBefore: number | null): Promise<number> {
  finishedRunsChange(db);
  const r = await db.execute(
    `DELETE FROM run WHERE ${clearFilter(endedBefore)} AND ${WITHOUT_EVENTS}`,
    clearParams(endedBefore),
  );
  return r.rowsAffected;
}
