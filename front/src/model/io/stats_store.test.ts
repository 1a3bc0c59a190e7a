// One trade run through the real journal on a real SQLite file, then read back
// by the statistics store and the run models together.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DbHandle } from '../../data';
import type { Reference } from '../../service';
import { phaseClock, phaseDurations, runClosedMessage, runPnl, type RunWithEvents } from '..';
import { createStatsStore, loadStatistics, type StatsSource } from './stats_store';
import { commodity, reference, terminal } from '../testing/model_fixtures';
import { recordBuy, recordMark, recordSell, type TradeContext } from './trades';
import { faultyDb } from '../../data/testing/faulty_db';
import { migratedDb } from '../../data/testing/migrated_db';
import { recordingLogger, type RecordingLogger } from '../../log/testing/recording_logger';
import type { SqliteHandle } from '../../data/testing/sqlite_handle';

const S = '\u00a0';
const T0 = 1_000_000;
const r = reference({
  terminals: [terminal(1, { nickname: 'N1' }), terminal(2, { nickname: 'N2' })],
  commodities: [commodity(5, 'Laranite', 'LARA'), commodity(6, 'Gold', 'GOLD')],
});

let store: SqliteHandle;
let log: RecordingLogger;
let clock: number;
let active: RunWithEvents | null;
let onActiveRun: (() => void) | null;

function tradeCtx(db: DbHandle = store): TradeContext {
  return { db, log, now: () => clock, settings: { vehicleId: null, scuCapacity: 100 } };
}

function source(p: Partial<StatsSource> = {}): StatsSource {
  return {
    db: () => store,
    log: () => log,
    now: () => clock,
    reference: () => r,
    activeRun: () => active,
    watchActiveRun: (fn) => {
      onActiveRun = fn;
    },
    ...p,
  };
}

async function at<T>(ts: number, step: () => Promise<T>): Promise<T> {
  clock = ts;
  return step();
}

beforeEach(async () => {
  store = await migratedDb();
  log = recordingLogger();
  clock = T0;
  active = null;
  onActiveRun = null;
});

afterEach(() => store.close());

describe('a worked run', () => {
  it('two buys, depart, arrive, and sales that empty the hold', async () => {
    const stats = createStatsStore(source());
    await stats.reload();
    expect(stats.summary).toBe('пока нет завершённых рейсов');

    await at(T0, () => recordBuy(tradeCtx(), { terminalId: 1, commodityId: 5, scu: 20, price: 1000 }));
    active = await at(T0 + 120, () => recordBuy(tradeCtx(), { terminalId: 1, commodityId: 6, scu: 10, price: 500 }));
    onActiveRun?.();
    await expect.poll(() => stats.historyList.length).toBe(1);
    await at(T0 + 600, () => recordMark(tradeCtx(), 'depart'));
    await at(T0 + 1800, () => recordMark(tradeCtx(), 'arrive'));

    // While the run goes, its history row follows the clock.
    await stats.reload();
    clock = T0 + 1850;
    expect(stats.historyList[0]).toMatchObject({
      status: 'active',
      title: 'LARA, GOLD: идёт',
      profit: '—',
      duration: '30:50',
    });
    clock = T0 + 1860;
    expect(stats.historyList[0].duration).toBe('31:00');

    const first = await at(T0 + 1900, () =>
      recordSell(tradeCtx(), { terminalId: 2, commodityId: 5, scu: 20, price: 1500 }),
    );
    expect(first.finished).toBe(false);
    const { run, finished } = await at(T0 + 2000, () =>
      recordSell(tradeCtx(), { terminalId: 2, commodityId: 6, scu: 10, price: 800 }),
    );
    expect(finished).toBe(true);

    expect(runPnl(run.run, run.events, 0)).toEqual({
      invested: 25000,
      revenue: 38000,
      profit: 13000,
      roi: 0.52,
      durationSec: 2000,
      uecPerHour: 23400,
    });
    expect(phaseDurations(run.events)).toEqual({ loadingSec: 600, flightSec: 1200, unloadingSec: 200 });
    expect(phaseClock(run.run, run.events, T0 + 9999).slots).toEqual({ loading: 600, flight: 1200, unloading: 200 });
    expect(runClosedMessage(run)).toEqual({
      text: `Рейс закрыт: +13${S}000 · 23k/ч · ROI 52%`,
      kind: 'info',
      closesRun: true,
    });

    // The store sees the closed run replace the active one and reloads by itself.
    active = null;
    clock = T0 + 2060;
    onActiveRun?.();
    await expect.poll(() => stats.routes.length).toBe(1);
    expect(
      log.entries.filter((l) => l.message === 'statistics loaded').map((l) => (l.data as { reason: string }).reason),
    ).toEqual(['data loaded', 'active run changed', 'data loaded', 'active run changed']);

    expect(stats.routes[0]).toMatchObject({
      key: '1>2:5,6',
      route: 'N1 → N2',
      commodity: 'смеш.',
      commodityHint: 'Смешанный груз: GOLD, LARA',
      runs: 1,
      time: '33:20',
      phases: '10:00 · 20:00 · 3:20',
      profit: `13${S}000`,
      roi: '52%',
      rate: '23k',
    });
    expect(stats.ownMedian).toEqual(new Map([['1>2', 2000]]));
    expect(stats.runCounts).toEqual(new Map([['1>2', 1]]));
    expect(stats.historyList).toEqual([
      {
        runId: run.run.id,
        when: expect.any(String),
        title: 'смеш.: N1 → N2',
        hint: 'LARA, GOLD: смешанный рейс, N1 → N2',
        status: 'done',
        profit: `13${S}000`,
        roi: '52%',
        duration: '33:20',
        rate: '23k',
      },
    ]);
    expect(stats.sessionList).toEqual([
      { when: expect.any(String), duration: '33:20', runs: 1, profit: `13${S}000`, rate: '23k' },
    ]);
    expect(stats.sessionNow).toEqual({ short: '+13k', line: `сессия +13${S}000 · 23k/ч`, tone: 'gain' });
    expect(stats.summary).toBe(`сессия +13${S}000 · 23k/ч · N1 → N2 · 23k/ч`);
    expect(stats.historyCounts).toEqual({ finished: 1, old: 0, since: T0 });
    // Two hours after the last record the session is over.
    clock = T0 + 2000 + 7200;
    expect(stats.sessionNow).toBeNull();
    expect(stats.summary).toBe('N1 → N2 · 23k/ч');

    // A notice without a new run object reloads nothing.
    onActiveRun?.();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(log.entries.filter((l) => l.message === 'statistics loaded')).toHaveLength(4);
  });
});

describe('statistics store', () => {
  async function oneDoneRun() {
    await at(T0, () => recordBuy(tradeCtx(), { terminalId: 1, commodityId: 5, scu: 10, price: 100 }));
    await at(T0 + 100, () => recordSell(tradeCtx(), { terminalId: 2, commodityId: 5, scu: 10, price: 200 }));
  }

  it('keeps the last statistics when a read fails', async () => {
    await oneDoneRun();
    const db = faultyDb(store);
    const stats = createStatsStore(source({ db: () => db }));
    await stats.reload();
    expect(stats.routes).toHaveLength(1);
    db.failNext('FROM run_event');
    await stats.reload('price recorded');
    expect(stats.routes).toHaveLength(1);
    expect(log.entries.filter((l) => l.level === 'error').map((l) => l.message)).toEqual([
      'cannot load the statistics',
    ]);
    expect(await loadStatistics(db, log)).not.toBeNull();
  });

  it('lets the last started reload win', async () => {
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    let calls = 0;
    const slowFirst: DbHandle = {
      async select(sql, params) {
        calls += 1;
        if (calls === 1) await gate;
        return store.select(sql, params);
      },
      execute: (sql, params) => store.execute(sql, params),
    };
    const stats = createStatsStore(source({ db: () => slowFirst }));
    const older = stats.reload('older');
    await oneDoneRun();
    await stats.reload('newer');
    expect(stats.routes).toHaveLength(1);
    release();
    await older;
    // The older read started before the run existed; it must not undo the newer one.
    expect(stats.routes).toHaveLength(1);
    const reasons = log.entries
      .filter((l) => l.message === 'statistics loaded')
      .map((l) => (l.data as { reason: string }).reason);
    expect(reasons).toEqual(['newer']);
  });

  it('shows neutral values for a list that cannot be built, leaving the others', async () => {
    await oneDoneRun();
    await at(T0 + 200, () => recordBuy(tradeCtx(), { terminalId: 1, commodityId: 5, scu: 1, price: 100 }));
    const broken = { ...r, terminals: null } as unknown as Reference;
    const stats = createStatsStore(source({ reference: () => broken }));
    await stats.reload();
    expect(stats.routes).toEqual([]);
    expect(stats.historyList).toEqual([]);
    expect(stats.historyCounts).toEqual({ finished: 1, old: 0, since: T0 });
    expect(stats.sessionList).toHaveLength(1);
    expect(stats.summary.startsWith('сессия +1')).toBe(true);
    clock += 1;
    expect(stats.historyList).toEqual([]);
    // Each failure is told once, not on every read.
    void stats.routes;
    expect(log.entries.filter((l) => l.level === 'error').map((l) => l.message)).toEqual([
      'cannot build the route rows',
      'cannot build the history rows',
    ]);
  });

  it('switches tabs, reloading for the sessions', async () => {
    const stats = createStatsStore(source());
    expect(stats.view).toBe('routes');
    stats.setView('routes');
    expect(log.entries).toEqual([]);
    stats.setView('sessions');
    expect(stats.view).toBe('sessions');
    await expect.poll(() => log.entries.filter((l) => l.message === 'statistics loaded').length).toBe(1);
    expect(log.entries[0]).toMatchObject({
      level: 'info',
      category: 'ui',
      message: 'statistics view',
      data: { from: 'routes', to: 'sessions' },
    });
    expect(log.entries[1].data).toMatchObject({ reason: 'sessions opened' });
    await stats.opened();
    expect(log.entries[2].data).toMatchObject({ reason: 'section opened' });
  });
});
