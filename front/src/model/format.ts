// How the overlay writes numbers, money, percentages, distances, ages and
// durations, and how it reads numbers the player types. Russian conventions:
// digit groups split by a no-break space, a decimal comma, Russian units.
// The grouping is done here rather than by Intl so that the result never
// depends on the locale data of the machine the page runs on.

export const NBSP = '\u00a0';
export const DASH = '—';
/** The largest number an entry field accepts. */
export const ENTRY_LIMIT = 100_000_000;

/** From here on JavaScript writes a number in exponent form ("1e+21"). */
const PLAIN_LIMIT = 1e21;

/**
 * Whether a figure can be written at all: NaN, the infinities and magnitudes
 * only exponent form can write are shown as a dash, like a missing figure.
 */
function writable(x: number): boolean {
  return Number.isFinite(x) && Math.abs(x) < PLAIN_LIMIT;
}

/** Nearest whole number, halves towards positive infinity. */
function nearest(v: number): number {
  return Math.round(v);
}

function groupDigits(digits: string): string {
  let out = '';
  for (let i = 0; i < digits.length; i += 1) {
    if (i > 0 && (digits.length - i) % 3 === 0) out += NBSP;
    out += digits[i];
  }
  return out;
}

export function decimalComma(x: number): string {
  return String(x).replace('.', ',');
}

export function formatNumber(x: number): string {
  if (!writable(x)) return DASH;
  const n = nearest(x);
  // nearest(-0.4) is -0, which must not carry a sign.
  const sign = n < 0 ? '-' : '';
  return sign + groupDigits(Math.abs(n).toFixed(0));
}

export function formatShort(x: number): string {
  if (!writable(x)) return DASH;
  const a = Math.abs(x);
  const sign = x < 0 ? '-' : '';
  const r = nearest(a);
  if (r < 1000) return r === 0 ? '0' : `${sign}${r}`;
  const k = nearest(a / 1000);
  if (k < 1000) return `${sign}${k}k`;
  return `${sign}${decimalComma(nearest(a / 10_000) / 100)}M`;
}

export function formatBigMoney(x: number | null): string {
  if (x === null || !writable(x)) return DASH;
  const a = Math.abs(x);
  if (a < 10_000_000) return formatShort(x);
  const sign = x < 0 ? '-' : '';
  const r = nearest(a / 100_000);
  if (r >= 1000) return `${sign}${nearest(a / 1_000_000)}M`;
  return `${sign}${decimalComma(r / 10)}M`;
}

export function rateText(x: number | null): string {
  return x === null || !writable(x) ? DASH : `${formatBigMoney(x)}/ч`;
}

/** A short rate per hour, or null where there is none to show. */
export function shortRate(x: number | null): string | null {
  return x === null || !writable(x) ? null : `${formatShort(x)}/ч`;
}

/** The percentage as shown: one decimal only for small values that are not whole. */
export function roiPercent(roi: number | null): number | null {
  if (roi === null || !Number.isFinite(roi)) return null;
  const t = roi * 100;
  const n = nearest(t * 10) / 10;
  if (Math.abs(n) < 10 && !Number.isInteger(n)) return n;
  const whole = nearest(t);
  return whole === 0 ? 0 : whole;
}

export function formatRoi(roi: number | null): string {
  const percent = roiPercent(roi);
  return percent === null ? DASH : `${decimalComma(percent)}%`;
}

export type RoiTier = 'great' | 'good' | 'ok' | 'poor' | 'loss';

const ROI_TIERS: ReadonlyArray<[RoiTier, number]> = [
  ['great', 0.3],
  ['good', 0.15],
  ['ok', 0.05],
  ['poor', 0],
];

/** The tier of the percentage the player sees, so a shown 30% is never "good". */
export function roiTierOf(roi: number | null): RoiTier {
  const percent = roiPercent(roi);
  if (percent === null) return 'poor';
  const shown = percent / 100;
  if (Number.isNaN(shown)) return 'poor';
  for (const [tier, from] of ROI_TIERS) if (shown >= from) return tier;
  return 'loss';
}

export function formatDistance(gm: number | null): string {
  if (gm === null || !writable(gm)) return DASH;
  const rounded = gm >= 1 ? nearest(gm * 10) / 10 : nearest(gm * 100) / 100;
  return `${decimalComma(rounded)} Гм`;
}

export function formatAge(sec: number): string {
  if (Number.isNaN(sec) || sec === Number.POSITIVE_INFINITY) return DASH;
  if (sec < 60) return 'сейчас';
  if (sec < 3600) return `${Math.floor(sec / 60)} мин`;
  if (sec < 86_400) return `${decimalComma(Math.floor(sec / 1800) / 2)} ч`;
  return `${Math.floor(sec / 86_400)} д`;
}

function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

export function formatDuration(sec: number): string {
  if (Number.isNaN(sec)) return DASH;
  const t = Math.max(0, Math.floor(sec));
  if (!Number.isFinite(t)) return DASH;
  const hours = Math.floor(t / 3600);
  const minutes = Math.floor((t % 3600) / 60);
  const seconds = t % 60;
  if (hours > 0) return `${hours}:${twoDigits(minutes)}:${twoDigits(seconds)}`;
  return `${minutes}:${twoDigits(seconds)}`;
}

/** The moment as a local date, or null for one no date can hold. */
function localDate(unixSec: number): Date | null {
  const d = new Date(unixSec * 1000);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** Local day.month hours:minutes, every field two digits. */
export function formatStamp(unixSec: number): string {
  const d = localDate(unixSec);
  if (d === null) return DASH;
  return `${twoDigits(d.getDate())}.${twoDigits(d.getMonth() + 1)} ${twoDigits(d.getHours())}:${twoDigits(d.getMinutes())}`;
}

/** Local day.month.year. */
export function formatDate(unixSec: number): string {
  const d = localDate(unixSec);
  if (d === null) return DASH;
  return `${twoDigits(d.getDate())}.${twoDigits(d.getMonth() + 1)}.${String(d.getFullYear()).padStart(4, '0')}`;
}

/**
 * A typed whole number. Blanks, commas and dots are all read as digit-group
 * separators: the game shows no fractional prices, and players paste both
 * "1 250" and "1,250".
 */
export function parseWhole(text: string): number | null {
  const bare = text.replace(/[\s,.]/gu, '');
  if (!/^[0-9]+$/.test(bare)) return null;
  const value = Number(bare);
  return value <= ENTRY_LIMIT ? value : null;
}

export function parsePrice(text: string): number | null {
  const value = parseWhole(text);
  return value !== null && value > 0 ? value : null;
}

export function parseScu(text: string): number | null {
  return parseWhole(text);
}

/** An own price that lies far outside everything the service has ever seen for this side. */
export function farOffPrice(price: number, min: number, max: number): boolean {
  return (min > 0 && price < min / 2) || (max > 0 && price > max * 2);
}
