import { describe, expect, it } from 'vitest';
import type { RunStrip, StripModel } from '../model';
import {
  frameCoalescer,
  ignoredClickLine,
  mainSections,
  miniFlash,
  offeredMark,
  rootZoom,
  scaleFactor,
  showsMarks,
  START_FAILED,
  windowSize,
} from './frame';
import { idleStrip, runStrip } from '../model/testing/strips';

const idle = (target: string | null = null): StripModel => idleStrip({ target });
const run = (next: RunStrip['next']): StripModel => runStrip({ next });

describe('root scale', () => {
  it.each([
    [100, 1, null],
    [125, 1.25, 1.25],
    [90, 0.9, 0.9],
    [0, 1, null],
    [Number.NaN, 1, null],
  ])('%s %% is the factor %s with the zoom %s', (pct, factor, zoom) => {
    expect(scaleFactor(pct)).toBe(factor);
    expect(rootZoom(scaleFactor(pct))).toBe(zoom);
  });
});

describe('the strip of the mini bar', () => {
  it.each([
    [
      'booting: the start status in place of a flash',
      'booting',
      'Рейс начат',
      'info',
      { flash: 'Загрузка справочника UEX…', flashKind: 'info' },
    ],
    [
      'failed: the failure in the error tone',
      'failed',
      'Рейс начат',
      'info',
      { flash: START_FAILED, flashKind: 'error' },
    ],
    [
      'ready: the store flash and its kind',
      'ready',
      'Не сохранилось',
      'error',
      { flash: 'Не сохранилось', flashKind: 'error' },
    ],
    ['ready without a flash', 'ready', null, 'info', { flash: null, flashKind: 'info' }],
  ] as const)('%s', (_, phase, flash, kind, want) => {
    expect(miniFlash(phase, 'Загрузка справочника UEX…', flash, kind)).toEqual(want);
  });

  it.each([
    ['idle', idle(), null],
    ['run awaiting depart', run('depart'), 'depart'],
    ['run awaiting arrive', run('arrive'), 'arrive'],
    ['run with no mark due', run(null), null],
  ] as const)('the offered mark of %s', (_, model, want) => {
    expect(offeredMark(model)).toBe(want);
  });

  it.each([
    ['a run with a handler', null, run('depart'), true, false, true],
    ['a flash hides them', 'Рейс начат', run('depart'), true, false, false],
    ['no handler, no marks', null, run(null), false, false, false],
    ['an idle strip never', null, idle(), true, true, false],
  ] as const)('marks: %s', (_, flash, model, depart, arrive, want) => {
    expect(showsMarks(flash, model, depart, arrive)).toBe(want);
  });
});

describe('sections of the panel', () => {
  it.each([
    ['idle, no target, no lookup', idle(), false, ['terminal', 'stats']],
    ['idle with a target', idle('Lorville'), false, ['run', 'terminal', 'stats']],
    ['a run', run('depart'), false, ['run', 'terminal', 'stats']],
    ['an open lookup', idle(), true, ['terminal', 'options', 'stats']],
    ['all of them', run(null), true, ['run', 'terminal', 'options', 'stats']],
  ] as const)('%s', (_, strip, lookup, want) => {
    expect(mainSections(strip, lookup)).toEqual(want);
  });
});

describe('one fit per frame', () => {
  function fakeFrames() {
    const queued = new Map<number, () => void>();
    const timers = new Map<number, () => void>();
    let next = 1;
    return {
      queued,
      timers,
      request: (fn: () => void) => {
        queued.set(next, fn);
        return next++;
      },
      cancel: (id: number) => void queued.delete(id),
      later: (fn: () => void) => {
        timers.set(next, fn);
        return next++;
      },
      clearLater: (id: unknown) => void timers.delete(id as number),
      flush() {
        const fns = [...queued.values()];
        queued.clear();
        for (const fn of fns) fn();
      },
      expire() {
        const fns = [...timers.values()];
        timers.clear();
        for (const fn of fns) fn();
      },
    };
  }

  it('a frame that never comes is replaced by the timer, once', () => {
    const frames = fakeFrames();
    let calls = 0;
    const c = frameCoalescer(frames, () => calls++);
    c.request();
    c.request();
    frames.expire();
    expect(calls).toBe(1);
    expect(frames.queued.size).toBe(0);
    frames.flush();
    expect(calls).toBe(1);
  });

  it('a frame that comes clears its timer', () => {
    const frames = fakeFrames();
    let calls = 0;
    const c = frameCoalescer(frames, () => calls++);
    c.request();
    frames.flush();
    expect(frames.timers.size).toBe(0);
    expect(calls).toBe(1);
  });

  it('many requests before a frame run the callback once, and again after it', () => {
    const frames = fakeFrames();
    let calls = 0;
    const c = frameCoalescer(frames, () => calls++);
    for (let i = 0; i < 20; i++) c.request();
    expect(frames.queued.size).toBe(1);
    frames.flush();
    expect(calls).toBe(1);
    c.request();
    frames.flush();
    expect(calls).toBe(2);
  });

  it('a cancelled frame never runs and a new request asks again', () => {
    const frames = fakeFrames();
    let calls = 0;
    const c = frameCoalescer(frames, () => calls++);
    c.request();
    c.cancel();
    frames.flush();
    frames.expire();
    expect(calls).toBe(0);
    c.request();
    frames.flush();
    expect(calls).toBe(1);
  });
});

describe('the window size of the root box', () => {
  it.each([
    ['unzoomed, fractional', { width: 200.2, height: 26 }, 200, 1, { width: 201, height: 26 }],
    ['WebKitGTK: box before the zoom', { width: 440, height: 100.4 }, 440, 1.25, { width: 550, height: 126 }],
    ['box already zoomed', { width: 550, height: 125.5 }, 440, 1.25, { width: 550, height: 126 }],
    ['float noise is not a pixel', { width: 81.6, height: 204.8000030517578 }, 82, 1.25, { width: 102, height: 256 }],
    ['a 1/64 px overhang is', { width: 100.015625, height: 20 }, 100, 1, { width: 101, height: 20 }],
  ])('%s', (_, box, layout, zoom, want) => {
    expect(windowSize(box, layout, zoom)).toEqual(want);
  });
});

describe('an ignored status click', () => {
  it('names the gone sign without a time', () => {
    expect(ignoredClickLine(true, 10)).toEqual({
      message: 'indicator click ignored: the sign «Клавиатура у игры» stands in the slot',
    });
  });
  it('says how long ago the held sign went, in whole milliseconds', () => {
    expect(ignoredClickLine(false, 312.8)).toEqual({
      message: 'indicator click ignored: the sign «Esc — в игру» went away just now',
      data: { agoMs: 312 },
    });
  });
});
