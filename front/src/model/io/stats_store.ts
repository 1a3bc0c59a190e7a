// The statistics the views read, kept beside the application store. Its state
// lives in cells handed in by the caller: plain ones by default, rune-backed ones
// in a Svelte module (a cell over `$state.raw`), so that every getter below is
// tracked where it is read and recomputes only when what it reads has changed.
import { loadJournalAndRecords, type DbHandle } from '../../data';
import type { Logger } from '../../log';
import type { Reference } from '../../service';
import {
  countHistory,
  currentSession,
  type DerivedStatistics,
  deriveStatistics,
  type HistoryCounts,
  historyRow,
  type HistoryRow,
  historyRows,
  type RouteRow,
  routeRows,
  type RunWithEvents,
  sessionNowFigures,
  SESSION_GAP_SEC,
  type SessionNowFigures,
  type SessionRow,
  sessionRows,
  type StatisticsData,
  statsSummary,
  type StatsView,
} from '..';
import { newestGuard } from '../../util';

export async function loadStatistics(db: DbHandle, log: Logger): Promise<StatisticsData | null> {
  try {
    const { runs, recordTs, finished } = await loadJournalAndRecords(db);
    return { runs, recordTs, finished };
  } catch (err) {
    log.error('ui', 'cannot load the statistics', { err });
    return null;
  }
}

export interface Cell<T> {
  get(): T;
  set(value: T): void;
}

export type CellFactory = <T>(initial: T) => Cell<T>;

export function plainCell<T>(initial: T): Cell<T> {
  let value = initial;
  return {
    get: () => value,
    set: (next) => {
      value = next;
    },
  };
}

/** What the statistics read from the application store. */
export interface StatsSource {
  db(): DbHandle;
  log(): Logger;
  now(): number;
  reference(): Reference;
  activeRun(): RunWithEvents | null;
  /** Calls back whenever the store's active run may have been replaced. */
  watchActiveRun(onChange: () => void): void;
}

export interface StatsStore {
  readonly view: StatsView;
  readonly ownMedian: Map<string, number>;
  readonly runCounts: Map<string, number>;
  readonly routes: RouteRow[];
  readonly sessionNow: SessionNowFigures | null;
  /** When the newest session stops being the current one (Unix seconds), or null with none. */
  readonly sessionEndsAt: number | null;
  readonly summary: string;
  readonly historyList: HistoryRow[];
  readonly historyCounts: HistoryCounts;
  readonly sessionList: SessionRow[];
  reload(reason?: string): Promise<void>;
  opened(): Promise<void>;
  setView(view: StatsView): void;
}

interface Loaded {
  data: StatisticsData;
  derived: DerivedStatistics;
}

const EMPTY: Loaded = {
  data: { runs: [], recordTs: [] },
  derived: { stats: [], ownMedian: new Map(), runCounts: new Map(), sessions: [] },
};

/** Recomputes only when one of its inputs is a different value or object. */
function memo<A extends unknown[], T>(compute: (...deps: A) => T): (...deps: A) => T {
  let last: A | null = null;
  let value!: T;
  return (...deps: A) => {
    const held = last;
    if (held === null || deps.some((d, i) => !Object.is(d, held[i]))) {
      value = compute(...deps);
      last = deps;
    }
    return value;
  };
}

export function createStatsStore(source: StatsSource, cell: CellFactory = plainCell): StatsStore {
  const loaded = cell<Loaded>(EMPTY);
  const view = cell<StatsView>('routes');
  const guard = newestGuard();
  let watching = false;
  let seenRun: RunWithEvents | null = null;

  const guarded = <T>(message: string, fallback: T, compute: () => T): T => {
    try {
      return compute();
    } catch (err) {
      try {
        source.log().error('ui', message, { err });
      } catch {
        // Nothing is left to tell about a logger that fails.
      }
      return fallback;
    }
  };

  const routes = memo((stats: DerivedStatistics['stats'], r: Reference) =>
    guarded('cannot build the route rows', [] as RouteRow[], () => routeRows(stats, r)),
  );
  const sessionNow = memo((sessions: DerivedStatistics['sessions'], now: number) =>
    sessionNowFigures(currentSession(sessions, now)),
  );
  // Finished runs do not follow the clock: their rows are built once per load.
  const baseHistory = memo((runs: RunWithEvents[], r: Reference) =>
    guarded('cannot build the history rows', [] as HistoryRow[], () => historyRows(runs, r, 0)),
  );
  const liveHistory = memo((base: HistoryRow[], runs: RunWithEvents[], r: Reference, now: number) =>
    guarded('cannot build the history rows of the run that is going', base, () =>
      runs.map((entry, i) => (entry.run.status === 'active' ? historyRow(entry, r, now) : base[i])),
    ),
  );
  const counts = memo((runs: RunWithEvents[], now: number) =>
    guarded('cannot count the history', { finished: 0, old: 0, since: null } as HistoryCounts, () =>
      countHistory(runs, now),
    ),
  );
  const sessions = memo((list: DerivedStatistics['sessions']) =>
    guarded('cannot build the session rows', [] as SessionRow[], () => sessionRows(list)),
  );

  const watch = () => {
    if (watching) return;
    watching = true;
    seenRun = source.activeRun();
    source.watchActiveRun(() => {
      const run = source.activeRun();
      if (run === seenRun) return;
      seenRun = run;
      void store.reload('active run changed');
    });
  };

  const store: StatsStore = {
    get view() {
      return view.get();
    },
    get ownMedian() {
      return loaded.get().derived.ownMedian;
    },
    get runCounts() {
      return loaded.get().derived.runCounts;
    },
    get routes() {
      return routes(loaded.get().derived.stats, source.reference());
    },
    get sessionNow() {
      return sessionNow(loaded.get().derived.sessions, source.now());
    },
    get sessionEndsAt() {
      const newest = loaded.get().derived.sessions[0];
      return newest ? newest.endTs + SESSION_GAP_SEC : null;
    },
    get summary() {
      return statsSummary(store.routes, store.sessionNow);
    },
    get historyList() {
      const { runs } = loaded.get().data;
      const r = source.reference();
      const base = baseHistory(runs, r);
      // Only a going run makes the list follow the clock; base rows that could
      // not be built stay the empty list.
      if (base.length !== runs.length || !runs.some((entry) => entry.run.status === 'active')) return base;
      return liveHistory(base, runs, r, source.now());
    },
    get historyCounts() {
      return counts(loaded.get().data.runs, source.now());
    },
    get sessionList() {
      return sessions(loaded.get().derived.sessions);
    },
    async reload(reason = 'data loaded') {
      try {
        watch();
        const current = guard.begin();
        const data = await loadStatistics(source.db(), source.log());
        if (data === null || !current()) return;
        loaded.set({ data, derived: deriveStatistics(data) });
        source.log().debug('ui', 'statistics loaded', {
          reason,
          runs: data.runs.length,
          records: data.recordTs.length,
        });
      } catch (err) {
        try {
          source.log().error('ui', 'cannot load the statistics', { reason, err });
        } catch {
          // As above.
        }
      }
    },
    opened() {
      return store.reload('section opened');
    },
    setView(next) {
      const from = view.get();
      if (next === from) return;
      source.log().info('ui', 'statistics view', { from, to: next });
      view.set(next);
      if (next === 'sessions') void store.reload('sessions opened');
    },
  };
  return store;
}
