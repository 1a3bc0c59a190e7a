// Pure rules deciding from the synchronisation marks what is due.
import { numberOrNull } from './coerce';
import type { Progress } from './types';

export const REFERENCE_MAX_AGE_S = 86_400;
export const PRICES_MAX_AGE_S = 3_600;
export const MARKET_REFRESH_EVERY_BATCHES = 10;

export function parseMetaTime(text: string | null): number | null {
  return text === null ? null : numberOrNull(text);
}

export function isReferenceStale(t: number | null, now: number): boolean {
  return t === null || now - t > REFERENCE_MAX_AGE_S;
}

export function arePricesStale(t: number | null, now: number): boolean {
  return t === null || now - t > PRICES_MAX_AGE_S;
}

export function syncDue(
  referenceMark: string | null,
  pricesMark: string | null,
  now: number,
): { reference: boolean; prices: boolean } {
  return {
    reference: isReferenceStale(parseMetaTime(referenceMark), now),
    prices: arePricesStale(parseMetaTime(pricesMark), now),
  };
}

/** A refresh by hand repeats the catalogue only when its last pass failed. */
export function manualRefreshPlan(referenceOk: boolean): { reference: boolean; prices: boolean } {
  return { reference: !referenceOk, prices: true };
}

/** During the very first price pass the market is rebuilt every few batches, so prices show up early. */
export function refreshMarketMidSync(firstPass: boolean, progress: Progress): boolean {
  const { done, total } = progress;
  return firstPass && done > 0 && done < total && done % MARKET_REFRESH_EVERY_BATCHES === 0;
}
