// The section card's texts.

/** The toggle's tooltip: the given one, else the title with a non-empty summary, else the title. */
export function toggleTitle(
  title: string,
  summary: string | null | undefined,
  summaryTitle: string | null | undefined,
): string {
  if (summaryTitle != null) return summaryTitle;
  if (summary != null && summary !== '') return `${title}: ${summary}`;
  return title;
}

export const DEFAULT_CLOSE_TITLE = 'Закрыть';

/** The close button's accessible name: its tooltip, then the section it closes. */
export function closeLabel(closeTitle: string, title: string): string {
  return `${closeTitle}: ${title}`;
}

/**
 * How much of the visible bottom of a scrolling body a row shown only in part
 * takes, in the body's own pixels, so that the body can hide it and end on
 * whole rows; 0 when the body does not scroll, nothing is sliced, or hiding it
 * would leave less than a row to see. A row is any element at most two rows
 * high; the body's box may be reported before or after the page's zoom, so the
 * cut is measured in the body's own scale.
 */
export function slicedRowCut(body: HTMLElement): number {
  if (body.scrollHeight <= body.clientHeight + 1) return 0;
  const box = body.getBoundingClientRect();
  if (!(box.height > 0) || !(body.clientHeight > 0)) return 0;
  const scale = body.clientHeight / box.height;
  const rowH = parseFloat(getComputedStyle(body).getPropertyValue('--hv-row-h')) || 22;
  const edge = box.top + body.clientHeight / scale;
  let top = edge;
  for (const el of body.querySelectorAll<HTMLElement>('*')) {
    const h = el.offsetHeight;
    if (h < 8 || h > rowH * 2 + 2) continue;
    const r = el.getBoundingClientRect();
    if (r.top < edge - 0.5 && r.bottom > edge + 0.5) top = Math.min(top, r.top);
  }
  const cut = (edge - top) * scale;
  return cut > 0.5 && cut < body.clientHeight - rowH ? Math.ceil(cut) : 0;
}
