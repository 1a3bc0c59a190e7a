import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { insertActiveRun, insertRunEvent, loadActiveRun, loadAllRuns, loadRun, insertDoneRun } from '../../data';
import { TradeError, type TradeInput } from '..';
import {
  clearHistory,
  recordBuy,
  recordIncome,
  recordLost,
  recordMark,
  recordSell,
  repairRuns,
  serialTrade,
  type TradeContext,
} from './trades';
import { faultyDb, type FaultyDb } from '../../data/testing/faulty_db';
import { migratedDb } from '../../data/testing/migrated_db';
import { recordingLogger, type RecordingLogger } from '../../log/testing/recording_logger';
import type { SqliteHandle } from '../../data/testing/sqlite_handle';

let store: SqliteHandle;
let db: FaultyDb;
let log: RecordingLogger;
let clock: number;

function ctx(scuCapacity = 100, vehicleId: number | null = 42): TradeContext {
  return { db, log, now: () => clock, settings: { vehicleId, scuCapacity } };
}

function trade(p: Partial<TradeInput> = {}): TradeInput {
  return { terminalId: 1, commodityId: 7, scu: 10, price: 100, knownScu: null, ...p };
}

async function rows(sql: string) {
  return store.raw.prepare(sql).all() as Array<Record<string, unknown>>;
}

beforeEach(async () => {
  store = await migratedDb();
  db = faultyDb(store);
  log = recordingLogger();
  clock = 10_000;
});

afterEach(() => store.close());

describe('recordBuy: hold space', () => {
  it.each([
    ['fits the free space exactly', 100, 60, 40, null],
    ['one over the free space', 100, 60, 41, 'Свободно только 40 SCU'],
    ['capacity 0 means no check', 0, 5000, 9000, null],
    ['a lowered capacity shows 0 free', 50, 60, 1, 'Свободно только 0 SCU'],
  ])('%s', async (_, capacity, first, second, refusal) => {
    await recordBuy(ctx(Math.max(capacity, first)), trade({ scu: first }));
    const attempt = recordBuy(ctx(capacity), trade({ scu: second, commodityId: 8 }));
    if (refusal === null) {
      const run = await attempt;
      expect(run.events.map((e) => e.scu)).toEqual([first, second]);
    } else {
      await expect(attempt).rejects.toMatchObject({ name: 'TradeError', code: 'no_space', message: refusal });
      // A refusal writes nothing: one note and one event, from the first purchase.
      expect(await rows('SELECT id FROM observation')).toHaveLength(1);
      expect(await rows('SELECT id FROM run_event')).toHaveLength(1);
    }
  });

  it('opens a run with the settings of the moment and logs it', async () => {
    clock = 12_345;
    const { run, events } = await recordBuy(ctx(100, 42), trade());
    expect(run).toEqual({
      id: run.id,
      vehicleId: 42,
      scuCapacity: 100,
      startedAt: 12_345,
      endedAt: null,
      status: 'active',
    });
    expect(events).toMatchObject([{ type: 'buy', ts: 12_345, terminalId: 1, commodityId: 7, scu: 10, price: 100 }]);
    expect(log.messages('info')).toEqual(['observation', 'started', 'buy']);
    clock = 12_400;
    const again = await recordBuy(ctx(100, 99), trade({ commodityId: 8 }));
    expect(again.run).toMatchObject({ id: run.id, vehicleId: 42 });
  });
});

describe('trade input', () => {
  it.each([
    ['scu 0', { scu: 0 }],
    ['a fractional scu', { scu: 2.5 }],
    ['a negative scu', { scu: -3 }],
    ['scu NaN', { scu: NaN }],
    ['a numeric text', { scu: '5' as unknown as number }],
    ['a negative price', { price: -1 }],
    ['price 0', { price: 0 }],
    ['an infinite price', { price: Infinity }],
  ])('refuses %s before any read, for every trade', async (_, bad) => {
    for (const op of [recordBuy, recordSell, recordIncome]) {
      await expect(op(ctx(), trade(bad))).rejects.toMatchObject({
        code: 'bad_input',
        message: 'Количество и цена должны быть больше нуля',
      });
    }
    expect(db.seen).toEqual([]);
  });
});

describe('recordSell', () => {
  it('closes the run when the hold is sold out exactly', async () => {
    clock = 1000;
    await recordBuy(ctx(), trade({ scu: 10, price: 100 }));
    await recordBuy(ctx(), trade({ commodityId: 8, scu: 5, price: 10 }));
    clock = 2000;
    const partial = await recordSell(ctx(), trade({ terminalId: 2, scu: 10, price: 150 }));
    expect([partial.finished, partial.run.run.status]).toEqual([false, 'active']);
    clock = 4600;
    const last = await recordSell(ctx(), trade({ terminalId: 2, commodityId: 8, scu: 5, price: 30 }));
    expect(last.finished).toBe(true);
    expect(last.run.run).toMatchObject({ status: 'done', endedAt: 4600 });
    const finished = log.entries.find((l) => l.message === 'finished');
    expect(finished?.data).toEqual({
      runId: last.run.run.id,
      endedAt: 4600,
      invested: 1050,
      revenue: 1650,
      profit: 600,
      durationSec: 3600,
    });
    expect(await loadActiveRun(db)).toBeNull();
  });

  it.each([
    ['more than aboard', 7, 11, 'В трюме только 10 SCU'],
    ['a commodity not aboard', 9, 1, 'В трюме только 0 SCU'],
  ])('refuses selling %s', async (_, commodityId, scu, message) => {
    await recordBuy(ctx(), trade({ scu: 10 }));
    await expect(recordSell(ctx(), trade({ commodityId, scu }))).rejects.toMatchObject({ code: 'oversell', message });
    expect(await rows("SELECT id FROM observation WHERE side = 'sell'")).toHaveLength(0);
  });

  it.each([
    ['a sale', () => recordSell(ctx(), trade())],
    ['a mark', () => recordMark(ctx(), 'depart')],
    ['a loss', () => recordLost(ctx())],
  ])('refuses %s without an active run', async (_, op) => {
    await expect(op()).rejects.toMatchObject({
      name: 'TradeError',
      code: 'no_active_run',
      message: 'Нет активного рейса',
    });
  });
});

describe('own price note of a trade', () => {
  it.each([
    ['unknown stock', 'buy', null, 15, null],
    ['a purchase leaves what was there less the purchase, at least 0', 'buy', 10, 15, 0],
    ['a purchase', 'buy', 40, 15, 25],
    ['a sale adds to the terminal', 'sell', 10, 15, 25],
    ['a non-number is unknown', 'buy', Number.NaN, 5, null],
  ] as const)('%s', async (_, side, knownScu, scu, noted) => {
    clock = 777;
    if (side === 'buy') await recordBuy(ctx(0), trade({ knownScu, scu, price: 12.5 }));
    else {
      await recordBuy(ctx(0), trade({ terminalId: 3, scu: 100 }));
      await recordSell(ctx(0), trade({ terminalId: 2, knownScu, scu, price: 12.5 }));
    }
    expect(
      await rows(`SELECT ts, terminal_id, side, price, scu FROM observation WHERE side = '${side}' AND price = 12.5`),
    ).toEqual([{ ts: 777, terminal_id: side === 'buy' ? 1 : 2, side, price: 12.5, scu: noted }]);
  });

  it('stays when the run rows fail afterwards', async () => {
    db.failNext('INSERT INTO run_event');
    await expect(recordBuy(ctx(), trade())).rejects.toThrow('injected');
    expect(await rows('SELECT id FROM observation')).toHaveLength(1);
  });
});

describe('recordIncome', () => {
  it('stores a sale of goods no run carries as a finished run of its own', async () => {
    clock = 500;
    const active = await recordBuy(ctx(), trade({ commodityId: 7 }));
    clock = 900;
    const income = await recordIncome(ctx(), trade({ commodityId: 8, terminalId: 2, scu: 3, price: 50 }));
    expect(income.run).toMatchObject({ status: 'done', startedAt: 900, endedAt: 900, vehicleId: 42 });
    expect(income.events).toMatchObject([{ type: 'sell', commodityId: 8, scu: 3 }]);
    expect(await loadRun(db, active.run.id)).toEqual(active);
    expect(log.messages()).toContain('income');
  });

  it('refuses goods the active run carries', async () => {
    await recordBuy(ctx(), trade({ commodityId: 7 }));
    await expect(recordIncome(ctx(), trade({ commodityId: 7 }))).rejects.toMatchObject({ code: 'on_board' });
  });

  it('removes its empty run when the sale cannot be written, and leaves it for the next start when that fails too', async () => {
    db.failNext('INSERT INTO run_event');
    await expect(recordIncome(ctx(), trade())).rejects.toThrow('injected');
    expect(await rows('SELECT id FROM run')).toEqual([]);

    db.failNext('INSERT INTO run_event');
    db.failNext("status = 'done' AND NOT EXISTS");
    await expect(recordIncome(ctx(), trade())).rejects.toThrow('injected failure: INSERT INTO run_event');
    expect(log.messages('warn')).toContain('cannot remove the empty run');
    expect(await rows('SELECT status FROM run')).toEqual([{ status: 'done' }]);

    // The same handle has been swept already; a new start (new handle) sweeps it.
    await repairRuns({ db, log });
    expect(await rows('SELECT id FROM run')).toHaveLength(1);
    await repairRuns({ db: faultyDb(store), log });
    expect(await rows('SELECT id FROM run')).toEqual([]);
    expect(log.entries.at(-1)).toMatchObject({ level: 'info', data: { count: 1 } });
  });
});

describe('marks and losses', () => {
  it('adds marks to the active run and closes it as lost with its cargo logged', async () => {
    clock = 100;
    const { run } = await recordBuy(ctx(), trade({ scu: 6, price: 20 }));
    clock = 160;
    await recordMark(ctx(), 'depart');
    const lost = await recordLost(ctx());
    expect(lost.run).toMatchObject({ status: 'lost', endedAt: 160 });
    expect(lost.events.map((e) => e.type)).toEqual(['buy', 'depart']);
    expect(log.entries.find((l) => l.message === 'depart')?.data).toMatchObject({ runId: run.id, ts: 160 });
    expect(log.entries.find((l) => l.message === 'lost')?.data).toEqual({
      runId: run.id,
      endedAt: 160,
      cargo: [{ commodityId: 7, scu: 6, avgBuyPrice: 20 }],
    });
  });

  it('lets two quick depart requests through the chain write one depart', async () => {
    await recordBuy(ctx(), trade());
    // What a caller that refuses a second depart does: look, then write, as one job.
    const departOnce = () =>
      serialTrade({ db, log }, async () => {
        const active = await loadActiveRun(db);
        if (!active || active.events.some((e) => e.type === 'depart')) return false;
        await insertRunEvent(db, {
          runId: active.run.id,
          ts: clock,
          type: 'depart',
          terminalId: null,
          commodityId: null,
          scu: null,
          price: null,
        });
        return true;
      });
    expect(await Promise.all([departOnce(), departOnce()])).toEqual([true, false]);
    expect(await rows("SELECT id FROM run_event WHERE type = 'depart'")).toHaveLength(1);
  });

  it('orders quick operations so a check sees the writes before it', async () => {
    const results = await Promise.allSettled([
      recordBuy(ctx(10), trade({ scu: 10 })),
      recordBuy(ctx(10), trade({ scu: 1, commodityId: 8 })),
      recordSell(ctx(10), trade({ scu: 10 })),
      recordSell(ctx(10), trade({ scu: 1 })),
    ]);
    expect(results.map((r) => (r.status === 'fulfilled' ? 'ok' : (r.reason as TradeError).code))).toEqual([
      'ok',
      'no_space',
      'ok',
      'no_active_run',
    ]);
  });

  it('keeps the order of the calls across operations that check their input first', async () => {
    const results = await Promise.allSettled([
      recordBuy(ctx(), trade()),
      recordMark(ctx(), 'depart'),
      recordSell(ctx(), trade({ terminalId: 2 })),
      recordLost(ctx()),
    ]);
    expect(results.map((r) => (r.status === 'fulfilled' ? 'ok' : (r.reason as TradeError).code))).toEqual([
      'ok',
      'ok',
      'ok',
      'no_active_run',
    ]);
    expect(await rows('SELECT type FROM run_event ORDER BY id')).toEqual([
      { type: 'buy' },
      { type: 'depart' },
      { type: 'sell' },
    ]);
  });
});

describe('repairs', () => {
  it('removes an active run that lost its first event, before the next operation', async () => {
    db.failNext('INSERT INTO run_event');
    await expect(recordBuy(ctx(), trade())).rejects.toThrow('injected');
    const [{ id }] = (await rows('SELECT id FROM run')) as Array<{ id: number }>;
    const next = await recordBuy(ctx(), trade({ scu: 100 }));
    expect(next.run.id).not.toBe(id);
    expect(log.entries.find((l) => l.message === 'repaired a run without events: removed it')?.data).toEqual({
      runId: id,
      startedAt: 10_000,
    });
  });

  it('closes a sold-out run whose closing failed, at the time of its last sale', async () => {
    clock = 100;
    await recordBuy(ctx(), trade({ scu: 10 }));
    clock = 200;
    await recordSell(ctx(), trade({ scu: 4 }));
    clock = 300;
    db.failNext('UPDATE run SET status');
    await expect(recordSell(ctx(), trade({ scu: 6 }))).rejects.toThrow('injected');
    expect((await loadActiveRun(db))?.run.status).toBe('active');
    clock = 900;
    await repairRuns({ db, log });
    const [run] = await loadAllRuns(db);
    expect(run.run).toMatchObject({ status: 'done', endedAt: 300 });
    expect(log.messages('warn')).toContain('repaired a run that was sold out: closed it as done');
  });

  it.each([
    [
      'the sweep of finished runs',
      'DELETE FROM run WHERE status IN',
      'cannot remove the finished runs without events (an income or a clearing that was cut off)',
    ],
    [
      'the look for empty active runs',
      "SELECT id, started_at FROM run WHERE status = 'active'",
      'cannot repair the runs that a trade cut off',
    ],
    [
      'the removal of an empty active run',
      "DELETE FROM run WHERE id = ? AND status = 'active'",
      'cannot repair the runs that a trade cut off',
    ],
    [
      'the read of the active run',
      "status FROM run WHERE status = 'active'",
      'cannot repair the runs that a trade cut off',
    ],
  ])('a failure in %s is a warning and the operation goes on', async (_, fragment, warning) => {
    await insertActiveRun(store, { vehicleId: null, scuCapacity: 0, startedAt: 1 });
    db.failNext(fragment);
    // When the repair could not remove the empty run, the purchase lands in it; it never fails for the repair's sake.
    const run = await recordBuy(ctx(0), trade());
    expect(run.events).toHaveLength(1);
    expect(log.messages('warn')).toContain(warning);
  });

  it('sweeps finished runs once per handle, even when the sweep failed', async () => {
    const sweep = 'DELETE FROM run WHERE status IN';
    db.failNext(sweep);
    await repairRuns({ db, log });
    await repairRuns({ db, log });
    await recordBuy(ctx(), trade());
    expect(db.seen.filter((s) => s.startsWith(sweep))).toHaveLength(1);
    // The every-time repair ran before each of the three.
    expect(db.seen.filter((s) => s.startsWith('SELECT id, started_at FROM run'))).toHaveLength(3);
  });
});

describe('clearHistory', () => {
  async function finished(endedAt: number, events = 2) {
    const id = await insertDoneRun(store, { vehicleId: null, scuCapacity: 0, startedAt: endedAt - 10, endedAt });
    for (let i = 0; i < events; i++) {
      await insertRunEvent(store, {
        runId: id,
        ts: endedAt,
        type: 'sell',
        terminalId: 1,
        commodityId: 1,
        scu: 1,
        price: 1,
      });
    }
    return id;
  }

  it('deletes finished runs that ended before the bound, never the active run or the notes', async () => {
    await finished(100);
    const atBound = await finished(200);
    await recordBuy(ctx(), trade());
    expect(await clearHistory({ db, log }, 200)).toEqual({ runs: 1, events: 2 });
    const left = (await loadAllRuns(db)).map((r) => r.run.id);
    expect(left).toContain(atBound);
    expect(left).toHaveLength(2);
    expect(await clearHistory({ db, log }, null)).toEqual({ runs: 1, events: 2 });
    expect((await loadAllRuns(db)).map((r) => r.run.status)).toEqual(['active']);
    expect(await rows('SELECT id FROM observation')).toHaveLength(1);
    expect(await clearHistory({ db, log }, null)).toEqual({ runs: 0, events: 0 });
  });

  it('deletes nothing when the events cannot be deleted', async () => {
    await finished(100);
    db.failNext('DELETE FROM run_event');
    await expect(clearHistory({ db, log }, null)).rejects.toMatchObject({
      name: 'ClearHistoryError',
      partial: false,
      events: 0,
    });
    expect(await rows('SELECT id FROM run_event')).toHaveLength(2);
    expect(log.messages('error')).toEqual(['cannot delete the events of the cleared runs: nothing was deleted']);
  });

  it('tries the runs once more, and reports the empty runs left when that fails too', async () => {
    await finished(100, 3);
    const runsStatement = 'DELETE FROM run WHERE status IN';
    // Start the handle's once-per-handle sweep first, so the faults below hit the clearing.
    await repairRuns({ db, log });
    db.failNext(runsStatement);
    expect(await clearHistory({ db, log }, null)).toEqual({ runs: 1, events: 3 });
    expect(log.messages('warn')).toContain('cannot delete the cleared runs, trying once more');

    await finished(100, 2);
    db.failNext(runsStatement, 2);
    await expect(clearHistory({ db, log }, null)).rejects.toMatchObject({ partial: true, events: 2 });
    expect(log.messages('error')).toContain(
      'cannot delete the cleared runs: their events are gone, the runs stay empty',
    );
    expect(await rows('SELECT id FROM run')).toHaveLength(1);
    expect(await rows('SELECT id FROM run_event')).toHaveLength(0);
    // Pressing the button again removes the empty run.
    expect(await clearHistory({ db, log }, null)).toEqual({ runs: 1, events: 0 });
  });
});
