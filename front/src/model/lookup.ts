// Texts and decisions around an open route lookup: its title, its empty answer,
// which end of an option the player goes to, the price that opened it, and
// which settings make it stale.
import type { SettingKey, Side } from '../data';
import type { Reference } from '../service';
import { formatNumber } from './format';
import { commodityName, terminalLabel } from './names';
import type { LookupRequest, RouteOption } from './routes';

export type LookupKind = LookupRequest['kind'];

export function sameLookupRequest(a: LookupRequest | null, b: LookupRequest): boolean {
  return (
    a !== null &&
    a.kind === b.kind &&
    a.terminalId === b.terminalId &&
    a.commodityId === b.commodityId &&
    a.price === b.price
  );
}

export function lookupKindForSide(side: Side): LookupKind {
  return side === 'buy' ? 'from' : 'to';
}

export function lookupTitle(request: LookupRequest, r: Reference, nearby: boolean): string {
  const label = terminalLabel(r, request.terminalId);
  const name = request.commodityId === null ? '' : (r.commodities.get(request.commodityId)?.name ?? '');
  const withName = name === '' ? '' : ` ${name}`;
  let title: string;
  if (request.kind === 'to') {
    title = `Где купить${withName} для ${label}`;
  } else {
    title = `Куда везти${withName} с ${label}`;
    const planetId = r.terminals.get(request.terminalId)?.planetId ?? 0;
    if (nearby && planetId !== 0) title += ' и рядом';
  }
  if (request.price !== null) {
    title += ` · ${request.kind === 'to' ? 'продажа' : 'покупка'} ${formatNumber(request.price)}`;
  }
  return title;
}

export function noOptionsText(request: LookupRequest, r: Reference): string {
  if (request.commodityId === null) return 'Выгодных маршрутов не нашлось.';
  return `Выгодных вариантов для ${commodityName(r, request.commodityId)} не нашлось.`;
}

/** The end the player travels to (from-lookup) or comes from (to-lookup). */
export function optionOtherEnd(option: RouteOption, kind: LookupKind): number {
  return kind === 'from' ? option.destId : option.originId;
}

const RERUN_ALWAYS = new Set<SettingKey>([
  'scuCapacity',
  'starSystemId',
  'budget',
  'hotMin',
  'warmMin',
  'coolingMin',
  'refillFullMin',
  'serverChangedAt',
  'quantumSpeedKkms',
  'overheadMin',
  'overheadEmptyMin',
  'topN',
  'sort',
]);

/** Whether changing this setting changes the options of an open lookup of that kind. */
export function rerunsLookup(key: SettingKey, kind: LookupKind): boolean {
  if (RERUN_ALWAYS.has(key)) return true;
  // Nearby origins only widen a lookup from a terminal.
  return key === 'nearby' && kind === 'from';
}
