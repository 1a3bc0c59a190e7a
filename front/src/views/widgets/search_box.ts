// The search box's keyboard and focus rules as plain steps over its state, so
// that the component only wires DOM events to them.

export interface BoxState {
  /** The typed text. */
  query: string;
  /** The user typed since the last reset. */
  typing: boolean;
  /** The list may show (it shows when there is a result, too). */
  open: boolean;
  /** Index of the active result. */
  active: number;
}

export const RESET: Readonly<BoxState> = Object.freeze({ query: '', typing: false, open: false, active: 0 });

export interface KeyPress {
  key: string;
  ctrl: boolean;
  alt: boolean;
  meta: boolean;
}

export interface KeyOutcome {
  state: BoxState;
  /** Empty the field before the key acts, so a typed character replaces a picked value. */
  clearField: boolean;
  preventDefault: boolean;
  stopPropagation: boolean;
  /** The result index to pick, with the Ctrl flag; null when nothing is picked. */
  pick: { index: number; ctrl: boolean } | null;
}

/**
 * One key press in the field. `picked` tells whether a picked value is shown;
 * `count` is the number of results.
 */
export function keyStep(state: BoxState, press: KeyPress, picked: boolean, count: number): KeyOutcome {
  const out: KeyOutcome = {
    state,
    clearField: !state.typing && picked && press.key.length === 1 && !press.ctrl && !press.alt && !press.meta,
    preventDefault: false,
    stopPropagation: false,
    pick: null,
  };
  switch (press.key) {
    case 'ArrowDown':
    case 'ArrowUp': {
      if (count === 0) return out;
      const step = press.key === 'ArrowDown' ? 1 : -1;
      out.state = { ...state, open: true, active: (((state.active + step) % count) + count) % count };
      out.preventDefault = true;
      return out;
    }
    case 'Enter':
      if (state.active < 0 || state.active >= count) return out;
      out.pick = { index: state.active, ctrl: press.ctrl };
      out.preventDefault = true;
      return out;
    case 'Escape':
      // Only when there is something to close; otherwise the key travels on to
      // the view and to the keyboard hand-over, which give the keyboard back.
      if (!state.open && state.query === '' && !state.typing) return out;
      out.state = { ...RESET };
      out.preventDefault = true;
      out.stopPropagation = true;
      return out;
    default:
      return out;
  }
}

/** The field's text changed under the user's hands. */
export function typed(text: string): BoxState {
  return { query: text, typing: true, open: true, active: 0 };
}

/** The field got the focus; `select` tells whether its text is to be selected. */
export function focused(state: BoxState, picked: boolean): { state: BoxState; select: boolean } {
  return { state: { ...state, open: state.query !== '' }, select: !state.typing && picked };
}

/** The field lost the focus: a picked or asking box drops a half-typed text. */
export function blurred(state: BoxState, picked: boolean, asking: boolean): BoxState {
  return picked || asking ? { ...RESET } : { ...state, open: false };
}

/** What the field shows: the typed text while typing or with nothing picked, else the picked value. */
export function fieldText(state: BoxState, value: string | null | undefined): string {
  return state.typing || value == null ? state.query : value;
}

/** "search-" and six lower-case base-36 characters. */
export function newListId(random: () => number = Math.random): string {
  let tail = '';
  for (let i = 0; i < 6; i++) tail += Math.floor(random() * 36).toString(36);
  return `search-${tail}`;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * The list's width and the host's smallest height, in CSS pixels of the host:
 * the list reaches to 1 screen pixel inside the host's right edge, and the host
 * grows down to the list's bottom. `rectsZoomed` tells whether the engine
 * reports the boxes of a zoomed element in screen pixels; WebKitGTK does not:
 * it reports them in the element's own pixels, before its zoom, while it draws
 * them zoomed.
 */
export function floatSizing(
  host: Box,
  list: Box,
  zoom: number,
  rectsZoomed: boolean,
): { width: number; minHeight: number } {
  const z = Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
  const toScreen = rectsZoomed ? 1 : z;
  return {
    // The right edge lands on a whole screen pixel even when the list's left
    // edge does not (a zoomed layout puts it between pixels).
    width: (Math.floor(host.right * toScreen - 1 + PIXEL_NOISE) - list.left * toScreen) / z,
    minHeight: Math.ceil((list.bottom - host.top) * toScreen - PIXEL_NOISE) / z,
  };
}

// Boxes come in 1/64 px steps through float maths: a zoomed 486.4 px edge reads
// 607.99999 screen pixels, which is the pixel 608 and not the one before it.
const PIXEL_NOISE = 0.01;

/**
 * Whether a zoomed element's bounding box comes in screen pixels: its width is
 * then its layout width (offsetWidth, always before the zoom) times the zoom.
 */
export function rectsAreZoomed(rectWidth: number, offsetWidth: number, zoom: number): boolean {
  return Math.abs(rectWidth - offsetWidth * zoom) < Math.abs(rectWidth - offsetWidth);
}

/** A computed zoom value as a number; 1 when it cannot be read. */
export function zoomOf(computed: string | null | undefined): number {
  const text = (computed ?? '').trim();
  const z = text.endsWith('%') ? Number.parseFloat(text) / 100 : Number.parseFloat(text);
  return Number.isFinite(z) && z > 0 ? z : 1;
}
