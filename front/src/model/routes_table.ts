// The rules of the statistics tables: the route table's order and its sort
// state, and a route text cut into pieces that shorten separately.
import type { RouteRow } from './stats';
import type { TitlePiece } from './title_pieces';

export type RouteSortKey = 'rate' | 'runs' | 'time' | 'profit' | 'roi';
export type SortDir = 'asc' | 'desc';
export interface RouteSort {
  key: RouteSortKey;
  dir: SortDir;
}

export const INITIAL_ROUTE_SORT: RouteSort = { key: 'rate', dir: 'desc' };

// Fast routes come first when sorting by time; for every other figure more is better.
const DEFAULT_DIR: Record<RouteSortKey, SortDir> = {
  rate: 'desc',
  runs: 'desc',
  time: 'asc',
  profit: 'desc',
  roi: 'desc',
};

/** The state after a click on a head: the same key turns round, another starts in its own direction. */
export function nextSort(current: RouteSort, key: RouteSortKey): RouteSort {
  if (current.key === key) return { key, dir: current.dir === 'asc' ? 'desc' : 'asc' };
  return { key, dir: DEFAULT_DIR[key] };
}

function sortValue(row: Pick<RouteRow, 'stat'>, key: RouteSortKey): number | null {
  const s = row.stat;
  const value = { rate: s.uecPerHour, runs: s.runs, time: s.medianDurationSec, profit: s.totalProfit, roi: s.avgRoi }[
    key
  ];
  return value !== null && Number.isFinite(value) ? value : null;
}

/** The rows in the sort's order; missing values last in both directions, ties in arrival order. */
export function sortRoutes<T extends Pick<RouteRow, 'stat'>>(rows: readonly T[], sort: RouteSort): T[] {
  const sign = sort.dir === 'asc' ? 1 : -1;
  const keyed = rows.map((row, index) => ({ row, index, value: sortValue(row, sort.key) }));
  keyed.sort((a, b) => {
    if (a.value === null || b.value === null) {
      if (a.value !== b.value) return a.value === null ? 1 : -1;
      return a.index - b.index;
    }
    return a.value === b.value ? a.index - b.index : sign * (a.value - b.value);
  });
  return keyed.map((k) => k.row);
}

const ARROW = ' → ';

/** A route text as pieces: a commodity prefix and the arrow stay whole, the two places shorten. */
export function routePieces(text: string): TitlePiece[] {
  const at = text.indexOf(ARROW);
  if (at < 0) return [{ text, fixed: false }];
  const a = text.slice(0, at);
  const b = text.slice(at + ARROW.length);
  const colon = a.indexOf(': ');
  const head: TitlePiece[] =
    colon < 0
      ? [{ text: a, fixed: false }]
      : [
          { text: a.slice(0, colon + 1), fixed: true },
          { text: a.slice(colon + 2), fixed: false },
        ];
  return [...head, { text: '→', fixed: true }, { text: b, fixed: false }];
}

export const SORT_ARROW: Record<SortDir, string> = { asc: 'M2.5 0L5 4H0z', desc: 'M0 0H5L2.5 4z' };

export function ariaSort(sort: RouteSort, key: RouteSortKey): 'ascending' | 'descending' | undefined {
  if (sort.key !== key) return undefined;
  return sort.dir === 'asc' ? 'ascending' : 'descending';
}

/** A profit text that begins with a minus is a loss. */
export function isLossText(text: string): boolean {
  return text.startsWith('-');
}

const STATUS_NAMES: Record<string, string> = { active: 'идёт', done: 'завершён', lost: 'потерян' };

export function runStatusName(status: string): string {
  return STATUS_NAMES[status] ?? status;
}
