// The plain rules of the overlay's frame: the root's scale, what the mini bar's
// strip shows, which sections the panel lists, and the coalescing of size
// changes into one fit per animation frame.
import { type MarkType, type StripModel, runSectionKind } from '../model';
import type { appStore } from '../store';

/** The store's own kinds of a flash and phases of the start, as the strip shows them. */
export type FlashKind = (typeof appStore)['flashKind'];
type BootPhase = (typeof appStore)['phase'];

export const START_FAILED = 'Ошибка запуска';

/** The scale factor of the UI from the percentage the store answers. */
export function scaleFactor(uiScalePct: number): number {
  const f = uiScalePct / 100;
  return Number.isFinite(f) && f > 0 ? f : 1;
}

/** The root's `zoom`: none at all at the factor 1. */
export function rootZoom(factor: number): number | null {
  return factor === 1 ? null : factor;
}

/** The strip's flash: the start's status while booting, the failure, else the store's flash. */
export function miniFlash(
  phase: BootPhase,
  bootStatus: string,
  flash: string | null,
  flashKind: FlashKind,
): { flash: string | null; flashKind: FlashKind } {
  if (phase === 'booting') return { flash: bootStatus, flashKind };
  if (phase === 'failed') return { flash: START_FAILED, flashKind: 'error' };
  return { flash, flashKind };
}

/** The one mark the strip offers: the run's next expected mark, none for an idle strip. */
export function offeredMark(model: StripModel): MarkType | null {
  return model.kind === 'run' ? model.next : null;
}

/** Whether the strip shows its mark buttons. */
export function showsMarks(flash: string | null, model: StripModel, depart: boolean, arrive: boolean): boolean {
  return !flash && model.kind === 'run' && (depart || arrive);
}

export type SectionName = 'run' | 'terminal' | 'options' | 'stats';

/** The panel's sections, top to bottom. */
export function mainSections(strip: StripModel, lookupOpen: boolean): SectionName[] {
  const out: SectionName[] = [];
  if (runSectionKind(strip) !== null) out.push('run');
  out.push('terminal');
  if (lookupOpen) out.push('options');
  out.push('stats');
  return out;
}

export interface Frames {
  request(fn: () => void): number;
  cancel(id: number): void;
  /** A plain timer, the fallback for a frame that never comes. */
  later(fn: () => void, ms: number): unknown;
  clearLater(id: unknown): void;
}

/**
 * How long a requested frame may be late before the work runs anyway. WebKitGTK
 * drops a frame requested while the window is being mapped: without this the
 * first size of the page would never reach the window.
 */
export const FRAME_FALLBACK_MS = 150;

export const pageFrames: Frames = {
  request: (fn) => requestAnimationFrame(() => fn()),
  cancel: (id) => cancelAnimationFrame(id),
  later: (fn, ms) => setTimeout(fn, ms),
  clearLater: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
};

export interface FrameCoalescer {
  /** Asks for the callback in the next frame, unless a frame is already pending. */
  request(): void;
  /** Drops a pending frame. */
  cancel(): void;
}

/** Runs `onFrame` at most once per animation frame however often `request` is called. */
export function frameCoalescer(frames: Frames, onFrame: () => void): FrameCoalescer {
  let pending: { frame: number; timer: unknown } | null = null;
  const cancel = () => {
    if (pending === null) return;
    frames.cancel(pending.frame);
    frames.clearLater(pending.timer);
    pending = null;
  };
  const run = () => {
    cancel();
    onFrame();
  };
  return {
    request() {
      if (pending !== null) return;
      pending = { frame: frames.request(run), timer: frames.later(run, FRAME_FALLBACK_MS) };
    },
    cancel,
  };
}

/**
 * The size the window needs for a box: each side rounded up to a whole pixel.
 * WebKitGTK reports a zoomed element's box before its zoom while other engines
 * report it after, so the box is compared with the element's own layout width
 * and scaled when it is not zoomed yet.
 */
export function windowSize(
  box: { width: number; height: number },
  layoutWidth: number,
  zoom: number,
): { width: number; height: number } {
  const zoomed = Math.abs(box.width - layoutWidth * zoom) < Math.abs(box.width - layoutWidth);
  const f = zoomed ? 1 : zoom;
  // Boxes come in 1/64 px steps from float maths: a hundredth over a whole pixel is noise.
  const up = (v: number) => Math.ceil(v * f - 0.01);
  return { width: up(box.width), height: up(box.height) };
}

/** The debug line of a status click that does nothing. */
export function ignoredClickLine(gone: boolean, agoMs: number): { message: string; data?: { agoMs: number } } {
  if (gone) return { message: 'indicator click ignored: the sign «Клавиатура у игры» stands in the slot' };
  return {
    message: 'indicator click ignored: the sign «Esc — в игру» went away just now',
    data: { agoMs: Math.floor(agoMs) },
  };
}
