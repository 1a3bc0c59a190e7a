// The quick price entry's rules as plain steps: the side a commodity starts on,
// what a submit writes or why it is refused, and what the player hears after.
import { formatNumber, parsePrice, parseScu } from './format';
import type { Side } from './market';
import type { TerminalRow } from './rows';

export type QuickRefusal = 'no-terminal' | 'no-commodity' | 'bad-price' | 'bad-scu';

export const REFUSAL_TEXTS: Record<QuickRefusal, string> = {
  'no-terminal': 'Сначала выбери локацию в шапке окна',
  'no-commodity': 'Выбери товар',
  'bad-price': 'Цена — целое число больше нуля',
  'bad-scu': 'Количество — целое число от нуля',
};

export const SAVE_FAILED = 'Не удалось записать цену. Подробности в логе.';

/** The side a commodity opens on: the one side its row has, else the table's. */
export function defaultSide(rows: readonly TerminalRow[], commodityId: number | null, tableSide: Side): Side {
  if (commodityId === null) return tableSide;
  const row = rows.find((r) => r.commodityId === commodityId);
  if (!row) return tableSide;
  if (row.buy && !row.sell) return 'buy';
  if (row.sell && !row.buy) return 'sell';
  return tableSide;
}

export interface QuickNote {
  terminalId: number;
  commodityId: number;
  side: Side;
  price: number;
  scu: number | null;
}

export type QuickField = 'commodity' | 'price' | 'scu';

export type QuickSubmit =
  | { kind: 'nothing' }
  | { kind: 'refused'; reason: QuickRefusal; priceBad: boolean; scuBad: boolean; focus: QuickField | null }
  | { kind: 'save'; note: QuickNote };

export function quickSubmit(input: {
  terminalId: number | null;
  commodityId: number | null;
  side: Side;
  priceText: string;
  scuText: string;
}): QuickSubmit {
  const priceText = input.priceText.trim();
  const scuText = input.scuText.trim();
  if (input.commodityId === null && priceText === '' && scuText === '') return { kind: 'nothing' };
  const none = { priceBad: false, scuBad: false };
  if (input.terminalId === null) return { kind: 'refused', reason: 'no-terminal', ...none, focus: null };
  if (input.commodityId === null) return { kind: 'refused', reason: 'no-commodity', ...none, focus: 'commodity' };
  const price = parsePrice(priceText);
  const scu = scuText === '' ? null : parseScu(scuText);
  const priceBad = price === null;
  const scuBad = scuText !== '' && scu === null;
  if (priceBad || scuBad) {
    return {
      kind: 'refused',
      reason: priceBad ? 'bad-price' : 'bad-scu',
      priceBad,
      scuBad,
      focus: priceBad ? 'price' : 'scu',
    };
  }
  return {
    kind: 'save',
    note: {
      terminalId: input.terminalId,
      commodityId: input.commodityId,
      side: input.side,
      price: price as number,
      scu,
    },
  };
}

/** Heard after a note is written. */
export function savedMessage(code: string | null, commodityId: number, side: Side, price: number): string {
  const name = code !== null && code !== '' ? code : `#${commodityId}`;
  return `Записано: ${name} · ${side === 'buy' ? 'покупка' : 'продажа'} ${formatNumber(price)}`;
}

/** The live region's words: an error names the chosen commodity first. */
export function liveText(message: { text: string; kind: 'error' | 'ok' } | null, code: string | null): string {
  if (!message) return '';
  return message.kind === 'error' && code !== null ? `${code}: ${message.text}` : message.text;
}
