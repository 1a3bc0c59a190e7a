// The terminal table's rules as plain steps: which rows show and in what order,
// the order that holds still under the player's hands, and what leaving or
// confirming an edited cell means.
import { parsePrice, parseScu } from './format';
import type { CargoLine } from './journal';
import type { Side } from './market';
import { cellInputPrice, type PriceCellModel, type TerminalRow } from './rows';
import type { SortDir } from './routes_table';

export type TableSortKey = 'name' | 'roi';

export interface SortState {
  key: TableSortKey;
  dir: SortDir;
}

export const DEFAULT_SORT: Readonly<SortState> = Object.freeze({ key: 'name', dir: 'asc' });

/** The sort after a click on a head: ROI starts descending and then flips; the name is always ascending. */
export function nextTableSort(current: SortState, key: TableSortKey): SortState {
  if (key === 'name') return { key: 'name', dir: 'asc' };
  return { key: 'roi', dir: current.key === 'roi' && current.dir === 'desc' ? 'asc' : 'desc' };
}

export type AriaSort = 'ascending' | 'descending' | 'none';

export function tableAriaSort(sort: SortState, key: TableSortKey): AriaSort {
  if (sort.key !== key) return 'none';
  return sort.dir === 'asc' ? 'ascending' : 'descending';
}

/** What the order needs of a ROI badge. */
export interface PercentOf {
  percent: number | null;
}

/**
 * The rows that have a model on the shown side. On the sell side the held goods
 * lead in the order of the hold; sorted by ROI, each group orders itself by the
 * percent, and rows without a known percent trail in both directions.
 */
export function orderRows(
  rows: readonly TerminalRow[],
  side: Side,
  hold: readonly CargoLine[],
  sort: SortState,
  roi: ReadonlyMap<number, PercentOf>,
): TerminalRow[] {
  const shown = rows.filter((r) => r[side] !== null);
  const holdIndex = new Map<number, number>();
  if (side === 'sell') hold.forEach((line, i) => holdIndex.set(line.commodityId, i));
  const held = shown
    .filter((r) => holdIndex.has(r.commodityId))
    .sort((a, b) => (holdIndex.get(a.commodityId) ?? 0) - (holdIndex.get(b.commodityId) ?? 0));
  const others = shown.filter((r) => !holdIndex.has(r.commodityId));
  if (sort.key === 'roi') {
    const sign = sort.dir === 'desc' ? -1 : 1;
    const percent = (r: TerminalRow) => {
      const p = roi.get(r.commodityId)?.percent;
      return p === null || p === undefined || Number.isNaN(p) ? null : p;
    };
    // Array.prototype.sort is stable, so ties keep the hold order and the input order.
    const byRoi = (a: TerminalRow, b: TerminalRow) => {
      const pa = percent(a);
      const pb = percent(b);
      if (pa === null || pb === null) return (pa === null ? 1 : 0) - (pb === null ? 1 : 0);
      return sign * (pa - pb);
    };
    held.sort(byRoi);
    others.sort(byRoi);
  }
  return [...held, ...others];
}

/**
 * The freeze after a change: it ends with neither a focused field nor an open
 * row; it keeps an order it has; it begins with the order now shown.
 */
export function nextFrozen(
  frozen: readonly number[] | null,
  state: { fieldFocused: boolean; rowOpen: boolean },
  shownIds: readonly number[],
): readonly number[] | null {
  if (!state.fieldFocused && !state.rowOpen) return null;
  return frozen ?? [...shownIds];
}

/** The rows in the frozen order, then the rows that turned up since, in their own order. */
export function applyFrozen(sorted: readonly TerminalRow[], frozen: readonly number[] | null): TerminalRow[] {
  if (frozen === null) return [...sorted];
  const byId = new Map(sorted.map((r) => [r.commodityId, r]));
  const out: TerminalRow[] = [];
  for (const id of frozen) {
    const row = byId.get(id);
    if (row) out.push(row);
  }
  const kept = new Set(frozen);
  for (const row of sorted) if (!kept.has(row.commodityId)) out.push(row);
  return out;
}

/** Names one editable cell: both of its fields carry it. */
export function cellKeyOf(scope: string, commodityId: number, side: Side): string {
  return `${scope}:${commodityId}:${side}`;
}

export interface Pair<T> {
  price: T;
  scu: T;
}

export interface SentValues {
  price: number;
  scu: number | null;
  priceIsOwn: true;
}

export interface EditEntry {
  /** The texts the fields show; null where the field shows the model's value. */
  shown: Pair<string | null>;
  typed: Pair<boolean>;
  bad: Pair<boolean>;
  sent: SentValues | null;
}

export interface CellBase {
  price: number | null;
  scu: number | null;
  priceIsOwn: boolean;
}

const NONE: Pair<boolean> = Object.freeze({ price: false, scu: false });

export function newEntry(): EditEntry {
  return { shown: { price: null, scu: null }, typed: { ...NONE }, bad: { ...NONE }, sent: null };
}

/** What a commit compares against: the shown whole price, and only a measured own stock figure. */
export function cellBase(model: PriceCellModel | null | undefined): CellBase {
  const price = cellInputPrice(model);
  return {
    price,
    scu: model && model.ownScuBase === null ? model.ownScu : null,
    priceIsOwn: !!model && model.own !== null && price !== null,
  };
}

export type Field = keyof Pair<unknown>;

/** A keystroke's text in one field: shown as typed, and no longer refused. */
export function typeInto(entry: EditEntry | undefined, field: Field, text: string): EditEntry {
  const e = entry ?? newEntry();
  return {
    ...e,
    shown: { ...e.shown, [field]: text },
    typed: { ...e.typed, [field]: true },
    bad: { ...e.bad, [field]: false },
  };
}

/** What a field shows: the entry's text, else the model's figure as digits. */
export function fieldValue(entry: EditEntry | undefined, base: CellBase, field: Field): string {
  const shown = entry?.shown[field];
  if (shown !== null && shown !== undefined) return shown;
  const figure = base[field];
  return figure === null ? '' : String(figure);
}

/** The price field's text is muted while it shows a price that is not the player's own. */
export function priceIsForeign(entry: EditEntry | undefined, base: CellBase): boolean {
  return !base.priceIsOwn && !entry?.typed.price && !entry?.sent;
}

/** What a table cell hands the section to save. */
export interface PriceValues {
  commodityId: number;
  side: Side;
  price: number;
  scu: number | null;
}

export type CommitReason = 'leave' | 'enter';

export type CommitResult =
  /** Nothing to do; the entry stays as it is. */
  | { kind: 'nothing' }
  /** Nothing changed: the entry is replaced (null drops it). */
  | { kind: 'unchanged'; entry: EditEntry | null }
  /** Refused: the entry with its refused fields; `reject` only when the refusal is new. */
  | { kind: 'invalid'; entry: EditEntry; reject: Pair<boolean> | null }
  | { kind: 'save'; entry: EditEntry; values: { price: number; scu: number | null } };

/**
 * Leaving a cell (`leave`) or Enter in it. `toSameCell` says the focus goes to
 * the other field of the same cell, which is no leaving at all.
 */
export function commitCell(
  entry: EditEntry | undefined,
  reason: CommitReason,
  modelBase: CellBase,
  toSameCell = false,
): CommitResult {
  if (reason === 'leave' && (toSameCell || !entry)) return { kind: 'nothing' };
  const e = entry ?? newEntry();
  const priceText = (e.shown.price ?? '').trim();
  const scuText = (e.shown.scu ?? '').trim();
  const price = e.typed.price && priceText !== '' ? parsePrice(priceText) : null;
  const scu = e.typed.scu && scuText !== '' ? parseScu(scuText) : null;
  const priceRefused = e.typed.price && priceText !== '' && price === null;
  const scuRefused = e.typed.scu && scuText !== '' && scu === null;
  const base: CellBase = e.sent ?? modelBase;
  const priceSame = !e.typed.price || (price === base.price && (base.priceIsOwn || base.price === null));
  const scuSame = !e.typed.scu || scu === null || scu === base.scu;
  if (reason === 'leave' && !priceRefused && !scuRefused && priceSame && scuSame) {
    return { kind: 'unchanged', entry: e.sent ? e : null };
  }
  const toSave = e.typed.price ? price : base.price;
  if (priceRefused || scuRefused || toSave === null) {
    const bad = { price: priceRefused || toSave === null, scu: scuRefused };
    const fresh = bad.price !== e.bad.price || bad.scu !== e.bad.scu;
    return { kind: 'invalid', entry: { ...e, bad }, reject: fresh ? bad : null };
  }
  const savedScu = e.typed.scu ? scu : null;
  return {
    kind: 'save',
    entry: {
      shown: {
        price: e.typed.price ? String(toSave) : e.shown.price,
        scu: e.typed.scu ? (savedScu === null ? '' : String(savedScu)) : e.shown.scu,
      },
      typed: { ...NONE },
      bad: { ...NONE },
      sent: { price: toSave, scu: savedScu, priceIsOwn: true },
    },
    values: { price: toSave, scu: savedScu },
  };
}

/**
 * Fresh rows from the store (after a save, say): a saved entry untouched since
 * shows the model again; one typed into since keeps its texts but no longer
 * compares against what it sent.
 */
export function afterFreshRows(entries: ReadonlyMap<string, EditEntry>): Map<string, EditEntry> {
  const out = new Map<string, EditEntry>();
  for (const [key, e] of entries) {
    if (!e.sent) out.set(key, e);
    else if (e.typed.price || e.typed.scu) out.set(key, { ...e, sent: null });
  }
  return out;
}

/** The refused fields by name, price first. */
export function refusedFields(flags: Pair<boolean>): Field[] {
  const out: Field[] = [];
  if (flags.price) out.push('price');
  if (flags.scu) out.push('scu');
  return out;
}
