// The going run as the overlay shows it: its phases and their clocks, the next
// mark, why a mark is refused, what the run should earn at its target, where
// else its goods would sell, and the short messages around a run.
import { distanceKey, routeKey, type SettingKey, type Settings } from '../data';
import type { Reference } from '../service';
import { DASH, formatDuration, formatNumber, formatRoi, formatShort } from './format';
import {
  cargoOf,
  isIncomeOnly,
  runPnl,
  type CargoLine,
  type MarkType,
  type Run,
  type RunEvent,
  type RunWithEvents,
} from './journal';
import { hasPriceBounds, resolveCell, type MarketCell, type MarketIndex } from './market';
import { legSeconds, type EvaluationContext } from './routes';
import { runFigures } from './stats';

export type Phase = 'loading' | 'flight' | 'unloading';
export const PHASES: readonly Phase[] = ['loading', 'flight', 'unloading'];

export const phaseNames: Readonly<Record<Phase, string>> = {
  loading: 'Погрузка',
  flight: 'Полёт',
  unloading: 'Выгрузка',
};

export const phaseLabels: Readonly<Record<Phase, string>> = {
  loading: 'ПОГРУЗКА',
  flight: 'ПОЛЁТ',
  unloading: 'ВЫГРУЗКА',
};

export const KEYS_HINT = 'В полёте курсора нет: назначь клавиши «Взлетел» и «Прилетел»';
/** Alternatives to selling here that the sell-here card lists. */
export const ALTERNATIVES_KEPT = 3;

export interface PhaseSegment {
  phase: Phase;
  from: number;
}

export interface PhaseClock {
  phase: Phase;
  sinceSec: number;
  slots: Record<Phase, number | null>;
  totalSec: number;
}

export interface PhaseStep {
  phase: Phase;
  name: string;
  text: string;
  state: 'running' | 'future' | 'done';
}

export function phaseTimeline(run: Run, events: readonly RunEvent[]): PhaseSegment[] {
  const segments: PhaseSegment[] = [{ phase: 'loading', from: run.startedAt }];
  let current: Phase = 'loading';
  for (const e of events) {
    let next: Phase = current;
    if (e.type === 'depart') next = 'flight';
    else if (e.type === 'arrive') next = 'unloading';
    else if (e.type === 'buy' && current === 'unloading') next = 'loading';
    if (next !== current) {
      segments.push({ phase: next, from: e.ts });
      current = next;
    }
  }
  return segments;
}

export function phaseClock(run: Run, events: readonly RunEvent[], now: number): PhaseClock {
  const end = run.endedAt ?? now;
  const segments = phaseTimeline(run, events);
  const last = segments[segments.length - 1];
  const lastOf: Record<Phase, number | null> = { loading: null, flight: null, unloading: null };
  segments.forEach((s, i) => {
    const until = i + 1 < segments.length ? segments[i + 1].from : end;
    lastOf[s.phase] = Math.max(0, until - s.from);
  });
  // A phase later in the order than the current one belongs to an earlier loop.
  const reached = PHASES.indexOf(last.phase);
  const slots = { ...lastOf };
  PHASES.forEach((p, i) => {
    if (i > reached) slots[p] = null;
  });
  return {
    phase: last.phase,
    sinceSec: Math.max(0, end - last.from),
    slots,
    totalSec: Math.max(0, end - run.startedAt),
  };
}

export function phaseSteps(clock: PhaseClock): { items: PhaseStep[]; total: string } {
  return {
    items: PHASES.map((phase) => {
      const slot = clock.slots[phase];
      return {
        phase,
        name: phaseNames[phase],
        text: slot === null ? DASH : formatDuration(slot),
        state: phase === clock.phase ? 'running' : slot === null ? 'future' : 'done',
      };
    }),
    total: formatDuration(clock.totalSec),
  };
}

function currentPhase(run: RunWithEvents): Phase {
  const segments = phaseTimeline(run.run, run.events);
  return segments[segments.length - 1].phase;
}

export function nextMark(run: RunWithEvents | null, _now?: number): MarkType | null {
  if (!run) return null;
  const phase = currentPhase(run);
  return phase === 'loading' ? 'depart' : phase === 'flight' ? 'arrive' : null;
}

/** Leaving again after unloading, without buying, is a new flight. */
export function extraMarks(phase: Phase): MarkType[] {
  return phase === 'unloading' ? ['depart'] : [];
}

function lastMarkOf(events: readonly RunEvent[]): RunEvent | undefined {
  return events.findLast((e) => e.type === 'depart' || e.type === 'arrive');
}

export function markRefusal(type: MarkType, run: RunWithEvents | null): string | null {
  if (!run) return 'Нет активного рейса';
  if (lastMarkOf(run.events)?.type === type) return type === 'depart' ? 'Взлёт уже отмечен' : 'Прилёт уже отмечен';
  return null;
}

/** The latest instant of the run: its start or its newest event. */
export function lastEventTs(run: RunWithEvents): number {
  return run.events.reduce((latest, e) => Math.max(latest, e.ts), run.run.startedAt);
}

/**
 * The run as it stands once the mark is written at `now` (never before its last
 * event, as the journal writes it), shown while the write is on its way. The
 * event has no id of the journal yet: 0 stands for it until the run is read again.
 */
export function withMark(run: RunWithEvents, type: MarkType, now: number): RunWithEvents {
  const mark: RunEvent = {
    id: 0,
    runId: run.run.id,
    ts: Math.max(now, lastEventTs(run)),
    type,
    terminalId: null,
    commodityId: null,
    scu: null,
    price: null,
  };
  return Object.freeze({ run: run.run, events: Object.freeze([...run.events, Object.freeze(mark)]) as RunEvent[] });
}

export function sameRun(a: RunWithEvents | null, b: RunWithEvents | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  const x = a.run;
  const y = b.run;
  return (
    x.id === y.id &&
    x.status === y.status &&
    x.startedAt === y.startedAt &&
    x.endedAt === y.endedAt &&
    x.scuCapacity === y.scuCapacity &&
    x.vehicleId === y.vehicleId &&
    a.events.length === b.events.length &&
    a.events.every((e, i) => e.id === b.events[i].id)
  );
}

export interface RunMessage {
  text: string;
  kind: 'info' | 'error';
  closesRun: boolean;
}

export function runClosedMessage(entry: RunWithEvents): RunMessage {
  const { run, events } = entry;
  const figures = runFigures(run, events, run.endedAt ?? run.startedAt);
  const kind = figures.tone === 'loss' ? 'error' : 'info';
  const signed = figures.tone === 'gain' ? `+${figures.profit}` : figures.profit;
  if (isIncomeOnly(events)) return { text: `Доход записан: ${signed}`, kind, closesRun: false };
  if (run.status === 'lost') return { text: `Рейс закрыт: груз потерян, ${signed}`, kind, closesRun: true };
  const parts = [signed];
  if (figures.rate !== DASH) parts.push(`${figures.rate}/ч`);
  if (figures.roi !== DASH) parts.push(`ROI ${figures.roi}`);
  return { text: `Рейс закрыт: ${parts.join(' · ')}`, kind, closesRun: true };
}

/** A short flash would vanish before the player looks up from the game. */
function atLeastReadable(ms: number): number {
  return ms < 6000 ? 8000 : ms;
}

export function flashTimes(
  message: Pick<RunMessage, 'closesRun'>,
  flashMs: number,
  noticeMs: number,
): { flashMs: number; noticeMs: number } {
  return { flashMs: message.closesRun ? atLeastReadable(flashMs) : flashMs, noticeMs: atLeastReadable(noticeMs) };
}

export type KeysHintSettings = Pick<Settings, 'keysHintShown' | 'hotkeyDepart' | 'hotkeyArrive'>;

export type KeysHintAction = 'show' | 'remember' | 'none';

function isBlank(value: unknown): boolean {
  return typeof value !== 'string' || value.trim() === '';
}

export function keysHintAction(message: RunMessage, settings: KeysHintSettings, expanded: boolean): KeysHintAction {
  if (!message.closesRun || settings.keysHintShown) return 'none';
  if (!isBlank(settings.hotkeyDepart) || !isBlank(settings.hotkeyArrive)) return 'remember';
  return message.kind === 'info' && expanded ? 'show' : 'none';
}

export function applyKeysHint(action: KeysHintAction, hooks: { show(): boolean; remember(): void }): void {
  if (action === 'show') {
    if (hooks.show()) hooks.remember();
  } else if (action === 'remember') {
    hooks.remember();
  }
}

export function withKeysHint(text: string): string {
  const bare = text.endsWith('.') ? text.slice(0, -1) : text;
  return `${bare}. ${KEYS_HINT}`;
}

export function isTriggerKeySet(key: SettingKey, value: unknown): boolean {
  return (key === 'hotkeyDepart' || key === 'hotkeyArrive') && !isBlank(value);
}

export function dismissesKeysHint(key: SettingKey, value: unknown, notice: { text: string } | null): boolean {
  return isTriggerKeySet(key, value) && notice !== null && notice.text.endsWith(KEYS_HINT);
}

export function quitQuestion(runGoing: boolean): { text: string; yes: string } | null {
  return runGoing
    ? { text: 'Идёт рейс. Закрыть программу? Рейс сохранится и продолжит отсчёт.', yes: 'Да, закрыть' }
    : null;
}

export function ratePerHour(profit: number, seconds: number | null): number | null {
  return seconds !== null && seconds > 0 ? (profit * 3600) / seconds : null;
}

/** The player's own median time on the route beats an estimate from the distance. */
export function legTime(context: EvaluationContext, fromId: number, toId: number): number | null {
  const own = context.ownMedian.get(routeKey(fromId, toId));
  if (own !== undefined && own > 0) return own;
  const gm = context.distances.get(distanceKey(fromId, toId));
  if (gm === undefined || gm === null) return null;
  return legSeconds(gm, context.settings.quantumSpeedKkms, context.settings.overheadMin);
}

export interface ExpectedResult {
  invested: number;
  revenue: number;
  profit: number;
  rate: number | null;
}

export function expectedRunResult(
  entry: RunWithEvents,
  market: MarketIndex,
  targetId: number | null,
  context: EvaluationContext,
): ExpectedResult | null {
  const { run, events } = entry;
  const pnl = runPnl(run, events, context.now);
  const cargo = cargoOf(events);
  let expectedRevenue = 0;
  let flight: number | null = null;
  if (cargo.length > 0) {
    if (targetId === null) return null;
    for (const line of cargo) {
      const cell = resolveCell(market, targetId, line.commodityId, 'sell', context);
      if (!cell) return null;
      expectedRevenue += line.scu * cell.price;
    }
    const firstBuy = events.find((e) => e.type === 'buy');
    flight = firstBuy && firstBuy.terminalId !== null ? legTime(context, firstBuy.terminalId, targetId) : null;
  }
  const profit = pnl.revenue + expectedRevenue - pnl.invested;
  let duration: number | null;
  if (lastMarkOf(events)?.type === 'arrive' || cargo.length === 0) duration = pnl.durationSec;
  else if (flight === null) duration = null;
  // Not yet arrived with goods on board: the run lasts at least the flight to the target.
  else duration = Math.max(pnl.durationSec, flight);
  return { invested: pnl.invested, revenue: pnl.revenue, profit, rate: ratePerHour(profit, duration) };
}

export type TargetSettings = Pick<Settings, 'currentTerminalId' | 'targetTerminalId'>;

export interface RunCardModel {
  invested: string;
  revenue: string;
  expected: { profit: string; profitLoss: boolean; roi: string; rate: string } | null;
  why: string | null;
}

function knownTarget(reference: Reference, settings: TargetSettings): number | null {
  const id = settings.targetTerminalId;
  return id !== null && reference.terminals.has(id) ? id : null;
}

export function runCardModel(
  entry: RunWithEvents,
  market: MarketIndex,
  reference: Reference,
  settings: TargetSettings,
  context: EvaluationContext,
): RunCardModel {
  const pnl = runPnl(entry.run, entry.events, context.now);
  const base = { invested: formatNumber(pnl.invested), revenue: formatNumber(pnl.revenue) };
  const target = knownTarget(reference, settings);
  if (cargoOf(entry.events).length > 0 && target === null) return { ...base, expected: null, why: 'выбери цель' };
  const result = expectedRunResult(entry, market, target, context);
  if (!result) return { ...base, expected: null, why: 'нет цены в точке цели' };
  return {
    ...base,
    expected: {
      profit: `≈ ${formatNumber(result.profit)}`,
      profitLoss: result.profit < 0,
      roi: result.invested > 0 ? `≈ ${formatRoi(result.profit / result.invested)}` : DASH,
      rate: result.rate === null ? DASH : `≈ ${formatShort(result.rate)}`,
    },
    why: null,
  };
}

export interface SellHere {
  qty: number;
  profit: number;
  roi: number;
  uecPerHour: number | null;
}

export interface Alternative {
  destId: number;
  sell: MarketCell;
  expectedProfit: number;
  expectedUecPerHour: number | null;
  worstUecPerHour: number | null;
  extraSec: number | null;
}

function byRateThenProfit(a: Alternative, b: Alternative): number {
  const ra = a.expectedUecPerHour;
  const rb = b.expectedUecPerHour;
  if (ra !== rb) {
    if (ra === null) return 1;
    if (rb === null) return -1;
    if (rb !== ra) return rb - ra;
  }
  return b.expectedProfit - a.expectedProfit || a.destId - b.destId;
}

export function sellHereOrElsewhere(
  market: MarketIndex,
  line: CargoLine,
  hereId: number,
  herePrice: number,
  elapsedSec: number,
  context: EvaluationContext,
): { here: SellHere; alternatives: Alternative[] } {
  const elapsed = Math.max(0, elapsedSec);
  const avg = line.avgBuyPrice;
  const margin = herePrice - avg;
  const hereProfit = line.scu * margin;
  const here: SellHere = {
    qty: line.scu,
    profit: hereProfit,
    roi: avg === 0 ? 0 : margin / avg,
    uecPerHour: ratePerHour(hereProfit, elapsed),
  };
  const system = context.settings.starSystemId;
  const hereTerminal = context.terminals.get(hereId);
  const alternatives: Alternative[] = [];
  for (const destId of market.byCommodity.get(line.commodityId) ?? []) {
    if (destId === hereId) continue;
    const dest = context.terminals.get(destId);
    if (!hereTerminal || !dest) continue;
    if (system !== null && (hereTerminal.starSystemId !== system || dest.starSystemId !== system)) continue;
    const cell = resolveCell(market, destId, line.commodityId, 'sell', context);
    if (!cell) continue;
    const extraSec = legTime(context, hereId, destId);
    const total = extraSec === null ? null : elapsed + extraSec;
    const expectedProfit = line.scu * (cell.price - avg);
    alternatives.push({
      destId,
      sell: cell,
      expectedProfit,
      expectedUecPerHour: ratePerHour(expectedProfit, total),
      worstUecPerHour: hasPriceBounds(cell) ? ratePerHour(line.scu * (cell.low - avg), total) : null,
      extraSec,
    });
  }
  alternatives.sort(byRateThenProfit);
  return { here, alternatives: alternatives.slice(0, ALTERNATIVES_KEPT) };
}
