import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle, shownFixture, storeFixture, type StoreFixture } from './testing/store_fixture';
import { shouldIdleCollapse, type IdleFacts } from './idle';

let fx: StoreFixture;

afterEach(() => {
  vi.useRealTimers();
  fx?.dispose();
});

async function shown(): Promise<StoreFixture> {
  fx = await shownFixture();
  return fx;
}

describe('shouldIdleCollapse', () => {
  const base: IdleFacts = {
    mode: 'expanded',
    idleSec: 40,
    now: 1040,
    lastActivityAt: 1000,
    pointerInside: false,
    keyboardHeld: false,
    busy: false,
    startFailed: false,
  };
  it.each([
    ['40 s after the last activity', {}, true],
    ['39 s after it', { now: 1039 }, false],
    ['idle collapse off', { idleSec: 0 }, false],
    ['the mini bar', { mode: 'mini' as const }, false],
    ['the pointer over the panel', { pointerInside: true }, false],
    ['the keyboard held', { keyboardHeld: true }, false],
    ['a question or the settings view', { busy: true }, false],
    ['a failed start', { startFailed: true }, false],
  ])('%s', (_name, over, expected) => {
    expect(shouldIdleCollapse({ ...base, ...over })).toBe(expected);
  });

  it('the store collapses by its clock, not while a question is open, and answers it no', async () => {
    await shown();
    vi.useFakeTimers();
    fx.store.init(fx.log);
    await fx.store.expand('test');
    fx.store.ask({ text: 'Точно?', yes: 'Да' }, () => undefined);
    await vi.advanceTimersByTimeAsync(9_000);
    expect(fx.store.mode).toBe('expanded');
    fx.store.openSettings();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fx.store.mode).toBe('expanded');
    fx.store.closeSettings();
    await vi.advanceTimersByTimeAsync(40_000);
    expect(fx.store.mode).toBe('mini');
    expect(fx.log.named('mode change').at(-1)?.data).toEqual({ from: 'expanded', to: 'mini', reason: 'idle 40 s' });
  });
});

describe('the idle check and the real pointer', () => {
  // The page saw the pointer come in and never saw it leave (the control under
  // it went away in the click); the screen's pointer decides.
  it.each([
    ['away from the window: the panel folds', false, 'mini'],
    ['over the window: the panel stays', true, 'expanded'],
    ['unknown: the panel stays', null, 'expanded'],
  ] as const)('%s', async (_name, screen, mode) => {
    await shown();
    vi.useFakeTimers();
    fx.store.init(fx.log);
    await fx.store.expand('test');
    fx.store.pointer(true);
    fx.win.pointerInside = screen;
    await vi.advanceTimersByTimeAsync(30_000);
    // Not asked before the idle time is out.
    expect(fx.win.calls).not.toContain('pointer?');
    await vi.advanceTimersByTimeAsync(15_000);
    expect(fx.win.calls).toContain('pointer?');
    expect(fx.store.mode).toBe(mode);
  });
});

describe('mode and visibility', () => {
  it('with the mini bar off the collapsed window is hidden; expanding shows it, collapsing hides it', async () => {
    await shown();
    expect(await fx.store.updateSetting('showStrip', false)).toBeNull();
    expect(fx.win.calls).toEqual(['visible false']);
    await fx.store.expand('mini click');
    expect(fx.win.calls.slice(1)).toEqual(['fit 400x300 top-right 16,16', 'visible true']);
    fx.win.calls.length = 0;
    await fx.store.collapse('close button');
    expect(fx.win.calls).toContain('visible false');
  });

  it('a collapse answers an open question no and returns to the main view', async () => {
    await shown();
    await fx.store.expand('test');
    fx.store.openSettings();
    fx.store.ask({ text: 'Q', yes: 'Да' }, () => undefined);
    await fx.store.toggleMode();
    expect(fx.store.mode).toBe('mini');
    expect(fx.store.view).toBe('main');
    expect(fx.store.confirm).toBeNull();
    expect(fx.log.named('answer')[0].data).toMatchObject({ yes: false, why: 'collapse' });
  });

  it('a failed visibility change puts the mode back; a failed first show is retried at the next change', async () => {
    fx = await storeFixture();
    fx.win.failShow = true;
    await fx.store.ensureShown();
    fx.win.failShow = false;
    await fx.store.expand('test');
    await settle();
    expect(fx.win.calls.filter((c) => c.startsWith('show'))).toEqual(['show true', 'show true']);
    fx.win.failVisible = true;
    await fx.store.updateSetting('showStrip', false);
    await fx.store.collapse('close button');
    expect(fx.store.mode).toBe('expanded');
  });

  it('the tray while the panel is open changes nothing; keys are applied again only when it opens', async () => {
    await shown();
    await fx.store.updateSetting('hotkeyPanel', 'F9');
    const binds = fx.win.binds.length;
    const stop = fx.store.watchWindow();
    await settle();
    fx.win.showPanel?.();
    await settle();
    expect(fx.store.mode).toBe('expanded');
    expect(fx.win.binds.length).toBe(binds + 1);
    fx.win.showPanel?.();
    await settle();
    expect(fx.win.binds.length).toBe(binds + 1);
    expect(fx.log.named('mode change')).toHaveLength(1);
    await stop();
    expect(fx.win.showPanel).toBeNull();
    expect(fx.win.focus).toBeNull();
  });
});
