// Small terminal rows and price cells for the view rules' tables.
import type { CargoLine } from '../journal';
import type { PriceCellModel, TerminalRow } from '../rows';

export function model(p: Partial<PriceCellModel> = {}): PriceCellModel {
  return {
    own: null,
    hint: 1000,
    ownScu: null,
    ownScuBase: null,
    ownScuRate: null,
    hintScu: null,
    badge: { text: 'UEX', kind: 'uex' },
    uexRange: null,
    range: { kind: 'none' },
    ownLast: null,
    trend: null,
    warn: false,
    ...p,
  };
}

/** A row with a model on the sides named. */
export function row(
  commodityId: number,
  code: string,
  sides: { buy?: PriceCellModel | null; sell?: PriceCellModel | null },
): TerminalRow {
  return { commodityId, code, name: code, buy: sides.buy ?? null, sell: sides.sell ?? null };
}

export function both(commodityId: number, code: string): TerminalRow {
  return row(commodityId, code, { buy: model(), sell: model() });
}

export function held(commodityId: number, scu: number, avgBuyPrice = 100): CargoLine {
  return { commodityId, scu, avgBuyPrice };
}
