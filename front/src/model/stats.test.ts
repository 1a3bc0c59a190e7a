import { describe, expect, it } from 'vitest';
import { formatDate, formatStamp } from './format';
import {
  buildSessions,
  clearCount,
  clearQuestion,
  clearResultText,
  countHistory,
  deriveStatistics,
  currentSession,
  historyCountText,
  historyRows,
  median,
  pluralRuns,
  routeRows,
  sessionNowFigures,
  sessionRows,
  statsSummary,
  type Session,
} from './stats';
import type { RunWithEvents } from './journal';
import { commodity, reference, runWith, terminal } from './testing/model_fixtures';

// The route tables as the statistics store derives them from one load.
const tablesOf = (runs: RunWithEvents[]) => deriveStatistics({ runs, recordTs: [] });
const routeTable = (runs: RunWithEvents[]) => tablesOf(runs).stats;
const ownMedianTimes = (runs: RunWithEvents[]) => tablesOf(runs).ownMedian;
const runCountsByRoute = (runs: RunWithEvents[]) => tablesOf(runs).runCounts;

const S = '\u00a0';
const r = reference({
  terminals: [1, 2, 3, 4].map((id) => terminal(id, { nickname: `N${id}` })),
  commodities: [commodity(5, 'Laranite', 'LARA'), commodity(6, 'Gold', 'GOLD'), commodity(7, 'Beryl', 'BERY')],
});

// Newest start first, as the journal reads them.
const r1 = runWith({ id: 1, status: 'done', endedAt: 2800 }, [
  [1000, 'buy', 1, 5, 10, 100],
  [1600, 'depart'],
  [2400, 'arrive'],
  [2800, 'sell', 2, 5, 10, 150],
]);
const r2 = runWith({ id: 2, status: 'done', endedAt: 13610 }, [
  [10000, 'buy', 1, 6, 5, 200],
  [10010, 'buy', 1, 5, 10, 100],
  [13610, 'sell', 2, 5, 10, 130],
  [13610, 'sell', 2, 6, 5, 260],
]);
const r3 = runWith({ id: 3, status: 'lost', endedAt: 21500 }, [[21000, 'buy', 1, 5, 10, 100]]);
const r4 = runWith({ id: 4, status: 'done', endedAt: 30000 }, [[30000, 'sell', 3, 7, 2, 500]]);
const r5 = runWith({ id: 5, status: 'done', endedAt: 40000 }, [
  [40000, 'buy', 3, 5, 1, 100],
  [40000, 'sell', 4, 5, 1, 400],
]);
const runs = [r5, r4, r3, r2, r1];

describe('run counts and clearing texts', () => {
  it.each([
    [0, 'рейсов'],
    [1, 'рейс'],
    [2, 'рейса'],
    [4, 'рейса'],
    [5, 'рейсов'],
    [11, 'рейсов'],
    [12, 'рейсов'],
    [14, 'рейсов'],
    [21, 'рейс'],
    [22, 'рейса'],
    [111, 'рейсов'],
    [1004, 'рейса'],
    [-21, 'рейс'],
  ])('pluralRuns(%s) = %s', (n, word) => expect(pluralRuns(n)).toBe(word));

  it('counts finished and old runs', () => {
    const now = 40000 + 30 * 86400;
    const active = runWith({ id: 9, status: 'active', startedAt: 500 }, [[500, 'buy', 1, 5, 1, 1]]);
    // r1 to r4 ended more than 30 days before now; r5 ended exactly 30 days before: not old.
    const counts = countHistory([active, ...runs], now);
    expect(counts).toEqual({ finished: 5, old: 4, since: 1000 });
    expect(clearCount('old', counts)).toBe(4);
    expect(clearCount('all', counts)).toBe(5);
    expect(historyCountText(counts)).toBe(`История: 5 рейсов, с ${formatDate(1000)}`);
    expect(historyCountText(countHistory([active], now))).toBe('История пуста');
    expect(formatDate(new Date(2026, 2, 5, 12).getTime() / 1000)).toBe('05.03.2026');
  });

  it('asks and answers in the right word form', () => {
    expect(clearQuestion('old', 21)).toEqual({
      text: 'Удалить 21 рейс старше 30 дней? Рейтинг маршрутов и сессии пересчитаются по оставшимся. Свои цены не трогаются.',
      yes: 'Да, удалить',
    });
    expect(clearQuestion('all', 3).text).toBe(
      'Удалить всю историю — 3 рейса? Рейтинг маршрутов и сессии пересчитаются по оставшимся. Идущий рейс и свои цены не трогаются.',
    );
    expect([clearResultText(0), clearResultText(1), clearResultText(12)]).toEqual([
      'Удалять было нечего',
      'Удалено 1 рейс',
      'Удалено 12 рейсов',
    ]);
  });
});

describe('route table, own medians and run counts', () => {
  it('takes medians of odd and even lists', () => {
    expect(median([5, 1, 3])).toBe(3);
    expect(median([4, 1, 3, 10])).toBe(3.5);
  });

  it('groups done runs by route and commodity set, ranked by rate', () => {
    const stats = routeTable(runs);
    expect(stats.map((s) => [s.originId, s.destId, s.commodityIds, s.runs])).toEqual([
      [1, 2, [5], 1],
      [1, 2, [5, 6], 1],
      [3, 4, [5], 1], // zero duration: no rate, so last
    ]);
    expect(stats[0]).toMatchObject({
      medianDurationSec: 1800,
      medianPhases: { loadingSec: 600, flightSec: 800, unloadingSec: 400 },
      totalProfit: 500,
      avgRoi: 0.5,
      uecPerHour: 1000,
    });
    expect(stats[1].medianPhases).toBeNull();
    expect(stats[2].uecPerHour).toBeNull();
    // Lost and income-only runs have no route; both commodity sets share one median.
    expect(ownMedianTimes(runs)).toEqual(
      new Map([
        ['3>4', 0],
        ['1>2', (1800 + 3610) / 2],
      ]),
    );
    expect(runCountsByRoute(runs)).toEqual(
      new Map([
        ['3>4', 1],
        ['1>2', 2],
      ]),
    );
  });

  it('keeps the newest-first group order between equal rates', () => {
    const run = (id: number, start: number, from: number) =>
      runWith({ id, status: 'done', endedAt: start + 100 }, [
        [start, 'buy', from, 5, 1, 100],
        [start + 100, 'sell', 4, 5, 1, 200],
      ]);
    const stats = routeTable([run(3, 3000, 3), run(2, 2000, 1), run(1, 1000, 2)]);
    expect(stats.map((s) => s.originId)).toEqual([3, 1, 2]);
  });

  it('writes route rows', () => {
    const rows = routeRows(routeTable(runs), r);
    expect(rows[0]).toMatchObject({
      key: '1>2:5',
      route: 'N1 → N2',
      commodity: 'LARA',
      commodityHint: null,
      time: '30:00',
      phases: '10:00 · 13:20 · 6:40',
      profit: '500',
      roi: '50%',
      rate: '1k',
    });
    expect(rows[1]).toMatchObject({
      key: '1>2:5,6',
      commodity: 'смеш.',
      commodityHint: 'Смешанный груз: GOLD, LARA',
      phases: null,
    });
    expect(rows[2].rate).toBe('—');
  });
});

describe('sessions', () => {
  it('splits at pauses longer than the gap', () => {
    const sessions = buildSessions([14401, 0, 7200], []);
    expect(sessions.map((s) => [s.startTs, s.endTs, s.uecPerHour])).toEqual([
      [14401, 14401, null],
      [0, 7200, 0],
    ]);
    expect(buildSessions([0, 7201], []).map((s) => s.startTs)).toEqual([7201, 0]);
  });

  it('assigns finished runs to the session they started in', () => {
    const ts = [1000, 2799, 10000, 13610, 21000, 30000, 40000, 99999];
    const [late, s40, s30, s20, s10, s1] = buildSessions(ts, runs);
    expect(late.runIds).toEqual([]);
    expect(s1).toMatchObject({ startTs: 1000, endTs: 2799, runIds: [1], runCount: 1, profit: 500 });
    expect(s10).toMatchObject({ runIds: [2], runCount: 1, profit: 600 });
    expect(s20).toMatchObject({
      startTs: 21000,
      endTs: 21000,
      runIds: [3],
      runCount: 1,
      profit: -1000,
      uecPerHour: null,
    });
    // An income sale adds its profit but is not a run of the session.
    expect(s30).toMatchObject({ runIds: [4], runCount: 0, profit: 1000 });
    expect(s40).toMatchObject({ runIds: [5], runCount: 1, profit: 300 });
    // Runs that start together join in id order.
    const twins = [9, 8].map((id) => runWith({ id, status: 'done', endedAt: 500 }, [[500, 'sell', 1, 5, 1, 10]]));
    expect(buildSessions([500], twins)[0].runIds).toEqual([8, 9]);
    // A run outside every session is not assigned.
    expect(buildSessions([50000], runs)[0].runIds).toEqual([]);
  });

  it('knows the current session by the age of its last record', () => {
    const sessions = buildSessions([1000, 2800], runs);
    expect(currentSession(sessions, 2800 + 7199)).toBe(sessions[0]);
    expect(currentSession(sessions, 2800 + 7200)).toBeNull();
    expect(currentSession([], 0)).toBeNull();
  });

  const session = (p: Partial<Session>): Session => ({
    startTs: 0,
    endTs: 3600,
    runIds: [1],
    runCount: 1,
    profit: 0,
    uecPerHour: null,
    ...p,
  });

  it('writes session rows, leaving out sessions of notes only', () => {
    const rows = sessionRows([
      session({ startTs: 1000, endTs: 4600, profit: 12345, uecPerHour: 12345 }),
      session({ runIds: [], runCount: 0 }),
      session({ runIds: [4], runCount: 0, profit: 800 }),
      session({ runIds: [3], runCount: 1, profit: -0.4 }),
    ]);
    expect(rows).toEqual([
      { when: formatStamp(1000), duration: '1:00:00', runs: 1, profit: `12${S}345`, rate: '12k' },
      { when: formatStamp(0), duration: '1:00:00', runs: 0, profit: '800', rate: '—' },
      { when: formatStamp(0), duration: '1:00:00', runs: 1, profit: '0', rate: '—' },
    ]);
  });

  it.each([
    [session({ profit: 12345, uecPerHour: 6000 }), { short: '+12k', line: `сессия +12${S}345 · 6k/ч`, tone: 'gain' }],
    [session({ profit: -1500 }), { short: '-2k', line: `сессия -1${S}500`, tone: 'loss' }],
    [session({ profit: 0.4, uecPerHour: 0.4 }), { short: '0', line: 'сессия 0 · 0/ч', tone: 'even' }],
    [session({ runIds: [], runCount: 0 }), null],
    [null, null],
  ])('current session figures %#', (s, figures) => expect(sessionNowFigures(s)).toEqual(figures));

  it('sums up in one line', () => {
    const rows = routeRows(routeTable(runs), r);
    const now = sessionNowFigures(session({ profit: 100 }));
    expect(statsSummary([], null)).toBe('пока нет завершённых рейсов');
    expect(statsSummary([], now)).toBe('сессия +100');
    expect(statsSummary(rows, now)).toBe('сессия +100 · N1 → N2 · 1k/ч');
    expect(statsSummary(routeRows(routeTable([r5]), r), null)).toBe('N3 → N4');
  });
});

describe('history rows', () => {
  it.each([
    ['a run without trades', runWith({ id: 1, status: 'active', startedAt: 100 }, [[100, 'depart']]), '—', '—'],
    ['an income sale', r4, 'BERY: продажа без закупки', 'BERY: продажа без закупки'],
    ['one commodity, one route', r1, 'LARA: N1 → N2', 'LARA: N1 → N2'],
    ['a lost load', r3, 'LARA: груз потерян', 'LARA: груз потерян'],
    ['a going load', runWith({ id: 6, status: 'active' }, [[100, 'buy', 1, 5, 1, 1]]), 'LARA: идёт', 'LARA: идёт'],
    [
      'a done run without a sale',
      runWith({ id: 6, status: 'done', endedAt: 200 }, [[100, 'buy', 1, 5, 1, 1]]),
      'LARA: рейс без продаж',
      'LARA: рейс без продаж',
    ],
    [
      'one commodity sold at two terminals',
      runWith({ id: 7, status: 'done', endedAt: 300 }, [
        [100, 'buy', 1, 5, 2, 10],
        [200, 'sell', 2, 5, 1, 20],
        [300, 'sell', 3, 5, 1, 20],
      ]),
      'LARA: смешанный рейс',
      'LARA: смешанный рейс',
    ],
    ['several commodities', r2, 'смеш.: N1 → N2', 'GOLD, LARA: смешанный рейс, N1 → N2'],
    [
      'several commodities from two terminals',
      runWith({ id: 8, status: 'done', endedAt: 400 }, [
        [100, 'buy', 1, 5, 1, 10],
        [150, 'buy', 2, 6, 1, 10],
        [200, 'sell', 3, 6, 1, 20],
        [400, 'sell', 4, 5, 1, 20],
      ]),
      'смеш.: N1 → N4',
      'LARA, GOLD: смешанный рейс, N1 → N4',
    ],
  ])('%s', (_, run, title, hint) => {
    expect(historyRows([run], r, 0)[0]).toMatchObject({ title, hint });
  });

  it('shows the going run by its time so far only', () => {
    const going = runWith({ id: 6, status: 'active', startedAt: 100 }, [[100, 'buy', 1, 5, 10, 100]]);
    const [row, done] = historyRows([going, r1], r, 100 + 65);
    expect(row).toMatchObject({
      runId: 6,
      when: formatStamp(100),
      status: 'active',
      profit: '—',
      roi: '—',
      rate: '—',
      duration: '1:05',
    });
    expect(done).toMatchObject({ status: 'done', profit: '500', roi: '50%', duration: '30:00', rate: '1k' });
    expect(historyRows([r4], r, 0)[0]).toMatchObject({ profit: `1${S}000`, roi: '—', duration: '—', rate: '—' });
  });
});
