// The mini bar's strip: the idle line or the going run at a glance, and its tooltip.
import type { Reference } from '../service';
import { formatDuration, formatNumber, shortRate } from './format';
import { cargoOf, type CargoLine, type MarkType, type RunWithEvents } from './journal';
import { expectedRunResult, nextMark, phaseClock, phaseLabels, type Phase, type TargetSettings } from './live_run';
import { resolveCell, type MarketIndex } from './market';
import { terminalShortName } from './names';
import type { EvaluationContext } from './routes';
import type { SessionNowFigures } from './stats';

export interface IdleStrip {
  kind: 'idle';
  location: string;
  target: string | null;
  session: SessionNowFigures | null;
}

export interface RunStrip {
  kind: 'run';
  timer: string;
  phase: Phase;
  phaseLabel: string;
  phaseTimer: string;
  next: MarkType | null;
  cargo: string;
  cargoLine: string;
  cargoTitle: string;
  target: string | null;
  profit: string | null;
  profitLoss: boolean;
  rate: string | null;
}

export type StripModel = IdleStrip | RunStrip;

/** How a line of goods in the hold names its commodity. */
export function holdLineCode(r: Reference, commodityId: number): string {
  const c = r.commodities.get(commodityId);
  if (c && c.code !== '') return c.code;
  if (c && c.name !== '') return c.name;
  return `#${commodityId}`;
}

/**
 * The names of the lines of one hold, in their order: raw and refined goods
 * may share a code (Copper and Copper (Ore) are both COPP), and a code that
 * does not tell a line from another is no code for it, so such lines fall back
 * to their names.
 */
export function holdLineCodes(r: Reference, commodityIds: readonly number[]): string[] {
  const codes = commodityIds.map((id) => holdLineCode(r, id));
  return codes.map((code, i) => {
    const shared = codes.some((other, j) => j !== i && other === code);
    const name = r.commodities.get(commodityIds[i])?.name ?? '';
    return shared && name !== '' ? name : code;
  });
}

interface ValuedLine {
  line: CargoLine;
  code: string;
  targetPrice: number | null;
}

function holdText(lines: readonly ValuedLine[]): string {
  const single = lines.length === 1;
  const text = lines
    .map((v) => `${v.code} ${v.line.scu}${single ? ' SCU' : ''} по ${formatNumber(v.line.avgBuyPrice)}`)
    .join(', ');
  if (single && lines[0].targetPrice !== null) return `${text}, ждём ${formatNumber(lines[0].targetPrice)}`;
  return text;
}

function holdTitle(lines: readonly ValuedLine[]): string {
  return lines
    .map((v) => {
      const parts = [`${v.code} ${v.line.scu} SCU`, `куплено по ${formatNumber(v.line.avgBuyPrice)}`];
      if (v.targetPrice !== null) parts.push(`ждём ${formatNumber(v.targetPrice)}`);
      return parts.join(' · ');
    })
    .join('\n');
}

/** The strip with no run going: where the player is, his target and the session's figures. */
export function idleStripModel(
  reference: Reference,
  settings: TargetSettings,
  session: SessionNowFigures | null = null,
): IdleStrip {
  const targetId = settings.targetTerminalId;
  const target = targetId === null ? undefined : reference.terminals.get(targetId);
  const here = settings.currentTerminalId === null ? undefined : reference.terminals.get(settings.currentTerminalId);
  return {
    kind: 'idle',
    location: here ? terminalShortName(here) : 'Локация не выбрана',
    target: target ? terminalShortName(target) : null,
    session,
  };
}

export function stripModel(
  entry: RunWithEvents | null,
  market: MarketIndex,
  reference: Reference,
  settings: TargetSettings,
  context: EvaluationContext,
  session: SessionNowFigures | null = null,
): StripModel {
  if (!entry) return idleStripModel(reference, settings, session);
  const targetId = settings.targetTerminalId;
  const target = targetId === null ? undefined : reference.terminals.get(targetId);
  const { run, events } = entry;
  const clock = phaseClock(run, events, context.now);
  const cargo = cargoOf(events);
  const codes = holdLineCodes(
    reference,
    cargo.map((line) => line.commodityId),
  );
  const bare = cargo.map((line, i) => ({ line, code: codes[i], targetPrice: null }));
  const base = {
    kind: 'run' as const,
    timer: formatDuration(Math.max(0, context.now - run.startedAt)),
    phase: clock.phase,
    phaseLabel: phaseLabels[clock.phase],
    phaseTimer: formatDuration(clock.sinceSec),
    next: nextMark(entry, context.now),
    cargo: holdText(bare),
  };
  if (!target) {
    return {
      ...base,
      cargoLine: base.cargo,
      cargoTitle: holdTitle(bare),
      target: null,
      profit: null,
      profitLoss: false,
      rate: null,
    };
  }
  const valued = bare.map((v) => ({
    ...v,
    targetPrice: resolveCell(market, target.id, v.line.commodityId, 'sell', context)?.price ?? null,
  }));
  const result = expectedRunResult(entry, market, target.id, context);
  return {
    ...base,
    cargoLine: holdText(valued),
    cargoTitle: holdTitle(valued),
    target: terminalShortName(target),
    profit: result ? `≈ ${Math.round(result.profit) > 0 ? '+' : ''}${formatNumber(result.profit)}` : null,
    profitLoss: result ? result.profit < 0 : false,
    rate: result ? shortRate(result.rate) : null,
  };
}

export function stripFigures(model: StripModel): string | null {
  if (model.kind !== 'run' || model.profit === null) return null;
  return model.rate === null ? model.profit : `${model.profit} · ${model.rate}`;
}

export function stripTooltip(model: StripModel): string {
  if (model.kind === 'idle') {
    const parts = [model.target === null ? model.location : `${model.location} → ${model.target}`];
    if (model.session) parts.push(model.session.line);
    return parts.join(' · ');
  }
  const parts = [
    `${model.phaseLabel} ${model.phaseTimer}`,
    `всего ${model.timer}`,
    model.target === null ? 'цель не выбрана' : `→ ${model.target}`,
  ];
  const figures = stripFigures(model);
  if (figures !== null) parts.push(figures);
  const line = parts.join(' · ');
  return model.cargoTitle === '' ? line : `${line}\n${model.cargoTitle}`;
}
