// Decisions of the terminal view that follow the run: the best option and ROI
// badge per commodity, which badges newly became hot, what a pick in the
// location search means, where to jump after an arrival, which side to show
// and which commodity to preselect.
import type { Reference } from '../service';
import { formatNumber, formatRoi, roiPercent, roiTierOf, type RoiTier } from './format';
import type { MarkType } from './journal';
import type { Side } from '../data';
import type { MarketIndex } from './market';
import { terminalLabel } from './names';
import { optionsFrom, optionsTo, type EvaluationContext } from './routes';
import type { TerminalRow } from './rows';

/** Every option, not just the shown few: a badge needs the best of all. */
export const UNLIMITED_TOP_N = 2 ** 53 - 1;
/** Percentages above this would not fit a badge. */
export const ROI_BADGE_CAP = 999;

export interface BestOption {
  commodityId: number;
  roi: number;
  otherId: number;
  buyPrice: number;
  sellPrice: number;
}

export interface RoiBadge {
  /** The percentage as shown, null when the ROI is not a number. */
  percent: number | null;
  text: string;
  tier: RoiTier;
  hot: boolean;
  title: string;
}

export function bestOptionPerCommodity(
  market: MarketIndex,
  terminalId: number,
  side: Side,
  context: EvaluationContext,
): Map<number, BestOption> {
  const all: EvaluationContext = { ...context, settings: { ...context.settings, topN: UNLIMITED_TOP_N } };
  const options =
    side === 'sell'
      ? optionsTo(market, terminalId, all).options
      : optionsFrom(market, [terminalId], terminalId, all).options;
  const best = new Map<number, { option: (typeof options)[number]; otherId: number }>();
  for (const option of options) {
    const otherId = side === 'sell' ? option.originId : option.destId;
    const held = best.get(option.commodityId);
    const better =
      !held ||
      option.roi > held.option.roi ||
      (option.roi === held.option.roi &&
        (option.profit > held.option.profit || (option.profit === held.option.profit && otherId < held.otherId)));
    if (better) best.set(option.commodityId, { option, otherId });
  }
  const out = new Map<number, BestOption>();
  for (const [commodityId, { option, otherId }] of best) {
    out.set(commodityId, {
      commodityId,
      roi: option.roi,
      otherId,
      buyPrice: option.buy.price,
      sellPrice: option.sell.price,
    });
  }
  return out;
}

export function isHot(roi: number | null, thresholdPct: number): boolean {
  const percent = roiPercent(roi);
  return percent !== null && percent >= thresholdPct;
}

export function roiBadge(best: BestOption, side: Side, reference: Reference, thresholdPct: number): RoiBadge {
  const percent = roiPercent(best.roi);
  const capped = percent !== null && percent > ROI_BADGE_CAP;
  const where = `${side === 'sell' ? 'из' : 'в'} ${terminalLabel(reference, best.otherId)}`;
  return {
    percent,
    text: capped ? `${ROI_BADGE_CAP}+` : formatRoi(best.roi),
    tier: roiTierOf(best.roi),
    hot: isHot(best.roi, thresholdPct),
    title:
      `${capped ? `ROI ${formatRoi(best.roi)} · ` : ''}${where} · ` +
      `${formatNumber(best.buyPrice)} → ${formatNumber(best.sellPrice)}\nНажми, чтобы открыть варианты`,
  };
}

export function roiBadges(
  best: ReadonlyMap<number, BestOption>,
  side: Side,
  reference: Reference,
  thresholdPct: number,
): Map<number, RoiBadge> {
  const out = new Map<number, RoiBadge>();
  for (const [commodityId, option] of best) out.set(commodityId, roiBadge(option, side, reference, thresholdPct));
  return out;
}

export interface RoiSnapshot {
  terminalId: number | null;
  side: Side;
  roi: ReadonlyMap<number, BestOption>;
}

export function newlyHotCommodities(before: RoiSnapshot | null, after: RoiSnapshot, thresholdPct: number): number[] {
  if (!before || before.terminalId === null || before.terminalId !== after.terminalId || before.side !== after.side) {
    return [];
  }
  const out: number[] = [];
  for (const [commodityId, best] of after.roi) {
    if (!isHot(best.roi, thresholdPct)) continue;
    const was = before.roi.get(commodityId);
    if (!was || !isHot(was.roi, thresholdPct)) out.push(commodityId);
  }
  return out;
}

export function pickMeaning(pick: { runGoing: boolean; ctrl: boolean; askingWhere: boolean }): 'here' | 'view' {
  // During a run a plain pick only looks: the run's "from" must not move by accident.
  return pick.ctrl || pick.askingWhere || !pick.runGoing ? 'here' : 'view';
}

export function asksWhere(type: MarkType, targetId: number | null): boolean {
  return type === 'arrive' && targetId === null;
}

export function isAskingWhere(askingRunId: number | null, activeRunId: number | null): boolean {
  return askingRunId !== null && askingRunId === activeRunId;
}

export function locationPlaceholder(asking: boolean): string {
  return asking ? 'Где прилетел?' : 'Локация…';
}

export function locationHint(locationTitle: string, state: { runGoing: boolean; askingWhere: boolean }): string {
  if (state.askingWhere) return 'Где прилетел? Enter или Ctrl+Enter — этот терминал станет локацией («Я здесь»).';
  const keys = state.runGoing
    ? 'Enter — только посмотреть терминал: твоё «откуда» не меняется. Ctrl+Enter — «Я здесь», сделать его локацией.'
    : 'Enter — посмотреть терминал и сделать его локацией («Я здесь»). Ctrl+Enter — «Я здесь» всегда, и в рейсе.';
  return `${locationTitle}\n${keys}`;
}

export interface ViewJump {
  locateAt: number | null;
  show: number | null;
  preferSide: Side | null;
}

export function arrivalJump(terminalId: number, goodsOnBoard: boolean, currentId: number | null): ViewJump {
  return {
    locateAt: terminalId === currentId ? null : terminalId,
    show: terminalId,
    preferSide: goodsOnBoard ? 'sell' : null,
  };
}

export function afterMark(
  type: MarkType,
  targetId: number | null,
  goodsOnBoard: boolean,
  currentId: number | null,
): ViewJump {
  if (type === 'arrive' && targetId !== null) return arrivalJump(targetId, goodsOnBoard, currentId);
  return { locateAt: null, show: null, preferSide: null };
}

export function chooseSide(side: Side, counts: { buy: number; sell: number }): Side {
  const other: Side = side === 'buy' ? 'sell' : 'buy';
  if (counts[side] > 0) return side;
  return counts[other] > 0 ? other : side;
}

export function prefillCommodity(
  selection: { terminalId: number; side: Side; commodityId: number } | null,
  terminalId: number,
  side: Side,
  rows: readonly TerminalRow[],
): number | null {
  if (!selection || selection.terminalId !== terminalId || selection.side !== side) return null;
  const row = rows.find((r) => r.commodityId === selection.commodityId);
  return row && row[side] ? selection.commodityId : null;
}
