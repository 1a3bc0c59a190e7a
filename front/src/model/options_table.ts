// The rules of the options section: which row is best, which row stays open
// across answers, and the card's summary with its pieces.
import { helpTexts, withLine } from './texts';
import type { TitlePiece } from './title_pieces';

/** The best row's key: the highest rate among rows that have one, the earlier row on a tie. */
export function bestRowKey(rows: ReadonlyArray<{ key: string; uecPerHour: number | null }>): string | null {
  let best: { key: string; rate: number } | null = null;
  for (const row of rows) {
    const rate = row.uecPerHour;
    if (rate === null || !Number.isFinite(rate)) continue;
    if (best === null || rate > best.rate) best = { key: row.key, rate };
  }
  return best?.key ?? null;
}

/** The open row after an answer: it stays while a row with its key is still there. */
export function shownOpenKey(openKey: string | null, keys: readonly string[]): string | null {
  return openKey !== null && keys.includes(openKey) ? openKey : null;
}

/** The key that is open after a click on a row's line. */
export function toggledKey(openKey: string | null, clicked: string): string | null {
  return openKey === clicked ? null : clicked;
}

export interface SummaryInput {
  title: string;
  preliminary: boolean;
  progress: { done: number; total: number } | null;
}

export function optionsSummary({ title, preliminary, progress }: SummaryInput): string {
  if (title === '') return '';
  const distances = progress !== null && progress.total > 0 ? ` · расстояния ${progress.done}/${progress.total}` : '';
  return `${preliminary ? '≈ ' : ''}${title}${distances}`;
}

/** The summary split before the place it names, so the place and the words before it shorten apart. */
export function optionsSummaryPieces(summary: string, label: string): TitlePiece[] {
  const at = label === '' ? -1 : summary.lastIndexOf(label);
  if (at >= 0) {
    const before = summary.slice(0, at).trim();
    if (before !== '')
      return [
        { text: before, fixed: false },
        { text: summary.slice(at).trim(), fixed: false },
      ];
  }
  return [{ text: summary, fixed: false }];
}

/** The toggle's tooltip: a preliminary answer says what "≈" means; otherwise the card's own. */
export function optionsSummaryTitle(summary: string, preliminary: boolean): string | null {
  return preliminary ? withLine(`Варианты: ${summary}`, helpTexts.approxOptions) : null;
}
