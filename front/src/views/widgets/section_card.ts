// The section card's texts.

/** The toggle's tooltip: the given one, else the title with a non-empty summary, else the title. */
export function toggleTitle(title: string, summary: string | null | undefined, summaryTitle: string | null | undefined): string {
  if (summaryTitle != null) return summaryTitle;
  if (summary != null && summary !== '') return `${title}: ${summary}`;
  return title;
}

export const DEFAULT_CLOSE_TITLE = 'Закрыть';

/** The close button's accessible name: its tooltip, then the section it closes. */
export function closeLabel(closeTitle: string, title: string): string {
  return `${closeTitle}: ${title}`;
}
