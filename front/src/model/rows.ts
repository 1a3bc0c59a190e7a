// View models of prices: one side of a terminal row, the rows of the terminal
// table, one route option of the options table and the rows of the sell-here
// card. Every figure leaves here formatted; every choice is already made.
import type { Reference } from '../service';
import {
  DASH,
  farOffPrice,
  formatAge,
  formatBigMoney,
  formatDistance,
  formatDuration,
  formatNumber,
  formatRoi,
  rateText,
  roiTierOf,
  type RoiTier,
} from './format';
import { pairKey, routeKey, type Side } from '../data';
import { optionOtherEnd, type LookupKind } from './lookup';
import {
  resolveCell,
  type MarketCell,
  type MarketIndex,
  type RateSource,
  type ResolveContext,
  type Temperature,
} from './market';
import { commodityCode, terminalLabel, whereTitle } from './names';
import type { RouteOption } from './routes';
import type { Alternative, SellHere } from './live_run';
import { helpTexts, trendOf, type Trend } from './texts';

export type PriceRange =
  | { kind: 'none' }
  | { kind: 'no-bounds' }
  | { kind: 'spread'; low: number; high: number }
  | { kind: 'flat'; price: number };

export interface RangeModel {
  kind: PriceRange['kind'];
  text: string;
  title: string;
}

export interface PriceBadge {
  text: string;
  kind: Temperature | 'uex';
}

export interface PriceCellModel {
  own: number | null;
  hint: number | null;
  ownScu: number | null;
  ownScuBase: { scu: number; age: string } | null;
  ownScuRate: RateSource | null;
  hintScu: number | null;
  badge: PriceBadge;
  uexRange: { low: number; high: number } | null;
  range: PriceRange;
  ownLast: { price: number; age: string } | null;
  trend: Trend | null;
  warn: boolean;
}

export interface TerminalRow {
  commodityId: number;
  code: string;
  name: string;
  buy: PriceCellModel | null;
  sell: PriceCellModel | null;
}

export interface StockText {
  text: string;
  own: boolean;
  estimated: boolean;
  title: string;
}

export interface PriceModel {
  price: string;
  range: RangeModel;
  badge: PriceBadge;
}

const NO_RANGE: PriceRange = { kind: 'none' };

export function isFreshOwn(cell: MarketCell): boolean {
  return cell.source === 'own' && cell.temp !== 'cold';
}

export function priceBadge(cell: MarketCell): PriceBadge {
  if (cell.source === 'own' && cell.temp !== null) {
    return { text: `моя · ${formatAge(cell.ageSec)}`, kind: cell.temp };
  }
  return { text: cell.ageKnown ? `UEX · ${formatAge(cell.ageSec)}` : 'UEX', kind: 'uex' };
}

export function rangeOf(cell: MarketCell | null | undefined): PriceRange {
  if (!cell || cell.source !== 'uex') return NO_RANGE;
  if (!(cell.low > 0) || !(cell.high >= cell.low)) return { kind: 'no-bounds' };
  if (cell.high > cell.low) return { kind: 'spread', low: cell.low, high: cell.high };
  return { kind: 'flat', price: cell.low };
}

/** The range the service alone gives for a place, as if the player had noted nothing there. */
export function serviceOnlyCell(
  market: MarketIndex,
  terminalId: number,
  commodityId: number,
  side: Side,
  context: ResolveContext,
): PriceRange {
  const withoutOwn: MarketIndex = { ...market, own: new Map() };
  return rangeOf(resolveCell(withoutOwn, terminalId, commodityId, side, context));
}

export function rangeModel(range: PriceRange): RangeModel {
  switch (range.kind) {
    case 'spread':
      return {
        kind: range.kind,
        text: `${formatNumber(range.low)}–${formatNumber(range.high)}`,
        title: 'Диапазон цен по данным UEX',
      };
    case 'flat':
      return {
        kind: range.kind,
        text: `= ${formatNumber(range.price)}`,
        title: 'UEX: одна цена за период, разброса нет',
      };
    case 'no-bounds':
      return { kind: range.kind, text: DASH, title: 'UEX не даёт границ цены' };
    case 'none':
      return { kind: range.kind, text: DASH, title: 'UEX не знает цену' };
  }
}

export function priceCellModel(
  market: MarketIndex,
  terminalId: number,
  commodityId: number,
  side: Side,
  context: ResolveContext,
): PriceCellModel | null {
  const cell = resolveCell(market, terminalId, commodityId, side, context);
  if (!cell) return null;
  const range = cell.source === 'uex' ? rangeOf(cell) : serviceOnlyCell(market, terminalId, commodityId, side, context);
  const stock = cell.stock;
  const common = {
    ownScu: cell.scuOrigin === 'own' ? cell.scu : null,
    ownScuBase: stock && stock.scu !== stock.baseScu ? { scu: stock.baseScu, age: formatAge(stock.baseAgeSec) } : null,
    ownScuRate: stock ? stock.rateSource : null,
    hintScu: cell.scuOrigin === 'uex' ? cell.scu : null,
    badge: priceBadge(cell),
    range,
  };
  if (isFreshOwn(cell)) {
    const row = market.uex.get(pairKey(terminalId, commodityId));
    const stats = row ? (side === 'buy' ? row.buy : row.sell) : null;
    return {
      ...common,
      own: cell.price,
      hint: null,
      uexRange: cell.uexRange,
      ownLast: null,
      trend: trendOf(cell, side),
      warn: stats ? farOffPrice(cell.price, stats.min, stats.max) : false,
    };
  }
  return {
    ...common,
    own: null,
    hint: cell.price,
    uexRange: null,
    ownLast: cell.ownLast ? { price: cell.ownLast.price, age: formatAge(cell.ownLast.ageSec) } : null,
    trend: null,
    warn: false,
  };
}

export function shownScu(model: PriceCellModel): number | null {
  return model.ownScu ?? model.hintScu ?? null;
}

export function scuMissing(model: PriceCellModel): boolean {
  return shownScu(model) === null;
}

export function cellStockText(model: PriceCellModel | null | undefined, side: Side): StockText | null {
  if (!model) return null;
  const figure = shownScu(model);
  if (figure === null) return null;
  const own = model.ownScu !== null;
  const estimated = own && model.ownScuBase !== null;
  const label = side === 'buy' ? 'Остаток у продавца' : 'Склад у покупателя';
  return {
    text: formatNumber(figure),
    own,
    estimated,
    title: estimated ? helpTexts.approxScu : `${label} по ${own ? 'твоему замеру' : 'данным UEX'}, SCU`,
  };
}

export function stockMissingText(side: Side): string {
  return `${side === 'buy' ? 'Запас' : 'Склад у покупателя'} неизвестен: нет свежего своего замера и нет данных UEX`;
}

/** The whole price an editable cell and the entry forms start from. */
export function cellInputPrice(model: PriceCellModel | null | undefined): number | null {
  const value = model ? (model.own ?? model.hint) : null;
  if (value === null || !Number.isFinite(value)) return null;
  const whole = Math.round(value);
  return whole > 0 ? whole : null;
}

export function sideCounts(rows: readonly TerminalRow[]): { buy: number; sell: number } {
  let buy = 0;
  let sell = 0;
  for (const row of rows) {
    if (row.buy) buy += 1;
    if (row.sell) sell += 1;
  }
  return { buy, sell };
}

export function buildTerminalRows(
  market: MarketIndex,
  reference: Reference,
  terminalId: number,
  context: ResolveContext,
): TerminalRow[] {
  const rows: TerminalRow[] = [];
  for (const commodityId of market.byTerminal.get(terminalId) ?? []) {
    const commodity = reference.commodities.get(commodityId);
    if (!commodity) continue;
    const buy = priceCellModel(market, terminalId, commodityId, 'buy', context);
    const sell = priceCellModel(market, terminalId, commodityId, 'sell', context);
    if (!buy && !sell) continue;
    rows.push({ commodityId, code: commodity.code, name: commodity.name, buy, sell });
  }
  return rows.sort((a, b) => a.name.localeCompare(b.name) || a.commodityId - b.commodityId);
}

export function priceModel(cell: MarketCell, fallback: PriceRange = NO_RANGE): PriceModel {
  return {
    price: formatNumber(cell.price),
    range: rangeModel(cell.source === 'uex' ? rangeOf(cell) : fallback),
    badge: priceBadge(cell),
  };
}

export function timeSourceText(option: RouteOption): string | null {
  if (option.timeSec === null || option.timeSource === null) return null;
  const source = option.timeSource === 'own' ? 'по твоим рейсам' : 'оценка по расстоянию';
  return option.emptyLegSec > 0 ? `${source} · пустой перелёт ${formatDuration(option.emptyLegSec)}` : source;
}

export interface OptionRowExtras {
  anchorTerminalId?: number | null;
  targetTerminalId?: number | null;
  uexRange?: (terminalId: number, commodityId: number, side: Side) => PriceRange | null | undefined;
}

export interface OptionRowModel {
  key: string;
  terminal: string;
  origin: string;
  dest: string;
  bothEnds: boolean;
  whereTitle: string;
  isTarget: boolean;
  tier: RoiTier;
  commodity: string;
  distance: string;
  time: string;
  timeTitle: string | null;
  runs: number;
  price: PriceModel;
  trend: Trend | null;
  priceIsOwn: boolean;
  roi: string;
  rate: string;
  worst: string;
  worstLoss: boolean;
  qty: string;
  stockNote: string | null;
  invested: string;
  profit: string;
  profitLoss: boolean;
  buy: PriceModel;
  sell: PriceModel;
}

export function optionRowModel(
  option: RouteOption,
  reference: Reference,
  kind: LookupKind,
  runCounts: ReadonlyMap<string, number>,
  extras: OptionRowExtras = {},
): OptionRowModel {
  const fromHere = kind === 'from';
  const anchored = fromHere ? option.originId : option.destId;
  const other = fromHere ? option.destId : option.originId;
  const rangeAt = (terminalId: number, side: Side): PriceRange =>
    extras.uexRange?.(terminalId, option.commodityId, side) ?? NO_RANGE;
  const buy = priceModel(option.buy, rangeAt(option.originId, 'buy'));
  const sell = priceModel(option.sell, rangeAt(option.destId, 'sell'));
  const anchor = extras.anchorTerminalId ?? null;
  const bothEnds = anchor === null || anchor !== anchored;
  const target = extras.targetTerminalId ?? null;
  const route = routeKey(option.originId, option.destId);
  const otherCell = fromHere ? option.sell : option.buy;
  return {
    key: `${route}:${option.commodityId}`,
    terminal: terminalLabel(reference, other),
    origin: terminalLabel(reference, option.originId),
    dest: terminalLabel(reference, option.destId),
    bothEnds,
    whereTitle: whereTitle(reference, bothEnds, other, option.originId, option.destId),
    isTarget: target !== null && target === optionOtherEnd(option, kind),
    tier: roiTierOf(option.roi),
    commodity: commodityCode(reference, option.commodityId),
    distance: formatDistance(option.distanceGm),
    time: option.timeSec === null ? DASH : formatDuration(option.timeSec),
    timeTitle: timeSourceText(option),
    runs: runCounts.get(route) ?? 0,
    price: fromHere ? sell : buy,
    trend: trendOf(otherCell, fromHere ? 'sell' : 'buy'),
    priceIsOwn: isFreshOwn(otherCell),
    roi: formatRoi(option.roi),
    rate: formatBigMoney(option.uecPerHour),
    worst: option.worstProfit === null ? DASH : formatNumber(option.worstProfit),
    worstLoss: option.worstProfit !== null && option.worstProfit < 0,
    qty: `${option.qty} SCU`,
    stockNote: option.buy.scu !== null ? null : 'Запас в точке закупки неизвестен: объём принят по трюму и бюджету',
    invested: formatNumber(option.qty * option.buy.price),
    profit: formatNumber(option.profit),
    profitLoss: option.profit < 0,
    buy,
    sell,
  };
}

export interface SellHereRow {
  qty: string;
  profit: string;
  loss: boolean;
  roi: string;
  rate: string;
}

export function sellHereModel(here: SellHere): SellHereRow {
  return {
    qty: `${here.qty} SCU`,
    profit: formatNumber(here.profit),
    loss: here.profit < 0,
    roi: formatRoi(here.roi),
    rate: rateText(here.uecPerHour),
  };
}

export interface AlternativeRow {
  key: string;
  terminal: string;
  price: PriceModel;
  profit: string;
  loss: boolean;
  expectedRate: string;
  worstRate: string;
  extra: string;
}

export function alternativeModel(alternative: Alternative, reference: Reference): AlternativeRow {
  return {
    key: String(alternative.destId),
    terminal: terminalLabel(reference, alternative.destId),
    price: priceModel(alternative.sell),
    profit: formatNumber(alternative.expectedProfit),
    loss: alternative.expectedProfit < 0,
    expectedRate: rateText(alternative.expectedUecPerHour),
    worstRate: rateText(alternative.worstUecPerHour),
    extra: alternative.extraSec === null ? DASH : formatDuration(alternative.extraSec),
  };
}

/** The price the row offers a lookup on that side: the player's own, else the service's hint. */
export function lookupPrice(row: TerminalRow | null | undefined, side: Side): number | null | undefined {
  const cell = row?.[side];
  if (!cell) return undefined;
  return cell.own ?? cell.hint ?? null;
}
