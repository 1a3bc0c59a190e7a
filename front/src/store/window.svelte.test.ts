import { describe, expect, it, vi } from 'vitest';
import { settle, shownFixture, storeFixture, type StoreFixture, fileFixture } from './testing/store_fixture';
import { shouldIdleCollapse, type IdleFacts } from './idle';

const t = fileFixture();

async function shown(): Promise<StoreFixture> {
  t.fx = await shownFixture();
  return t.fx;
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
    t.fx.store.init(t.fx.log);
    await t.fx.store.expand('test');
    t.fx.store.ask({ text: 'Точно?', yes: 'Да' }, () => undefined);
    await vi.advanceTimersByTimeAsync(9_000);
    expect(t.fx.store.mode).toBe('expanded');
    t.fx.store.openSettings();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.fx.store.mode).toBe('expanded');
    t.fx.store.closeSettings();
    await vi.advanceTimersByTimeAsync(40_000);
    expect(t.fx.store.mode).toBe('mini');
    expect(t.fx.log.named('mode change').at(-1)?.data).toEqual({ from: 'expanded', to: 'mini', reason: 'idle 40 s' });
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
    t.fx.store.init(t.fx.log);
    await t.fx.store.expand('test');
    t.fx.store.pointer(true);
    t.fx.win.pointerInside = screen;
    await vi.advanceTimersByTimeAsync(30_000);
    // Not asked before the idle time is out.
    expect(t.fx.win.calls).not.toContain('pointer?');
    await vi.advanceTimersByTimeAsync(15_000);
    expect(t.fx.win.calls).toContain('pointer?');
    expect(t.fx.store.mode).toBe(mode);
  });
});

describe('mode and visibility', () => {
  it('with the mini bar off the collapsed window is hidden; expanding shows it, collapsing hides it', async () => {
    await shown();
    expect(await t.fx.store.updateSetting('showStrip', false)).toBeNull();
    expect(t.fx.win.calls).toEqual(['visible false']);
    await t.fx.store.expand('mini click');
    expect(t.fx.win.calls.slice(1)).toEqual(['fit 400x300 top-right 16,16', 'visible true']);
    t.fx.win.calls.length = 0;
    await t.fx.store.collapse('close button');
    expect(t.fx.win.calls).toContain('visible false');
  });

  it('a collapse answers an open question no and returns to the main view', async () => {
    await shown();
    await t.fx.store.expand('test');
    t.fx.store.openSettings();
    t.fx.store.ask({ text: 'Q', yes: 'Да' }, () => undefined);
    await t.fx.store.toggleMode();
    expect(t.fx.store.mode).toBe('mini');
    expect(t.fx.store.view).toBe('main');
    expect(t.fx.store.confirm).toBeNull();
    expect(t.fx.log.named('answer')[0].data).toMatchObject({ yes: false, why: 'collapse' });
  });

  it('a failed visibility change puts the mode back; a failed first show is retried at the next change', async () => {
    t.fx = await storeFixture();
    t.fx.win.failShow = true;
    await t.fx.store.ensureShown();
    t.fx.win.failShow = false;
    await t.fx.store.expand('test');
    await settle();
    expect(t.fx.win.calls.filter((c) => c.startsWith('show'))).toEqual(['show true', 'show true']);
    t.fx.win.failVisible = true;
    await t.fx.store.updateSetting('showStrip', false);
    await t.fx.store.collapse('close button');
    expect(t.fx.store.mode).toBe('expanded');
  });

  it('the tray while the panel is open changes nothing; keys are applied again only when it opens', async () => {
    await shown();
    await t.fx.store.updateSetting('hotkeyPanel', 'F9');
    const binds = t.fx.win.binds.length;
    const stop = t.fx.store.watchWindow();
    await settle();
    t.fx.win.showPanel?.();
    await settle();
    expect(t.fx.store.mode).toBe('expanded');
    expect(t.fx.win.binds.length).toBe(binds + 1);
    t.fx.win.showPanel?.();
    await settle();
    expect(t.fx.win.binds.length).toBe(binds + 1);
    expect(t.fx.log.named('mode change')).toHaveLength(1);
    await stop();
    expect(t.fx.win.showPanel).toBeNull();
    expect(t.fx.win.focus).toBeNull();
  });
});
