import { describe, expect, it } from 'vitest';
import {
  blurred,
  fieldText,
  floatSizing,
  focused,
  keyStep,
  newListId,
  rectsAreZoomed,
  RESET,
  typed,
  zoomOf,
  type BoxState,
  type KeyPress,
} from './search_box';

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrl: false,
  alt: false,
  meta: false,
  ...mods,
});
const st = (s: Partial<BoxState> = {}): BoxState => ({ ...RESET, ...s });

describe('keyStep', () => {
  it.each([
    // [case, state, key, picked, count, expected state changes, prevent, stop, pick]
    [
      'ArrowDown moves down and opens',
      st({ query: 'a', typing: true }),
      press('ArrowDown'),
      false,
      3,
      { open: true, active: 1 },
      true,
      false,
      null,
    ],
    [
      'ArrowDown on the last wraps to the first',
      st({ query: 'a', typing: true, open: true, active: 2 }),
      press('ArrowDown'),
      false,
      3,
      { active: 0 },
      true,
      false,
      null,
    ],
    [
      'ArrowUp on the first wraps to the last',
      st({ query: 'a', typing: true, open: true }),
      press('ArrowUp'),
      false,
      3,
      { active: 2 },
      true,
      false,
      null,
    ],
    [
      'arrows without results leave the key alone',
      st({ query: 'zz', typing: true, open: true }),
      press('ArrowDown'),
      false,
      0,
      {},
      false,
      false,
      null,
    ],
    [
      'Enter picks the active result',
      st({ query: 'a', typing: true, open: true, active: 1 }),
      press('Enter'),
      false,
      3,
      {},
      true,
      false,
      { index: 1, ctrl: false },
    ],
    [
      'Ctrl+Enter picks with ctrl',
      st({ query: 'a', typing: true, open: true }),
      press('Enter', { ctrl: true }),
      false,
      3,
      {},
      true,
      false,
      { index: 0, ctrl: true },
    ],
    [
      'Enter without results does nothing',
      st({ query: 'zz', typing: true, open: true }),
      press('Enter'),
      false,
      0,
      {},
      false,
      false,
      null,
    ],
    [
      'Escape with a typed text resets and stops',
      st({ query: 'ar', typing: true, open: true, active: 1 }),
      press('Escape'),
      true,
      3,
      RESET,
      true,
      true,
      null,
    ],
    ['Escape with only an open list resets', st({ open: true }), press('Escape'), false, 2, RESET, true, true, null],
    ['Escape with nothing to close passes on', st(), press('Escape'), true, 0, {}, false, false, null],
  ] as const)('%s', (_case, state, key, picked, count, changes, prevent, stop, pick) => {
    const out = keyStep(state, key, picked, count);
    expect(out.state).toEqual({ ...state, ...changes });
    expect(out.preventDefault).toBe(prevent);
    expect(out.stopPropagation).toBe(stop);
    expect(out.pick).toEqual(pick);
  });

  it.each([
    ['a character over a picked value', st(), press('a'), true, true],
    ['a character while typing', st({ typing: true, query: 'x' }), press('a'), true, false],
    ['a character with nothing picked', st(), press('a'), false, false],
    ['Ctrl+a keeps the value (select all)', st(), press('a', { ctrl: true }), true, false],
    ['Alt+a', st(), press('a', { alt: true }), true, false],
    ['Meta+a', st(), press('a', { meta: true }), true, false],
    ['a named key', st(), press('Backspace'), true, false],
  ] as const)('the field is emptied first: %s → %s', (_case, state, key, picked, clear) => {
    expect(keyStep(state, key, picked, 0).clearField).toBe(clear);
  });
});

describe('typing, focus and blur', () => {
  it('typing opens the list at the first result', () => {
    expect(typed('ar')).toEqual({ query: 'ar', typing: true, open: true, active: 0 });
  });

  it.each([
    ['an empty query stays closed', st(), true, { open: false }, true],
    ['a kept query opens again', st({ query: 'ar', typing: true }), false, { open: true }, false],
    ['a picked value is selected', st(), true, { open: false }, true],
    ['nothing picked: nothing to select', st(), false, { open: false }, false],
  ] as const)('focus: %s', (_case, state, picked, changes, select) => {
    expect(focused(state, picked)).toEqual({ state: { ...state, ...changes }, select });
  });

  it.each([
    ['a picked box drops a half-typed text', true, false, RESET],
    ['an asking box drops it', false, true, RESET],
    ['a box with no value keeps it', false, false, { query: 'ar', typing: true, open: false, active: 2 }],
  ] as const)('blur: %s', (_case, picked, asking, expected) => {
    expect(blurred(st({ query: 'ar', typing: true, open: true, active: 2 }), picked, asking)).toEqual(expected);
  });

  it.each([
    ['the value while not typing', st(), 'Area18', 'Area18'],
    ['the query while typing', st({ query: 'a', typing: true }), 'Area18', 'a'],
    ['the query with nothing picked', st({ query: 'x' }), null, 'x'],
    ['an empty picked value', st(), '', ''],
  ] as const)('the field shows %s', (_case, state, value, shown) => {
    expect(fieldText(state, value)).toBe(shown);
  });
});

describe('list ids and sizing', () => {
  it('a list id is "search-" and six base-36 characters', () => {
    const seq = [0, 0.5, 0.999, 0.1, 0.2, 0.3];
    let i = 0;
    expect(newListId(() => seq[i++])).toBe('search-0iz' + '3' + '7' + 'a');
    for (let n = 0; n < 50; n++) expect(newListId()).toMatch(/^search-[0-9a-z]{6}$/);
  });

  // A host 440 px wide at (0, 0), drawn 550 px wide at the zoom 1.25.
  it.each([
    [
      'zoom 1',
      { left: 0, top: 0, right: 440, bottom: 60 },
      { left: 30, top: 51, right: 200, bottom: 140.2 },
      1,
      true,
      409,
      141,
    ],
    [
      'zoom 1, boxes in own pixels',
      { left: 0, top: 0, right: 440, bottom: 60 },
      { left: 30, top: 51, right: 200, bottom: 140.2 },
      1,
      false,
      409,
      141,
    ],
    [
      'zoom 1, a list between pixels',
      { left: 0, top: 0, right: 440, bottom: 60 },
      { left: 30.5, top: 51, right: 200, bottom: 140.2 },
      1,
      false,
      408.5,
      141,
    ],
    // The same host drawn at 1.25: 550 screen pixels wide.
    [
      'zoom 1.25, boxes in screen pixels',
      { left: 0, top: 0, right: 550, bottom: 75 },
      { left: 38, top: 63.75, right: 250, bottom: 175.25 },
      1.25,
      true,
      511 / 1.25,
      176 / 1.25,
    ],
    [
      'zoom 1.25, boxes in screen pixels, list between pixels',
      { left: 0, top: 0, right: 550, bottom: 75 },
      { left: 46.25, top: 63.75, right: 250, bottom: 175.25 },
      1.25,
      true,
      502.75 / 1.25,
      176 / 1.25,
    ],
    [
      'zoom 1.25, boxes in own pixels (WebKitGTK)',
      { left: 0, top: 0, right: 440, bottom: 60 },
      { left: 37, top: 51, right: 200, bottom: 140.2 },
      1.25,
      false,
      502.75 / 1.25,
      176 / 1.25,
    ],
    [
      'an unreadable zoom counts as 1',
      { left: 10, top: 10, right: 110, bottom: 20 },
      { left: 20, top: 20, right: 50, bottom: 40 },
      Number.NaN,
      false,
      89,
      30,
    ],
  ] as const)('%s', (_case, host, list, zoom, zoomed, width, minHeight) => {
    expect(floatSizing(host, list, zoom, zoomed)).toEqual({ width, minHeight });
  });

  it('float noise in a zoomed box moves neither edge by a pixel', () => {
    // A host clamped to 608 / 1.25 = 486.4 px, as WebKitGTK reports it.
    const out = floatSizing(
      { left: 0, top: 0, right: 486.3999938964844, bottom: 60 },
      { left: 24.80000114440918, top: 51, right: 300, bottom: 204.0000057220459 },
      1.25,
      false,
    );
    expect(out.width * 1.25 + 24.80000114440918 * 1.25).toBeCloseTo(607, 4);
    expect(out.minHeight * 1.25).toBeCloseTo(255, 4);
  });

  it.each([
    ['WebKitGTK: the box is the layout size', 200, 200, 1.25, false],
    ['an engine that reports screen pixels', 250, 200, 1.25, true],
    ['a fractional width near the layout size', 200.4, 200, 1.25, false],
  ] as const)('%s', (_case, rectWidth, offsetWidth, zoom, zoomed) => {
    expect(rectsAreZoomed(rectWidth, offsetWidth, zoom)).toBe(zoomed);
  });

  it.each([
    ['1.25', 1.25],
    ['125%', 1.25],
    ['1', 1],
    ['', 1],
    ['normal', 1],
    [undefined, 1],
  ] as const)('zoom %j reads as %d', (text, z) => {
    expect(zoomOf(text)).toBe(z);
  });
});
