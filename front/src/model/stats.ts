// Statistics over the trade journal: the player's own routes ranked by UEC per
// hour, the history of runs, sessions of activity, and the figures other views
// borrow (own median run times, run counts per route, the current session).
import { routeKey } from '../data';
import type { Reference } from '../service';
import {
  DASH,
  formatDate,
  formatDuration,
  formatNumber,
  formatRoi,
  formatShort,
  formatStamp,
  shortRate,
} from './format';
import {
  isIncomeOnly,
  phaseDurations,
  runPnl,
  runRoute,
  singleCommodityRoute,
  tradesOf,
  type PhaseDurations,
  type Run,
  type RunEvent,
  type RunStatus,
  type RunWithEvents,
} from './journal';
import { commodityCode, terminalLabel } from './names';

/** A pause between two records longer than this starts a new session. */
export const SESSION_GAP_SEC = 7200;
/** Finished runs that ended longer ago than this are "old" for clearing. */
export const OLD_RUN_SEC = 30 * 86_400;

export interface StatisticsData {
  runs: RunWithEvents[];
  recordTs: number[];
  /**
   * The finished runs among `runs`, in their order, when they come as one kept
   * list: the route tables, which only finished runs feed, are then worked out
   * once per list instead of once per load.
   */
  finished?: readonly RunWithEvents[];
}

export interface CompletedRunFact {
  originId: number;
  destId: number;
  commodityIds: number[];
  durationSec: number;
  profit: number;
  roi: number | null;
  phases: PhaseDurations | null;
}

export interface RouteStat {
  originId: number;
  destId: number;
  commodityIds: number[];
  runs: number;
  medianDurationSec: number;
  medianPhases: PhaseDurations | null;
  totalProfit: number;
  avgRoi: number;
  uecPerHour: number | null;
}

export interface Session {
  startTs: number;
  endTs: number;
  runIds: number[];
  runCount: number;
  profit: number;
  uecPerHour: number | null;
}

export interface HistoryCounts {
  finished: number;
  old: number;
  since: number | null;
}

export interface DerivedStatistics {
  stats: RouteStat[];
  ownMedian: Map<string, number>;
  runCounts: Map<string, number>;
  sessions: Session[];
}

export type Tone = 'gain' | 'loss' | 'even';

export interface RunFigures {
  profit: string;
  roi: string;
  duration: string;
  rate: string;
  tone: Tone;
}

export interface RouteRow {
  stat: RouteStat;
  key: string;
  route: string;
  commodity: string;
  commodityHint: string | null;
  runs: number;
  time: string;
  phases: string | null;
  profit: string;
  roi: string;
  rate: string;
}

export interface HistoryRow {
  runId: number;
  when: string;
  title: string;
  hint: string;
  status: RunStatus;
  profit: string;
  roi: string;
  duration: string;
  rate: string;
}

export interface SessionRow {
  when: string;
  duration: string;
  runs: number;
  profit: string;
  rate: string;
}

export interface SessionNowFigures {
  short: string;
  line: string;
  tone: Tone;
}

export type StatsView = 'routes' | 'history' | 'sessions';
export type ClearScope = 'old' | 'all';

export const statsViews: ReadonlyArray<{ id: StatsView; label: string; title: string }> = [
  { id: 'routes', label: 'Маршруты', title: 'Мои маршруты по UEC в час' },
  { id: 'history', label: 'История', title: 'Все рейсы, новые сверху' },
  { id: 'sessions', label: 'Сессии', title: 'Пауза между записями дольше двух часов начинает новую сессию' },
];

/** Eight rows of the shared row height plus the header. */
export const STATS_BODY_MAX_HEIGHT = 'calc(var(--hv-row-h) * 8 + 18px)';

export const clearHistoryButtons: ReadonlyArray<{ scope: ClearScope; label: string; title: string }> = [
  {
    scope: 'old',
    label: 'Очистить старше 30 дней',
    title:
      'Удаляет завершённые и потерянные рейсы, которые закончились больше 30 дней назад. Идущий рейс и свои цены остаются.',
  },
  {
    scope: 'all',
    label: 'Очистить всю историю',
    title: 'Удаляет все завершённые и потерянные рейсы. Идущий рейс и свои цены остаются.',
  },
];

export function countHistory(runs: readonly RunWithEvents[], now: number): HistoryCounts {
  const bound = now - OLD_RUN_SEC;
  let finished = 0;
  let old = 0;
  let since: number | null = null;
  for (const { run } of runs) {
    if (run.status === 'active') continue;
    finished += 1;
    if (run.endedAt !== null && run.endedAt < bound) old += 1;
    if (since === null || run.startedAt < since) since = run.startedAt;
  }
  return { finished, old, since };
}

export function clearCount(scope: ClearScope, counts: HistoryCounts): number {
  return scope === 'old' ? counts.old : counts.finished;
}

export function pluralRuns(n: number): string {
  const t = Math.abs(n) % 100;
  const u = t % 10;
  if (t >= 11 && t <= 14) return 'рейсов';
  if (u === 1) return 'рейс';
  if (u >= 2 && u <= 4) return 'рейса';
  return 'рейсов';
}

export function historyCountText(counts: HistoryCounts): string {
  if (counts.finished === 0 || counts.since === null) return 'История пуста';
  return `История: ${counts.finished} ${pluralRuns(counts.finished)}, с ${formatDate(counts.since)}`;
}

export function clearQuestion(scope: ClearScope, n: number): { text: string; yes: string } {
  const word = pluralRuns(n);
  const common = 'Рейтинг маршрутов и сессии пересчитаются по оставшимся.';
  const text =
    scope === 'old'
      ? `Удалить ${n} ${word} старше 30 дней? ${common} Свои цены не трогаются.`
      : `Удалить всю историю — ${n} ${word}? ${common} Идущий рейс и свои цены не трогаются.`;
  return { text, yes: 'Да, удалить' };
}

export function clearResultText(n: number): string {
  return n === 0 ? 'Удалять было нечего' : `Удалено ${n} ${pluralRuns(n)}`;
}

// A frozen journal entry (the kept reads hand them out) never changes, so what
// is worked out from one is kept beside it: a reload after a trade works out
// the going run again and looks the finished ones up.
function keptFor<V>(cache: WeakMap<RunWithEvents, V>, entry: RunWithEvents, compute: () => V): V {
  if (!Object.isFrozen(entry)) return compute();
  if (cache.has(entry)) return cache.get(entry) as V;
  const value = compute();
  cache.set(entry, value);
  return value;
}

const facts = new WeakMap<RunWithEvents, CompletedRunFact | null>();

function factOf(entry: RunWithEvents): CompletedRunFact | null {
  const { run, events } = entry;
  if (run.status !== 'done') return null;
  const route = runRoute(events);
  if (!route) return null;
  const pnl = runPnl(run, events, run.startedAt);
  return {
    ...route,
    durationSec: pnl.durationSec,
    profit: pnl.profit,
    roi: pnl.roi,
    phases: phaseDurations(events),
  };
}

export function completedRunFacts(runs: readonly RunWithEvents[]): CompletedRunFact[] {
  const out: CompletedRunFact[] = [];
  for (const entry of runs) {
    const fact = keptFor(facts, entry, () => factOf(entry));
    if (fact) out.push(fact);
  }
  return out;
}

export function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function routeStatKey(originId: number, destId: number, commodityIds: readonly number[]): string {
  return `${routeKey(originId, destId)}:${commodityIds.join(',')}`;
}

function groupBy<T>(items: readonly T[], keyOf: (item: T) => string): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const key = keyOf(item);
    let group = groups.get(key);
    if (!group) groups.set(key, (group = []));
    group.push(item);
  }
  return groups;
}

function routeStatOf(facts: readonly CompletedRunFact[]): RouteStat {
  const first = facts[0];
  const phased = facts.flatMap((f) => (f.phases ? [f.phases] : []));
  const rois = facts.flatMap((f) => (f.roi === null ? [] : [f.roi]));
  const totalProfit = facts.reduce((sum, f) => sum + f.profit, 0);
  const totalSec = facts.reduce((sum, f) => sum + f.durationSec, 0);
  return {
    originId: first.originId,
    destId: first.destId,
    commodityIds: first.commodityIds,
    runs: facts.length,
    medianDurationSec: median(facts.map((f) => f.durationSec)),
    medianPhases:
      phased.length === 0
        ? null
        : {
            loadingSec: median(phased.map((p) => p.loadingSec)),
            flightSec: median(phased.map((p) => p.flightSec)),
            unloadingSec: median(phased.map((p) => p.unloadingSec)),
          },
    totalProfit,
    avgRoi: rois.length === 0 ? 0 : rois.reduce((a, b) => a + b, 0) / rois.length,
    uecPerHour: totalSec > 0 ? (totalProfit * 3600) / totalSec : null,
  };
}

function routeTableOf(facts: readonly CompletedRunFact[]): RouteStat[] {
  const groups = groupBy(facts, (f) => routeStatKey(f.originId, f.destId, f.commodityIds));
  const stats = [...groups.values()].map(routeStatOf);
  // Array.prototype.sort is stable: equal rates keep the newest-first group order.
  return stats.sort((a, b) => {
    if (a.uecPerHour === null || b.uecPerHour === null) {
      return a.uecPerHour === null ? (b.uecPerHour === null ? 0 : 1) : -1;
    }
    return b.uecPerHour - a.uecPerHour;
  });
}

function ownMedianOf(facts: readonly CompletedRunFact[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const [key, group] of groupBy(facts, (f) => routeKey(f.originId, f.destId))) {
    out.set(key, median(group.map((f) => f.durationSec)));
  }
  return out;
}

function runCountsOf(facts: readonly CompletedRunFact[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const f of facts) {
    const key = routeKey(f.originId, f.destId);
    out.set(key, (out.get(key) ?? 0) + 1);
  }
  return out;
}

const sessionProfits = new WeakMap<RunWithEvents, number>();

export function buildSessions(
  recordTs: readonly number[],
  runs: readonly RunWithEvents[],
  gap = SESSION_GAP_SEC,
): Session[] {
  const sessions: Session[] = [];
  for (const t of [...recordTs].sort((a, b) => a - b)) {
    const last = sessions[sessions.length - 1];
    if (last && t - last.endTs <= gap) last.endTs = t;
    else sessions.push({ startTs: t, endTs: t, runIds: [], runCount: 0, profit: 0, uecPerHour: null });
  }
  const finished = runs
    .filter(({ run }) => run.status === 'done' || run.status === 'lost')
    .sort((a, b) => a.run.startedAt - b.run.startedAt || a.run.id - b.run.id);
  // Both lists ascend and sessions do not overlap, so one forward walk assigns every run.
  let at = 0;
  for (const entry of finished) {
    const { run, events } = entry;
    while (at < sessions.length && sessions[at].endTs < run.startedAt) at += 1;
    const session = sessions[at];
    if (!session || session.startTs > run.startedAt) continue;
    session.runIds.push(run.id);
    if (!isIncomeOnly(events)) session.runCount += 1;
    session.profit += keptFor(sessionProfits, entry, () => runPnl(run, events, run.endedAt ?? run.startedAt).profit);
  }
  for (const s of sessions) {
    const length = s.endTs - s.startTs;
    s.uecPerHour = length > 0 ? (s.profit * 3600) / length : null;
  }
  return sessions.reverse();
}

export function currentSession(sessions: readonly Session[], now: number): Session | null {
  const newest = sessions[0];
  return newest && now - newest.endTs < SESSION_GAP_SEC ? newest : null;
}

function toneOf(profit: number): Tone {
  const whole = Math.round(profit);
  return whole > 0 ? 'gain' : whole < 0 ? 'loss' : 'even';
}

export function runFigures(run: Run, events: readonly RunEvent[], now: number): RunFigures {
  const pnl = runPnl(run, events, now);
  const incomeOnly = isIncomeOnly(events);
  return {
    profit: formatNumber(pnl.profit),
    roi: pnl.roi === null ? DASH : formatRoi(pnl.roi),
    duration: incomeOnly ? DASH : formatDuration(pnl.durationSec),
    rate: incomeOnly || pnl.uecPerHour === null ? DASH : formatShort(pnl.uecPerHour),
    tone: toneOf(pnl.profit),
  };
}

function routeText(r: Reference, originId: number | null, destId: number | null): string {
  const label = (id: number | null) => (id === null ? DASH : terminalLabel(r, id));
  return `${label(originId)} → ${label(destId)}`;
}

const MIXED = 'смеш.';

export function routeRows(stats: readonly RouteStat[], r: Reference): RouteRow[] {
  return stats.map((stat) => {
    const single = stat.commodityIds.length === 1;
    const codes = stat.commodityIds.map((id) => commodityCode(r, id)).sort();
    const phases = stat.medianPhases;
    return {
      stat,
      key: routeStatKey(stat.originId, stat.destId, stat.commodityIds),
      route: routeText(r, stat.originId, stat.destId),
      commodity: single ? codes[0] : MIXED,
      commodityHint: single ? null : `Смешанный груз: ${codes.join(', ')}`,
      runs: stat.runs,
      time: formatDuration(stat.medianDurationSec),
      phases:
        phases === null
          ? null
          : [phases.loadingSec, phases.flightSec, phases.unloadingSec].map(formatDuration).join(' · '),
      profit: formatNumber(stat.totalProfit),
      roi: formatRoi(stat.avgRoi),
      rate: stat.uecPerHour === null ? DASH : formatShort(stat.uecPerHour),
    };
  });
}

function historyTitle(entry: RunWithEvents, r: Reference): { title: string; hint: string } {
  const { run, events } = entry;
  const trades = tradesOf(events);
  if (trades.length === 0) return { title: DASH, hint: DASH };
  const ids = [...new Set(trades.map((t) => t.commodityId))];
  const c = ids.map((id) => commodityCode(r, id)).join(', ');
  const both = (x: string) => ({ title: `${c}: ${x}`, hint: `${c}: ${x}` });
  if (isIncomeOnly(events)) return both('продажа без закупки');
  const single = singleCommodityRoute(events);
  if (single) return both(routeText(r, single.originId, single.destId));
  if (!trades.some((t) => t.type === 'sell')) {
    return both(run.status === 'lost' ? 'груз потерян' : run.status === 'active' ? 'идёт' : 'рейс без продаж');
  }
  if (ids.length === 1) return both('смешанный рейс');
  const firstBuy = trades.find((t) => t.type === 'buy');
  const lastSell = trades.findLast((t) => t.type === 'sell');
  const route = routeText(r, firstBuy?.terminalId ?? null, lastSell?.terminalId ?? null);
  return { title: `${MIXED}: ${route}`, hint: `${c}: смешанный рейс, ${route}` };
}

export function historyRow(entry: RunWithEvents, r: Reference, now: number): HistoryRow {
  const { run, events } = entry;
  const figures = runFigures(run, events, now);
  const going = run.status === 'active';
  return {
    runId: run.id,
    when: formatStamp(run.startedAt),
    ...historyTitle(entry, r),
    status: run.status,
    profit: going ? DASH : figures.profit,
    roi: going ? DASH : figures.roi,
    duration: figures.duration,
    rate: going ? DASH : figures.rate,
  };
}

const rows = new WeakMap<RunWithEvents, { r: Reference; now: number; row: HistoryRow }>();

export function historyRows(runs: readonly RunWithEvents[], r: Reference, now: number): HistoryRow[] {
  return runs.map((entry) => {
    const held = Object.isFrozen(entry) ? rows.get(entry) : undefined;
    if (held && held.r === r && held.now === now) return held.row;
    const row = historyRow(entry, r, now);
    if (Object.isFrozen(entry)) rows.set(entry, { r, now, row });
    return row;
  });
}

export function sessionRows(sessions: readonly Session[]): SessionRow[] {
  return sessions
    .filter((s) => !(s.runCount === 0 && Math.round(s.profit) === 0))
    .map((s) => ({
      when: formatStamp(s.startTs),
      duration: formatDuration(s.endTs - s.startTs),
      runs: s.runCount,
      profit: formatNumber(s.profit),
      rate: s.uecPerHour === null ? DASH : formatShort(s.uecPerHour),
    }));
}

export function sessionNowFigures(session: Session | null): SessionNowFigures | null {
  if (!session || session.runIds.length === 0) return null;
  const tone = toneOf(session.profit);
  const plus = (text: string) => (tone === 'gain' ? `+${text}` : text);
  let line = `сессия ${plus(formatNumber(session.profit))}`;
  const rate = shortRate(session.uecPerHour);
  if (rate !== null) line += ` · ${rate}`;
  return { short: plus(formatShort(session.profit)), line, tone };
}

export function statsSummary(rows: readonly RouteRow[], sessionNow: SessionNowFigures | null): string {
  const parts: string[] = [];
  if (sessionNow) parts.push(sessionNow.line);
  const best = rows[0];
  if (best) parts.push(best.rate === DASH ? best.route : `${best.route} · ${best.rate}/ч`);
  return parts.length === 0 ? 'пока нет завершённых рейсов' : parts.join(' · ');
}

type RouteTables = Omit<DerivedStatistics, 'sessions'>;

function routeTablesOf(runs: readonly RunWithEvents[]): RouteTables {
  // The facts are the costly part; the three tables share one pass over the runs.
  const facts = completedRunFacts(runs);
  return { stats: routeTableOf(facts), ownMedian: ownMedianOf(facts), runCounts: runCountsOf(facts) };
}

const tablesOfFinished = new WeakMap<readonly RunWithEvents[], RouteTables>();

export function deriveStatistics(data: StatisticsData): DerivedStatistics {
  const { finished } = data;
  let tables = finished && Object.isFrozen(finished) ? tablesOfFinished.get(finished) : undefined;
  if (!tables) {
    tables = routeTablesOf(finished ?? data.runs);
    if (finished && Object.isFrozen(finished)) tablesOfFinished.set(finished, tables);
  }
  return { ...tables, sessions: buildSessions(data.recordTs, data.runs) };
}
