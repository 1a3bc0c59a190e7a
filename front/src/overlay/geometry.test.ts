import { describe, expect, test } from 'vitest';
import {
  anchorRect,
  clampAxis,
  cornerFromRect,
  moveRectBy,
  nearest,
  sameRect,
  toPhysicalRect,
  usableArea,
  type Corner,
} from './geometry';

const FHD = { width: 1920, height: 1080 };

describe('rounding', () => {
  test.each([
    [0.5, 1],
    [1.5, 2],
    [-0.5, 0],
    [-1.5, -1],
    [2.4999, 2],
    [-2.6, -3],
  ])('nearest(%s) is %s, halves up', (v, want) => {
    expect(nearest(v)).toBe(want);
    expect(Object.is(nearest(v), -0)).toBe(false);
  });
});

describe('usable area and clamping', () => {
  test.each([
    [FHD, { width: 1888, height: 1048 }],
    [
      { width: 20, height: 40 },
      { width: 0, height: 8 },
    ],
  ])('usableArea(%o)', (m, want) => expect(usableArea(m)).toEqual(want));

  test.each([
    // position, size, limit, answer
    [100, 50, 1000, 100],
    [980, 50, 1000, 934], // past the far edge: 16 from it
    [20, 990, 1000, 0], // does not fit with the gap: 0
    [-5, 50, 1000, 16], // negative: 16
    [950, 50, 1000, 950], // touching the edge exactly stays
  ])('clampAxis(%s, %s, %s) = %s', (p, s, l, want) => expect(clampAxis(p, s, l)).toBe(want));
});

describe('anchorRect', () => {
  test.each<[Corner, { dx: number; dy: number } | undefined, { width: number; height: number }, object]>([
    ['bottom-right', { dx: 16, dy: 16 }, { width: 400, height: 300 }, { x: 1504, y: 764, width: 400, height: 300 }],
    ['top-left', undefined, { width: 240, height: 26 }, { x: 16, y: 16, width: 240, height: 26 }],
    ['top-right', { dx: 0, dy: 0 }, { width: 240, height: 26 }, { x: 1680, y: 0, width: 240, height: 26 }],
    ['bottom-left', { dx: -40, dy: -3 }, { width: 100, height: 80 }, { x: 0, y: 1000, width: 100, height: 80 }],
    // content larger than the monitor is cut to the usable area, then clamped
    ['top-left', { dx: 16, dy: 16 }, { width: 5000, height: 5000 }, { x: 16, y: 16, width: 1888, height: 1048 }],
    // an offset pushing past the far edge ends 16 from it
    ['top-left', { dx: 1900, dy: 1070 }, { width: 100, height: 50 }, { x: 1804, y: 1014, width: 100, height: 50 }],
    ['bottom-right', { dx: 1900, dy: 2000 }, { width: 100, height: 50 }, { x: 16, y: 16, width: 100, height: 50 }],
  ])('%s with offset %o and content %o', (corner, offset, content, want) => {
    expect(anchorRect(FHD, corner, content, offset)).toEqual(want);
  });
});

describe('cornerFromRect', () => {
  test.each([
    // centre exactly on the middle counts as left
    [
      { x: 860, y: 100.5, width: 200, height: 30 },
      { corner: 'top-left', dx: 860, dy: 101 },
    ],
    [
      { x: 860.5, y: 10, width: 200, height: 30 },
      { corner: 'top-right', dx: 860, dy: 10 },
    ],
    [
      { x: 1500, y: 700, width: 400, height: 300 },
      { corner: 'top-right', dx: 20, dy: 700 },
    ],
    [
      { x: 12.5, y: -3, width: 50, height: 30 },
      { corner: 'top-left', dx: 13, dy: 0 },
    ],
    [
      { x: 1900, y: 0, width: 40, height: 30 },
      { corner: 'top-right', dx: 0, dy: 0 },
    ],
  ])('%o saves as %o', (rect, want) => expect(cornerFromRect(FHD, rect)).toEqual(want));
});

describe('moveRectBy', () => {
  const r = { x: 100, y: 100, width: 240, height: 26 };
  test.each([
    [
      { dx: 10.5, dy: -0.5 },
      { x: 111, y: 100 },
    ],
    [
      { dx: -500, dy: -500 },
      { x: 0, y: 0 },
    ],
    [
      { dx: 5000, dy: 5000 },
      { x: 1680, y: 1054 },
    ],
  ])('by %o', (d, want) => expect(moveRectBy(r, d, FHD)).toEqual({ ...want, width: 240, height: 26 }));
});

describe('toPhysicalRect', () => {
  test.each([
    [{ x: 1504, y: 764, width: 400, height: 300 }, { x: 0, y: 0 }, 1, { x: 1504, y: 764, width: 400, height: 300 }],
    // each edge rounded by itself: the size is the difference of rounded edges
    [{ x: 1, y: 1, width: 1, height: 1 }, { x: 0, y: 0 }, 1.5, { x: 2, y: 2, width: 1, height: 1 }],
    [{ x: 16, y: 16, width: 241, height: 27 }, { x: -1920, y: 0 }, 1.25, { x: -1900, y: 20, width: 301, height: 34 }],
    [{ x: 0.2, y: 0, width: 1.1, height: 10 }, { x: -1920, y: 0 }, 1.25, { x: -1920, y: 0, width: 2, height: 13 }],
    [{ x: 10, y: 5, width: 240, height: 26 }, { x: 100, y: 200 }, 2, { x: 120, y: 210, width: 480, height: 52 }],
  ])('%o at %o scale %s', (rect, origin, scale, want) => expect(toPhysicalRect(rect, origin, scale)).toEqual(want));

  test('sameRect compares all four fields', () => {
    const a = { x: 1, y: 2, width: 3, height: 4 };
    expect(sameRect(a, { ...a })).toBe(true);
    for (const k of ['x', 'y', 'width', 'height'] as const) expect(sameRect(a, { ...a, [k]: 9 })).toBe(false);
  });
});
