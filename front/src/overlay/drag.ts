// Dragging the window by a grip (any element with `data-drag`). The pointer's
// screen coordinates drive it, since the page itself moves under the pointer.
// Moves are coalesced: at most one rectangle per animation frame, one move in
// flight, and never the same rectangle twice in a row.
import { moveRectBy, sameRect, type PlacementCopy, type Point, type Rect } from './geometry';

export interface DragHandlers {
  /** The placement to drag from, or null when a drag may not start now. */
  begin(): Promise<PlacementCopy | null> | PlacementCopy | null;
  /** Answers when the window has been moved. */
  move(rect: Rect): Promise<void> | void;
  /** The final rectangle, or null when the window did not move. */
  end(rect: Rect | null): Promise<void> | void;
}

export interface AnimationFrames {
  request(fn: () => void): number;
  cancel(id: number): void;
}

const pageFrames: AnimationFrames = {
  request: (fn) => requestAnimationFrame(() => fn()),
  cancel: (id) => cancelAnimationFrame(id),
};

export interface DragState {
  move(point: Point): void;
  up(point: Point): Promise<void>;
  cancel(): Promise<void>;
}

/** One drag from a press at `start`; begin() is asked at once. */
export function createDragState(start: Point, handlers: DragHandlers, frames: AnimationFrames = pageFrames): DragState {
  // undefined until begin() answers; null when there is no drag.
  let placement: PlacementCopy | null | undefined;
  let latest: Point | null = null;
  let pending: Rect | null = null;
  let lastMoved: Rect | null = null;
  let inFlight: Promise<void> | null = null;
  let frame: number | null = null;
  let finished = false;

  const rectFor = (point: Point): Rect | null =>
    placement ? moveRectBy(placement.rect, { dx: point.x - start.x, dy: point.y - start.y }, placement.monitor) : null;

  const schedule = () => {
    if (frame === null && placement) frame = frames.request(onFrame);
  };

  function onFrame() {
    frame = null;
    if (finished || !latest) return;
    const rect = rectFor(latest);
    if (!rect) return;
    pending = rect;
    pump();
  }

  function pump() {
    if (inFlight || !pending) return;
    const rect = pending;
    pending = null;
    if (lastMoved && sameRect(lastMoved, rect)) return;
    lastMoved = rect;
    inFlight = (async () => {
      try {
        await handlers.move(rect);
      } catch {
        // The next position is tried.
      }
    })().then(() => {
      inFlight = null;
      pump();
    });
  }

  async function settled() {
    while (inFlight) await inFlight;
  }

  const begun: Promise<PlacementCopy | null> = (async () => {
    try {
      return (await handlers.begin()) ?? null;
    } catch {
      return null;
    }
  })();
  void begun.then((p) => {
    placement = p;
    if (!finished && latest && (latest.x !== start.x || latest.y !== start.y)) schedule();
  });

  async function finish(upAt: Point | null) {
    finished = true;
    if (frame !== null) frames.cancel(frame);
    frame = null;
    const p = await begun;
    if (!p) return;
    pending = null;
    await settled();
    let result: Rect | null;
    if (upAt) {
      const rect = rectFor(upAt) as Rect;
      if (!lastMoved && sameRect(rect, p.rect)) {
        // A click on the grip moves and saves nothing.
        result = null;
      } else {
        pending = rect;
        pump();
        result = rect;
      }
    } else {
      result = lastMoved;
    }
    await settled();
    await handlers.end(result);
  }

  return {
    move(point) {
      if (finished) return;
      latest = point;
      schedule();
    },
    async up(point) {
      if (finished) return;
      latest = point;
      await finish(point);
    },
    async cancel() {
      if (finished) return;
      await finish(null);
    },
  };
}

/** Answers a function that removes the press listener and cancels every drag in progress. */
export function installDrag(handlers: DragHandlers, frames: AnimationFrames = pageFrames): () => void {
  const running = new Set<() => void>();

  const onPress = (e: PointerEvent) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const grip = e.target.closest('[data-drag]');
    if (!grip) return;
    e.preventDefault();
    const id = e.pointerId;
    try {
      grip.setPointerCapture(id);
    } catch {
      // Without capture the drag still follows the window-level events.
    }
    const drag = createDragState({ x: e.screenX, y: e.screenY }, handlers, frames);
    const ours = (ev: PointerEvent) => ev.pointerId === id;
    const onMove = (ev: PointerEvent) => {
      if (ours(ev)) drag.move({ x: ev.screenX, y: ev.screenY });
    };
    const onUp = (ev: PointerEvent) => {
      if (!ours(ev)) return;
      remove();
      try {
        grip.releasePointerCapture(id);
      } catch {
        // Already released.
      }
      drag.up({ x: ev.screenX, y: ev.screenY }).catch(() => undefined);
    };
    const onCancel = (ev: PointerEvent) => {
      if (!ours(ev)) return;
      remove();
      drag.cancel().catch(() => undefined);
    };
    const listeners: [string, (ev: PointerEvent) => void][] = [
      ['pointermove', onMove],
      ['pointerup', onUp],
      ['pointercancel', onCancel],
      ['lostpointercapture', onCancel],
    ];
    const abort = () => {
      remove();
      drag.cancel().catch(() => undefined);
    };
    function remove() {
      for (const [type, fn] of listeners) window.removeEventListener(type, fn as EventListener, true);
      running.delete(abort);
    }
    for (const [type, fn] of listeners) window.addEventListener(type, fn as EventListener, true);
    running.add(abort);
  };

  document.addEventListener('pointerdown', onPress, true);
  return () => {
    document.removeEventListener('pointerdown', onPress, true);
    for (const abort of [...running]) abort();
  };
}
