import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  closeRun,
  insertActiveRun,
  insertDoneRun,
  insertRunEvent,
  loadAllRuns,
  loadRun,
  recordTimestamps,
} from './journal_sql';
import { migratedDb } from './testing/migrated_db';
import type { SqliteHandle } from './testing/sqlite_handle';

let store: SqliteHandle;
beforeEach(async () => {
  store = await migratedDb();
});
afterEach(() => store.close());

const mark = (runId: number, ts: number) =>
  insertRunEvent(store, { runId, ts, type: 'depart', terminalId: null, commodityId: null, scu: null, price: null });

describe('run storage', () => {
  it('lists runs newest start first, each with its events in time order, empty ones included', async () => {
    const a = await insertDoneRun(store, { vehicleId: 3, scuCapacity: 10, startedAt: 100, endedAt: 150 });
    const b = await insertDoneRun(store, { vehicleId: null, scuCapacity: 0, startedAt: 200, endedAt: 200 });
    const c = await insertActiveRun(store, { vehicleId: null, scuCapacity: 0, startedAt: 200 });
    await mark(a, 140);
    await mark(c, 300);
    await insertRunEvent(store, { runId: a, ts: 120, type: 'buy', terminalId: 1, commodityId: 2, scu: 4, price: 2.5 });
    const all = await loadAllRuns(store);
    expect(all.map((r) => [r.run.id, r.events.map((e) => e.ts)])).toEqual([
      [c, [300]],
      [b, []],
      [a, [120, 140]],
    ]);
    expect(all[2].run).toEqual({ id: a, vehicleId: 3, scuCapacity: 10, startedAt: 100, endedAt: 150, status: 'done' });
    expect(all[2].events[0]).toEqual({
      id: expect.any(Number),
      runId: a,
      ts: 120,
      type: 'buy',
      terminalId: 1,
      commodityId: 2,
      scu: 4,
      price: 2.5,
    });
    expect(all[0].events[0]).toMatchObject({ terminalId: null, commodityId: null, scu: null, price: null });
    expect(await loadRun(store, 999)).toBeNull();
  });

  it('closes only an active run', async () => {
    const done = await insertDoneRun(store, { vehicleId: null, scuCapacity: 0, startedAt: 1, endedAt: 2 });
    await closeRun(store, done, 'lost', 99);
    expect((await loadRun(store, done))?.run).toMatchObject({ status: 'done', endedAt: 2 });
  });

  it('merges the times of notes and events in ascending order', async () => {
    const run = await insertActiveRun(store, { vehicleId: null, scuCapacity: 0, startedAt: 5 });
    await mark(run, 30);
    await mark(run, 10);
    store.raw.exec(
      "INSERT INTO observation (ts, terminal_id, commodity_id, side, price, scu) VALUES (20, 1, 1, 'buy', 1, NULL), (10, 1, 1, 'sell', 1, NULL)",
    );
    expect(await recordTimestamps(store)).toEqual([10, 10, 20, 30]);
  });
});
