// The trade journal's records and the pure run model over a run's events.
// Every function here takes the events in (ts, id) order and tolerates odd rows:
// marks and trades with missing or zero figures are simply not trades.

import type { Run, RunEvent } from '../data';

export type { Run, RunEvent, RunEventType, RunStatus, RunWithEvents } from '../data';
export type TradeSide = 'buy' | 'sell';
export type MarkType = 'depart' | 'arrive';

/** A buy or sell event reduced to what the run model reads. */
export interface TradeRecord {
  ts: number;
  type: TradeSide;
  terminalId: number | null;
  commodityId: number;
  scu: number;
  price: number;
}

export interface CargoLine {
  commodityId: number;
  scu: number;
  avgBuyPrice: number;
}

export interface RunPnl {
  invested: number;
  revenue: number;
  profit: number;
  roi: number | null;
  durationSec: number;
  uecPerHour: number | null;
}

export interface RunRoute {
  originId: number;
  destId: number;
  commodityIds: number[];
}

export interface SingleCommodityRoute {
  originId: number;
  destId: number;
  commodityId: number;
}

export interface PhaseDurations {
  loadingSec: number;
  flightSec: number;
  unloadingSec: number;
}

export interface TradeInput {
  terminalId: number;
  commodityId: number;
  scu: number;
  price: number;
  /** The terminal's stock of this cell as the player's own note showed it before the trade. */
  knownScu?: number | null;
}

export type TradeErrorCode = 'no_active_run' | 'bad_input' | 'no_space' | 'oversell' | 'on_board';

function tradeMessage(code: TradeErrorCode, amount: number): string {
  switch (code) {
    case 'no_active_run':
      return 'Нет активного рейса';
    case 'bad_input':
      return 'Количество и цена должны быть больше нуля';
    case 'no_space':
      return `Свободно только ${amount} SCU`;
    case 'oversell':
      return `В трюме только ${amount} SCU`;
    case 'on_board':
      return 'Этот товар числится в трюме: продай его из рейса';
  }
}

/** A trade the journal refuses; the message is shown to the player as it is. */
export class TradeError extends Error {
  readonly code: TradeErrorCode;
  constructor(code: TradeErrorCode, amount = 0) {
    super(tradeMessage(code, amount));
    this.name = 'TradeError';
    this.code = code;
  }
}

/** Clearing the history failed; partial tells whether events were already deleted. */
export class ClearHistoryError extends Error {
  readonly partial: boolean;
  readonly events: number;
  constructor(partial: boolean, events: number) {
    super(
      partial
        ? 'История очищена не до конца: в списке остались пустые рейсы. Нажми кнопку ещё раз. Подробности в логе.'
        : 'Не удалось очистить историю: ничего не удалено. Подробности в логе.',
    );
    this.name = 'ClearHistoryError';
    this.partial = partial;
    this.events = events;
  }
}

export function tradesOf(events: readonly RunEvent[]): TradeRecord[] {
  const out: TradeRecord[] = [];
  for (const e of events) {
    if (e.type !== 'buy' && e.type !== 'sell') continue;
    if (e.commodityId === null || e.scu === null || !(e.scu > 0) || e.price === null) continue;
    out.push({
      ts: e.ts,
      type: e.type,
      terminalId: e.terminalId,
      commodityId: e.commodityId,
      scu: e.scu,
      price: e.price,
    });
  }
  return out;
}

export function cargoOf(events: readonly RunEvent[]): CargoLine[] {
  const tally = new Map<number, { bought: number; sold: number; cost: number }>();
  for (const t of tradesOf(events)) {
    let line = tally.get(t.commodityId);
    if (!line) {
      line = { bought: 0, sold: 0, cost: 0 };
      tally.set(t.commodityId, line);
    }
    if (t.type === 'buy') {
      line.bought += t.scu;
      line.cost += t.scu * t.price;
    } else {
      line.sold += t.scu;
    }
  }
  const cargo: CargoLine[] = [];
  for (const [commodityId, line] of tally) {
    if (line.bought > line.sold) {
      cargo.push({ commodityId, scu: line.bought - line.sold, avgBuyPrice: line.cost / line.bought });
    }
  }
  return cargo;
}

export function runPnl(run: Run, events: readonly RunEvent[], now: number): RunPnl {
  let invested = 0;
  let revenue = 0;
  for (const t of tradesOf(events)) {
    if (t.type === 'buy') invested += t.scu * t.price;
    else revenue += t.scu * t.price;
  }
  const profit = revenue - invested;
  const durationSec = Math.max(0, (run.endedAt ?? now) - run.startedAt);
  return {
    invested,
    revenue,
    profit,
    roi: invested > 0 ? profit / invested : null,
    durationSec,
    uecPerHour: durationSec > 0 ? (profit * 3600) / durationSec : null,
  };
}

export function isIncomeOnly(events: readonly RunEvent[]): boolean {
  const trades = tradesOf(events);
  return trades.some((t) => t.type === 'sell') && !trades.some((t) => t.type === 'buy');
}

export function runRoute(events: readonly RunEvent[]): RunRoute | null {
  const trades = tradesOf(events);
  const buyAt = new Set<number | null>();
  const sellAt = new Set<number | null>();
  for (const t of trades) (t.type === 'buy' ? buyAt : sellAt).add(t.terminalId);
  if (buyAt.size !== 1 || sellAt.size !== 1) return null;
  const [originId] = buyAt;
  const [destId] = sellAt;
  if (originId === null || destId === null || originId === destId) return null;
  const commodityIds = [...new Set(trades.map((t) => t.commodityId))].sort((a, b) => a - b);
  return { originId, destId, commodityIds };
}

export function singleCommodityRoute(events: readonly RunEvent[]): SingleCommodityRoute | null {
  const route = runRoute(events);
  if (!route || route.commodityIds.length !== 1) return null;
  return { originId: route.originId, destId: route.destId, commodityId: route.commodityIds[0] };
}

export function phaseDurations(events: readonly RunEvent[]): PhaseDurations | null {
  if (!runRoute(events)) return null;
  const departs = events.filter((e) => e.type === 'depart');
  const arrives = events.filter((e) => e.type === 'arrive');
  if (departs.length !== 1 || arrives.length !== 1) return null;
  const trades = tradesOf(events);
  let firstBuy = Infinity;
  let lastSell = -Infinity;
  for (const t of trades) {
    if (t.type === 'buy') firstBuy = Math.min(firstBuy, t.ts);
    else lastSell = Math.max(lastSell, t.ts);
  }
  const depart = departs[0].ts;
  const arrive = arrives[0].ts;
  if (!(firstBuy <= depart && depart <= arrive && arrive <= lastSell)) return null;
  return { loadingSec: depart - firstBuy, flightSec: arrive - depart, unloadingSec: lastSell - arrive };
}
