// The trade form's rules as plain steps: what kind of trade a row opens, the
// figures it starts with, how much it may hold, when a figure is refused, and
// when a price that is not the player's own must be confirmed first.
import { parsePrice, parseScu } from './format';
import type { CargoLine } from './journal';
import type { Side } from './market';
import { tradeQuantity } from './routes';
import { cellInputPrice, scuMissing, shownScu, type PriceCellModel } from './rows';

export type TradeMode = 'buy' | 'sell' | 'income';

export interface TradeDefaults {
  scu: number | null;
  price: number | null;
  priceIsOwn: boolean;
  stockUnknown: boolean;
}

function heldScu(hold: readonly CargoLine[], commodityId: number): number {
  return hold.find((l) => l.commodityId === commodityId)?.scu ?? 0;
}

function holdTotal(hold: readonly CargoLine[]): number {
  return hold.reduce((sum, l) => sum + l.scu, 0);
}

/** A sale of goods that are not aboard is income without a purchase. */
export function tradeMode(side: Side, commodityId: number, hold: readonly CargoLine[]): TradeMode {
  if (side === 'buy') return 'buy';
  return heldScu(hold, commodityId) > 0 ? 'sell' : 'income';
}

export function tradeDefaults(
  model: PriceCellModel,
  side: Side,
  commodityId: number,
  hold: readonly CargoLine[],
  settings: { scuCapacity: number; budget: number | null },
): TradeDefaults {
  const price = cellInputPrice(model);
  const priceIsOwn = model.own !== null && price !== null;
  if (side === 'sell') {
    const held = heldScu(hold, commodityId);
    return { scu: held > 0 ? held : null, price, priceIsOwn, stockUnknown: false };
  }
  const q = tradeQuantity({
    freeScu: settings.scuCapacity > 0 ? settings.scuCapacity - holdTotal(hold) : Number.POSITIVE_INFINITY,
    stockScu: shownScu(model),
    budget: settings.budget,
    buyPrice: price ?? 0,
  });
  const scu = Number.isFinite(q) && q > 0 ? q : null;
  return { scu, price, priceIsOwn, stockUnknown: scu !== null && scuMissing(model) };
}

/** The largest amount the trade can take; null when nothing bounds it. */
export function maxScu(
  mode: TradeMode,
  commodityId: number,
  hold: readonly CargoLine[],
  scuCapacity: number,
): number | null {
  if (mode === 'income') return null;
  if (mode === 'sell') return heldScu(hold, commodityId);
  if (scuCapacity <= 0) return null;
  return Math.max(0, scuCapacity - holdTotal(hold));
}

export type TradeCheck =
  { ok: true; scu: number; price: number } | { ok: false; amountBad: boolean; priceBad: boolean };

export function tradeCheck(amountText: string, priceText: string): TradeCheck {
  const scu = parseScu(amountText);
  const price = parsePrice(priceText);
  if (scu !== null && scu !== 0 && price !== null) return { ok: true, scu, price };
  return { ok: false, amountBad: scu === null || scu === 0, priceBad: price === null };
}

export interface CheckContext {
  defaultPrice: number | null;
  defaultPriceIsOwn: boolean;
  maxScu: number | null;
}

export interface TradeFormState {
  amount: string;
  price: string;
  amountBad: boolean;
  priceBad: boolean;
  priceTouched: boolean;
  asked: boolean;
  showCheck: boolean;
  sent: boolean;
}

export function initialTradeForm(defaults: { scu: number | null; price: number | null }): TradeFormState {
  return {
    amount: defaults.scu === null ? '' : String(defaults.scu),
    price: defaults.price === null ? '' : String(defaults.price),
    amountBad: false,
    priceBad: false,
    priceTouched: false,
    asked: false,
    showCheck: false,
    sent: false,
  };
}

/**
 * Whether a valid submit of `scu` asks to check the price instead of writing. An
 * amount that does not fit writes at once, since the journal refuses it with
 * its own message.
 */
export function asksPriceCheck(state: TradeFormState, ctx: CheckContext, scu: number): boolean {
  return (
    !ctx.defaultPriceIsOwn &&
    ctx.defaultPrice !== null &&
    !state.priceTouched &&
    !state.asked &&
    (ctx.maxScu === null || scu <= ctx.maxScu)
  );
}

export type SubmitOutcome =
  | { action: 'none'; state: TradeFormState }
  | { action: 'refused'; state: TradeFormState; reject: { scu: boolean; price: boolean } | null }
  | { action: 'check'; state: TradeFormState }
  | { action: 'confirm'; state: TradeFormState; values: { scu: number; price: number } };

export function submitTrade(state: TradeFormState, ctx: CheckContext): SubmitOutcome {
  if (state.sent) return { action: 'none', state };
  const check = tradeCheck(state.amount, state.price);
  if (!check.ok) {
    const fresh = check.amountBad !== state.amountBad || check.priceBad !== state.priceBad;
    return {
      action: 'refused',
      state: { ...state, amountBad: check.amountBad, priceBad: check.priceBad },
      reject: fresh ? { scu: check.amountBad, price: check.priceBad } : null,
    };
  }
  if (asksPriceCheck(state, ctx, check.scu)) {
    return { action: 'check', state: { ...state, asked: true, showCheck: true } };
  }
  return {
    action: 'confirm',
    state: { ...state, showCheck: false, sent: true },
    values: { scu: check.scu, price: check.price },
  };
}

export function typeAmount(state: TradeFormState, text: string): TradeFormState {
  return { ...state, amount: text, amountBad: false, sent: false };
}

export function typePrice(state: TradeFormState, text: string): TradeFormState {
  return { ...state, price: text, priceTouched: true, showCheck: false, priceBad: false, sent: false };
}

/** The next submit would stop at the price check (the submit button then hands the keyboard to the price field). */
export function nextSubmitAsks(state: TradeFormState, ctx: CheckContext): boolean {
  const check = tradeCheck(state.amount, state.price);
  return check.ok && !state.sent && asksPriceCheck(state, ctx, check.scu);
}

/** The trade's sum when both figures are valid, else null. */
export function tradeTotal(state: TradeFormState): number | null {
  const check = tradeCheck(state.amount, state.price);
  return check.ok ? check.scu * check.price : null;
}

export interface OpenTradeForm {
  id: number;
  terminalId: number;
  side: Side;
  mode: TradeMode;
  commodityId: number;
  defaults: TradeDefaults;
  error: string | null;
  /** Answered confirmations that left the form open: each lets the player send again. */
  answers: number;
}

/** Why an open form has to close now, or null while its row still stands. */
export function formGone(
  form: OpenTradeForm,
  now: { sectionOpen: boolean; terminalId: number | null; side: Side; openRow: number | null },
): string | null {
  if (
    !now.sectionOpen ||
    now.terminalId !== form.terminalId ||
    now.side !== form.side ||
    now.openRow !== form.commodityId
  ) {
    return 'its row is gone';
  }
  return null;
}

export type ConfirmAnswer =
  | { kind: 'close'; why: 'written' | 'the goods are in the hold now'; notice: string | null }
  | { kind: 'error'; error: string }
  | { kind: 'stale' };

export const NOW_IN_HOLD = 'Этот товар уже в трюме — нажми «Продал» ещё раз';

/**
 * What the store's answer to a confirmation does to the form: a write closes it;
 * an income sale refused because the goods are aboard now closes it with a
 * word; any other refusal shows in the form, if it is still the one that asked.
 */
export function confirmAnswer(
  mode: TradeMode,
  result: string | null,
  heldNow: boolean,
  sameFormOpen: boolean,
): ConfirmAnswer {
  if (result === null) return { kind: 'close', why: 'written', notice: null };
  if (mode === 'income' && heldNow) return { kind: 'close', why: 'the goods are in the hold now', notice: NOW_IN_HOLD };
  return sameFormOpen ? { kind: 'error', error: result } : { kind: 'stale' };
}

export const INCOME_NOTE = 'Нет в трюме — запишется как доход без закупки';
export const FIGURES_REFUSED = 'Нужны целые числа: количество от 1, цена больше нуля.';
export const CHECK_PRICE = 'Цена справочная — проверь её и подтверди ещё раз';
