// The trend arrow of an own price, and the explanatory tooltips of the views.
import { formatAge, formatNumber } from './format';
import type { MarketCell, Side } from './market';

export interface Trend {
  dir: 'up' | 'down';
  /** Good for the player: a dearer buyer or a cheaper seller. */
  good: boolean;
  title: string;
}

export function trendTitle(price: number, prev: { price: number; ageSec: number }): string {
  const when = prev.ageSec < 60 ? 'только что' : `${formatAge(prev.ageSec)} назад`;
  const delta = price - prev.price;
  return `было ${formatNumber(prev.price)} · ${when} (${delta > 0 ? '+' : ''}${formatNumber(delta)})`;
}

export function trendOf(cell: MarketCell | null | undefined, side: Side): Trend | null {
  if (!cell || cell.source !== 'own' || !cell.prev || cell.price === cell.prev.price) return null;
  const up = cell.price > cell.prev.price;
  return {
    dir: up ? 'up' : 'down',
    good: up ? side === 'sell' : side === 'buy',
    title: trendTitle(cell.price, cell.prev),
  };
}

export const helpTexts = {
  worst:
    'Прибыль при худших ценах диапазона: закупка по верхней границе диапазона, продажа по нижней. У твоей цены диапазона нет — берётся она сама.',
  time: 'Время всего рейса: сам рейс (медиана твоих рейсов по этой паре, иначе расчёт по расстоянию) и, если закупка на другом терминале, пустой перелёт к ней. Не хватает расстояния — прочерк.',
  rateLearned:
    'Скорость пополнения склада выучена по твоим замерам на этой паре «терминал + товар»: взято самое быстрое пополнение между двумя соседними записями. По ней считается оценка «≈».',
  rateDefault:
    'Замеров скорости пополнения по этой паре нет, взята запасная: максимум запаса, делённый на «Полное пополнение склада, мин» из настроек. По ней считается оценка «≈».',
  range:
    'Минимум и максимум цены по данным UEX за неделю; если за неделю цены нет — за месяц, потом за всё время. «= 5 500» — цена за период не менялась.',
  approxScu:
    '≈ — оценка запаса по таймеру пополнения: сколько там, по расчёту, сейчас. «было …» в раскрытой строке говорит, от какого твоего замера считалось.',
  approxRun:
    '≈ — ожидаемый результат идущего рейса (прибыль, ROI, UEC/ч): так будет, если груз продастся в точке цели по ожидаемым ценам.',
  approxStrip:
    '≈ — ожидаемые прибыль и UEC в час идущего рейса: так будет, если груз продастся в точке цели по ожидаемым ценам.',
  approxOptions:
    '≈ — список предварительный: он построен по тем расстояниям, что уже известны, остальные догружаются (рядом «расстояния 7/15»). Пока у вариантов без расстояния нет ни времени, ни UEC/ч.',
  rateOptions: 'UEC/ч варианта — ожидание: прибыль по ожидаемым ценам, делённая на «Время» варианта.',
  rateRun:
    'UEC/ч идущего рейса — оценка: ожидаемая прибыль всего рейса за время всего рейса (не меньше прошедшего и не меньше, чем лететь до цели).',
  rateRoutes: 'UEC/ч по завершённым рейсам: прибыль, делённая на время рейсов.',
  rateSessions:
    'UEC/ч сессии — заработок сессии: прибыль, делённая на всё время сессии от первой записи до последней, простои между записями входят.',
} as const;

export type HelpKey = keyof typeof helpTexts;

/** An estimated figure (shown with "≈") gets the tooltip that says it is one. */
export function estimateTitle(text: string, estimateTip: string, otherTip: string): string {
  return text.startsWith('≈') ? estimateTip : otherTip;
}

export function withLine(title: string, extra: string | null | undefined): string {
  return extra === null || extra === undefined || extra === '' ? title : `${title}\n${extra}`;
}
