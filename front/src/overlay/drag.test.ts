import { describe, expect, test } from 'vitest';
import { createDragState, type AnimationFrames, type DragHandlers } from './drag';
import type { PlacementCopy, Rect } from './geometry';

function deferred<T = void>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

function fakeFrames() {
  const queue = new Map<number, () => void>();
  let next = 1;
  const frames: AnimationFrames = {
    request: (fn) => {
      queue.set(next, fn);
      return next++;
    },
    cancel: (id) => void queue.delete(id),
  };
  const tick = () => {
    const fns = [...queue.values()];
    queue.clear();
    fns.forEach((fn) => fn());
  };
  return { frames, tick, count: () => queue.size };
}

const placement: PlacementCopy = {
  rect: { x: 100, y: 100, width: 240, height: 26 },
  monitor: { width: 1920, height: 1080 },
};
const at = (x: number, y: number) => ({ x, y, width: 240, height: 26 });

function setup(options: { begin?: () => Promise<PlacementCopy | null>; manualMoves?: boolean } = {}) {
  const moves: Rect[] = [];
  const ends: (Rect | null)[] = [];
  const inFlight: ReturnType<typeof deferred<void>>[] = [];
  const handlers: DragHandlers = {
    begin: options.begin ?? (async () => placement),
    move: (rect) => {
      moves.push(rect);
      if (!options.manualMoves) return;
      const d = deferred();
      inFlight.push(d);
      return d.promise;
    },
    end: (rect) => void ends.push(rect),
  };
  const f = fakeFrames();
  const drag = createDragState({ x: 500, y: 500 }, handlers, f.frames);
  return { drag, moves, ends, inFlight, ...f };
}

describe('drag state', () => {
  test('one rectangle per frame: intermediate points are dropped', async () => {
    const { drag, moves, tick, count } = setup();
    await flush();
    drag.move({ x: 501, y: 500 });
    drag.move({ x: 510, y: 505 });
    expect(count()).toBe(1);
    tick();
    await flush();
    expect(moves).toEqual([at(110, 105)]);
  });

  test('one move in flight; the newest pending rectangle follows when it answers', async () => {
    const { drag, moves, tick, inFlight } = setup({ manualMoves: true });
    await flush();
    drag.move({ x: 510, y: 500 });
    tick();
    drag.move({ x: 520, y: 500 });
    tick();
    drag.move({ x: 530, y: 500 });
    tick();
    expect(moves).toEqual([at(110, 100)]);
    inFlight[0].resolve();
    await flush();
    expect(moves).toEqual([at(110, 100), at(130, 100)]);
  });

  test('the same rectangle is never sent twice in a row; a failed move is not retried on its own', async () => {
    const moves: Rect[] = [];
    const f = fakeFrames();
    const drag = createDragState(
      { x: 0, y: 0 },
      {
        begin: () => placement,
        move: (r) => {
          moves.push(r);
          throw new Error('place failed');
        },
        end: () => undefined,
      },
      f.frames,
    );
    await flush();
    drag.move({ x: 5, y: 0 });
    f.tick();
    await flush();
    drag.move({ x: 5, y: 0 });
    f.tick();
    await flush();
    drag.move({ x: 6, y: 0 });
    f.tick();
    await flush();
    expect(moves).toEqual([at(105, 100), at(106, 100)]);
  });

  test('a click without movement ends with null', async () => {
    const { drag, moves, ends } = setup();
    await drag.up({ x: 500, y: 500 });
    expect(moves).toEqual([]);
    expect(ends).toEqual([null]);
  });

  test('up moves to the final point and ends with it, after the move in flight', async () => {
    const { drag, moves, ends, tick, inFlight } = setup({ manualMoves: true });
    await flush();
    drag.move({ x: 510, y: 500 });
    tick();
    const done = drag.up({ x: 540, y: 490 });
    await flush();
    expect(ends).toEqual([]);
    inFlight[0].resolve();
    await flush();
    expect(moves).toEqual([at(110, 100), at(140, 90)]);
    inFlight[1].resolve();
    await done;
    expect(ends).toEqual([at(140, 90)]);
  });

  test('moving away and back to the start still saves the final rectangle', async () => {
    const { drag, ends, tick } = setup();
    await flush();
    drag.move({ x: 520, y: 500 });
    tick();
    await flush();
    await drag.up({ x: 500, y: 500 });
    expect(ends).toEqual([at(100, 100)]);
  });

  test('cancel ends with the last moved rectangle; later events do nothing', async () => {
    const { drag, moves, ends, tick } = setup();
    await flush();
    drag.move({ x: 530, y: 520 });
    tick();
    await flush();
    drag.move({ x: 560, y: 520 }); // computed at a frame that never comes
    await drag.cancel();
    expect(ends).toEqual([at(130, 120)]);
    await drag.up({ x: 600, y: 600 });
    drag.move({ x: 700, y: 700 });
    tick();
    await flush();
    expect(ends).toHaveLength(1);
    expect(moves).toHaveLength(1);
  });

  test('cancel without a move ends with null', async () => {
    const { drag, ends } = setup();
    await drag.cancel();
    expect(ends).toEqual([null]);
  });

  test('points before begin answers are moved to once it does', async () => {
    const begun = deferred<PlacementCopy | null>();
    const { drag, moves, tick, count } = setup({ begin: () => begun.promise });
    drag.move({ x: 550, y: 500 });
    expect(count()).toBe(0);
    begun.resolve(placement);
    await flush();
    expect(count()).toBe(1);
    tick();
    await flush();
    expect(moves).toEqual([at(150, 100)]);
  });

  test('no placement (or a failed begin) means no drag: end is never called', async () => {
    for (const begin of [async () => null, async () => Promise.reject(new Error('locked'))]) {
      const { drag, moves, ends, tick } = setup({ begin });
      await flush();
      drag.move({ x: 550, y: 500 });
      tick();
      await drag.up({ x: 560, y: 500 });
      expect(moves).toEqual([]);
      expect(ends).toEqual([]);
    }
  });

  test('the window never leaves the monitor', async () => {
    const { drag, ends } = setup();
    await flush();
    await drag.up({ x: -5000, y: 9000 });
    expect(ends).toEqual([at(0, 1054)]);
  });
});
