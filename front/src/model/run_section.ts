// The run section's rules: which card it is, its summary, the marks' texts, the
// hold lines, the target it offers, and the sell-here entries with their
// re-timing each second and the key that tells a real recomputation from a
// tick of the clock.
import type { Reference } from '../service';
import { cargoOf, type CargoLine, type MarkType, type RunEvent, type RunWithEvents } from './journal';
import { phaseNames, ratePerHour, sellHereOrElsewhere, type Alternative, type SellHere } from './live_run';
import { hasPriceBounds, resolveCell, type MarketIndex } from './market';
import { commodityName, terminalShortName } from './names';
import type { EvaluationContext } from './routes';
import { isFreshOwn } from './rows';
import { holdLineCodes, type StripModel } from './strip';

export type RunSectionKind = 'run' | 'plan';

export function runSectionKind(strip: StripModel): RunSectionKind | null {
  if (strip.kind === 'run') return 'run';
  return strip.target !== null ? 'plan' : null;
}

/** The text of a mark's button. */
export function markText(mark: MarkType): string {
  return mark === 'depart' ? 'Взлетел' : 'Прилетел';
}

export function runSectionSummary(strip: StripModel): string {
  if (strip.kind === 'run') {
    const head = `${phaseNames[strip.phase]} ${strip.phaseTimer}`;
    return strip.cargo === '' ? head : `${head} · ${strip.cargo}`;
  }
  return strip.target === null ? '' : `цель: ${strip.target}`;
}

export interface HoldLine {
  commodityId: number;
  code: string;
  /** The commodity's full name: raw and refined goods may share a code. */
  name: string;
  scu: number;
  avgBuyPrice: number;
}

export function holdLines(events: readonly RunEvent[], reference: Reference): HoldLine[] {
  const cargo = cargoOf(events);
  const codes = holdLineCodes(
    reference,
    cargo.map((line) => line.commodityId),
  );
  return cargo.map((line, i) => ({
    commodityId: line.commodityId,
    code: codes[i],
    name: commodityName(reference, line.commodityId),
    scu: line.scu,
    avgBuyPrice: line.avgBuyPrice,
  }));
}

function firstPurchaseTerminal(events: readonly RunEvent[]): number | null {
  let first: RunEvent | null = null;
  for (const e of events) {
    if (e.type !== 'buy') continue;
    if (!first || e.ts < first.ts || (e.ts === first.ts && e.id < first.id)) first = e;
  }
  return first?.terminalId ?? null;
}

export interface TargetOffer {
  terminalId: number;
  label: string;
  title: string;
}

/** The viewed terminal offered as the run's target, unless it is where the run began. */
export function targetOffer(
  run: RunWithEvents | null,
  targetTerminalId: number | null,
  viewTerminalId: number | null,
  reference: Reference,
): TargetOffer | null {
  if (!run || targetTerminalId !== null || viewTerminalId === null) return null;
  const terminal = reference.terminals.get(viewTerminalId);
  if (!terminal) return null;
  if (firstPurchaseTerminal(run.events) === viewTerminalId) return null;
  const name = terminalShortName(terminal);
  return { terminalId: viewTerminalId, label: `Цель: ${name}`, title: `Сделать целью рейса: ${name}` };
}

export interface SellHereEntry {
  commodityId: number;
  code: string;
  terminalId: number;
  actualPrice: number;
  line: CargoLine;
  elapsedSec: number;
  here: SellHere;
  alternatives: Alternative[];
}

/** One entry per line of goods that the viewed terminal buys at a fresh own price, in the hold's order. */
export function sellHereEntries(
  run: RunWithEvents,
  market: MarketIndex,
  terminalId: number,
  reference: Reference,
  ctx: EvaluationContext,
): SellHereEntry[] {
  const entries: SellHereEntry[] = [];
  const elapsed = Math.max(0, ctx.now - run.run.startedAt);
  const cargo = cargoOf(run.events);
  const codes = holdLineCodes(
    reference,
    cargo.map((line) => line.commodityId),
  );
  for (const [i, line] of cargo.entries()) {
    const cell = resolveCell(market, terminalId, line.commodityId, 'sell', ctx);
    if (!cell || !isFreshOwn(cell)) continue;
    const { here, alternatives } = sellHereOrElsewhere(market, line, terminalId, cell.price, elapsed, ctx);
    entries.push({
      commodityId: line.commodityId,
      code: codes[i],
      terminalId,
      actualPrice: cell.price,
      line,
      elapsedSec: elapsed,
      here,
      alternatives,
    });
  }
  return entries;
}

/**
 * The entry's rates at the second `now`: the run grows older while the prices
 * stand, so the rate of selling here falls; the alternatives keep the order in
 * which they were ranked.
 */
export function retimeEntry(entry: SellHereEntry, now: number, startedAt: number): SellHereEntry {
  const t = Math.max(0, now - startedAt);
  const avg = entry.line.avgBuyPrice;
  return {
    ...entry,
    elapsedSec: t,
    here: { ...entry.here, uecPerHour: ratePerHour(entry.here.profit, t) },
    alternatives: entry.alternatives.map((a) =>
      a.extraSec === null
        ? { ...a, expectedUecPerHour: null, worstUecPerHour: null }
        : {
            ...a,
            expectedUecPerHour: ratePerHour(a.expectedProfit, t + a.extraSec),
            worstUecPerHour: hasPriceBounds(a.sell)
              ? ratePerHour(entry.line.scu * (a.sell.low - avg), t + a.extraSec)
              : null,
          },
    ),
  };
}

/** Changes only when what is compared changes, not when the clock ticks. */
export function recomputeKey(entries: readonly SellHereEntry[]): string {
  return entries
    .map((e) => [e.terminalId, e.commodityId, e.actualPrice, e.line.scu, Math.round(e.line.avgBuyPrice)].join(':'))
    .join('|');
}

/** The data of the "sell or continue" debug line, with the figures as computed. */
export function sellLogData(entry: SellHereEntry): Record<string, unknown> {
  return {
    terminalId: entry.terminalId,
    commodityId: entry.commodityId,
    scu: entry.line.scu,
    avgBuyPrice: entry.line.avgBuyPrice,
    price: entry.actualPrice,
    elapsedSec: entry.elapsedSec,
    here: { profit: entry.here.profit, roi: entry.here.roi, uecPerHour: entry.here.uecPerHour },
    alternatives: entry.alternatives.map((a) => ({
      terminalId: a.destId,
      price: a.sell.price,
      low: a.sell.low,
      high: a.sell.high,
      source: a.sell.source,
      extraSec: a.extraSec,
      profit: a.expectedProfit,
      uecPerHour: a.expectedUecPerHour,
      worstUecPerHour: a.worstUecPerHour,
    })),
  };
}
