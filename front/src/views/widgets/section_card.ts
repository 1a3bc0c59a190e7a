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

// Zoomed rows overlap by a fraction of a pixel: a row sticking out by less than
// this still counts as whole.
const EDGE_SLACK = 1;

/**
 * What measuring a scrolling body's rows needs: the body's own scale (its box
 * may be reported before or after the page's zoom), the height of a row and
 * where its visible bottom lies on the screen; null when it does not scroll
 * or shows nothing.
 */
function scrollingBody(body: HTMLElement): { scale: number; rowH: number; edge: number } | null {
  if (body.scrollHeight <= body.clientHeight + 1) return null;
  const box = body.getBoundingClientRect();
  if (!(box.height > 0) || !(body.clientHeight > 0)) return null;
  const scale = body.clientHeight / box.height;
  const rowH = parseFloat(getComputedStyle(body).getPropertyValue('--hv-row-h')) || 22;
  return { scale, rowH, edge: box.top + body.clientHeight / scale };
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
  const m = scrollingBody(body);
  if (m === null) return 0;
  const { scale, rowH, edge } = m;
  let top = edge;
  for (const el of body.querySelectorAll<HTMLElement>('*')) {
    const h = el.offsetHeight;
    if (h < 8 || h > rowH * 2 + 2) continue;
    const r = el.getBoundingClientRect();
    if (r.top < edge - EDGE_SLACK && r.bottom > edge + EDGE_SLACK) top = Math.min(top, r.top);
  }
  const cut = (edge - top) * scale;
  return cut > 0.5 && cut < body.clientHeight - rowH ? Math.ceil(cut) : 0;
}

/**
 * How much a shrunk scrolling body should give up so that, scrolled to the
 * top, it ends where a row ends instead of on a row shown in part: the height
 * the row that crosses its bottom shows, in the body's own pixels; 0 when the
 * body does not scroll or no row crosses its bottom. It does not change as the
 * body scrolls, so the panel keeps its height while the player scrolls.
 */
export function partRowAtRest(body: HTMLElement): number {
  const m = scrollingBody(body);
  if (m === null) return 0;
  const { scale, rowH, edge } = m;
  // Where the body's bottom lies on its content scrolled to the top.
  const shift = body.scrollTop / scale;
  let top = edge;
  for (const el of body.querySelectorAll<HTMLElement>('*')) {
    const h = el.offsetHeight;
    if (h < 8 || h > rowH * 2 + 2) continue;
    const r = el.getBoundingClientRect();
    const at = r.top + shift;
    if (at < edge - EDGE_SLACK && at + r.height > edge + EDGE_SLACK && getComputedStyle(el).position !== 'sticky') {
      top = Math.min(top, at);
    }
  }
  const cut = (edge - top) * scale;
  return cut > 0.5 && cut < body.clientHeight - rowH ? Math.round(cut) : 0;
}

/**
 * Lets every shrunk scrolling body end on whole rows. The bodies are measured
 * together, each at the height the column gives it before any of them gives up
 * its part row, and then all are held at once: each that gives up room at the
 * height it keeps, every other shrunk one at the height it has, so that the
 * room given up goes to none of them. Measured one by one, the room one gave
 * up would go to the next and the heights would never settle.
 */
export function wholeRowsPass(bodies: Iterable<HTMLElement>): void {
  const open = [...bodies].filter((b) => b.isConnected);
  for (const b of open) b.style.removeProperty('--snap');
  // Every size is read before any is written: a write would lay the column out again.
  const snaps = open.map((b) => {
    if (b.scrollHeight <= b.clientHeight + 1) return null;
    const cut = partRowAtRest(b);
    // A card held at its least height would keep the room as an empty band inside.
    const card = b.parentElement;
    if (cut <= 0 || (card && card.clientHeight - cut < parseFloat(getComputedStyle(card).minHeight) - 0.5)) {
      return b.clientHeight;
    }
    return b.clientHeight - cut;
  });
  open.forEach((b, i) => {
    const snap = snaps[i];
    if (snap != null) b.style.setProperty('--snap', `${snap}px`);
  });
}

// The scrolling bodies on the page, each with what measures its mask, for the
// pass that lets them all end on whole rows at once.
const bodies = new Map<HTMLElement, () => void>();
let passFrame = 0;

/** Runs the whole-rows pass in the next frame, once however often asked. */
export function wholeRowsSoon(): void {
  if (passFrame) return;
  passFrame = requestAnimationFrame(() => {
    passFrame = 0;
    wholeRowsPass(bodies.keys());
    for (const measure of bodies.values()) measure();
  });
}

/** Takes a body into the pass until the answer is called. */
export function wholeRowsWatch(body: HTMLElement, measure: () => void): () => void {
  bodies.set(body, measure);
  wholeRowsSoon();
  return () => {
    bodies.delete(body);
    body.style.removeProperty('--snap');
    wholeRowsSoon();
  };
}
