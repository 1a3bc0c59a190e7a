import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createLogger } from '../log';
import { bindTriggers, triggersBound, type TriggerShell } from '../overlay';
import { shouldIdleCollapse, type IdleFacts } from './idle';
import { settle, storeFixture, type StoreFixture } from './testing/store_fixture';

let fx: StoreFixture;

afterEach(() => {
  vi.useRealTimers();
  fx?.dispose();
});

/** A store whose window has been shown, with a measured content of 400 x 300. */
async function shown(): Promise<StoreFixture> {
  fx = await storeFixture();
  fx.store.setRootMeasurer(() => ({ width: 400, height: 300 }));
  await fx.store.ensureShown();
  await fx.store.fit({ width: 400, height: 300 });
  await settle();
  fx.win.calls.length = 0;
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

describe('corner and drag', () => {
  it('setCorner puts both offsets back to 16 and re-fits', async () => {
    await shown();
    await fx.store.updateSetting('windowDx', 200);
    fx.win.calls.length = 0;
    expect(await fx.store.setCorner('bottom-left')).toBeNull();
    expect(fx.store.settings).toMatchObject({ stripCorner: 'bottom-left', windowDx: 16, windowDy: 16 });
    expect(fx.win.calls).toEqual(['fit 400x300 bottom-left 16,16']);
  });

  it('a change of the screen fits the window again with the same content, and not once the watch has stopped', async () => {
    await shown();
    const stop = fx.store.watchWindow();
    await settle();
    fx.win.calls.length = 0;
    fx.win.monitorsChanged?.();
    await settle();
    expect(fx.win.calls).toEqual(['fit 400x300 top-right 16,16']);
    await stop();
    expect(fx.win.monitorsChanged).toBeNull();
  });

  it('a locked window does not drag; a drop on the exact middle saves top-left with the left edge', async () => {
    await shown();
    await fx.store.toggleWindowLock();
    expect(await fx.store.dragBegin()).toBeNull();
    await fx.store.toggleWindowLock();
    const placement = await fx.store.dragBegin();
    expect(placement?.monitor).toEqual({ width: 1920, height: 1080 });
    await fx.store.dragMove({ x: 760, y: 40, width: 400, height: 300 });
    await fx.store.dragEnd({ x: 760, y: 40.6, width: 400, height: 300 });
    expect(fx.store.settings).toMatchObject({ stripCorner: 'top-left', windowDx: 760, windowDy: 41 });
    expect(fx.win.calls.at(-1)).toBe('fit 400x300 top-left 760,41');
  });
});

describe('position and settings in flight', () => {
  it('a drag end and a slider moved meanwhile both survive', async () => {
    await shown();
    expect(await fx.store.dragBegin()).not.toBeNull();
    const drop = fx.store.dragEnd({ x: 100, y: 50, width: 400, height: 300 });
    const slide = fx.store.updateSetting('opacity', 0.7);
    await Promise.all([drop, slide]);
    expect(fx.store.settings).toMatchObject({ stripCorner: 'top-left', windowDx: 100, windowDy: 50, opacity: 0.7 });
  });
});

describe('sections', () => {
  it('an open section is not opened again and writes no setting', async () => {
    fx = await storeFixture();
    flushSync();
    expect(fx.store.sectionOpen('terminal')).toBe(true);
    await fx.store.openSection('terminal');
    expect(fx.log.named('change setting')).toHaveLength(0);
    await fx.store.openSection('run');
    await fx.store.toggleSection('terminal');
    expect(fx.store.settings.openSections).toBe('options,run,settings:ship');
    expect(fx.store.sectionOpen('run')).toBe(true);
  });
});

describe('trigger keys', () => {
  function realBinding(f: StoreFixture) {
    const calls: Array<Record<string, string>> = [];
    const shell: TriggerShell = {
      setTriggerKeys: async (keys) => {
        calls.push({ ...keys });
        return [null, null, null];
      },
      onTrigger: async () => async () => undefined,
    };
    f.win.bindTriggers = (keys, handlers, log) => bindTriggers(keys, handlers, log, shell);
    f.win.triggersBound = triggersBound;
    return calls;
  }

  it('at log level warn, clearing every key unbinds once and then leaves the shell alone', async () => {
    fx = await storeFixture();
    fx.store.log = createLogger({ write() {} }, 'warn');
    const calls = realBinding(fx);
    await fx.store.applyTriggers();
    expect(calls).toEqual([]);
    await fx.store.updateSetting('hotkeyDepart', 'F7');
    await fx.store.updateSetting('hotkeyDepart', '');
    await fx.store.applyTriggers();
    expect(calls).toEqual([
      { panel: '', depart: 'F7', arrive: '' },
      { panel: '', depart: '', arrive: '' },
    ]);
  });

  it('a suspended binding waits; a refusal that is not Russian shows the generic message', async () => {
    fx = await storeFixture();
    fx.win.bindAnswer = () => ({
      errors: { panel: 'hook thread failed', depart: null, arrive: 'Неизвестная клавиша' },
      reached: true,
    });
    await fx.store.updateSetting('hotkeyPanel', 'F9');
    expect(fx.store.triggerErrors).toEqual({
      panel: 'Не удалось включить клавиши. Подробности в логе.',
      depart: null,
      arrive: 'Неизвестная клавиша',
    });
    expect(fx.log.named('trigger error not shown as it is')).toHaveLength(1);
    await fx.store.suspendTriggers();
    await fx.store.applyTriggers();
    expect(fx.win.binds.at(-1)).toEqual({ panel: '', depart: '', arrive: '' });
    await fx.store.resumeTriggers();
    expect(fx.win.binds.at(-1)).toEqual({ panel: 'F9', depart: '', arrive: '' });
  });

  it('the depart key marks through the trade queue', async () => {
    fx = await storeFixture();
    await fx.store.updateSetting('hotkeyDepart', 'F7');
    fx.win.handlers?.depart();
    await settle();
    expect(fx.log.named('mark')[0].data).toEqual({ type: 'depart' });
    expect(fx.store.flash).toBe('Нет активного рейса');
  });
});

describe('keyboard and scale', () => {
  it('a take resets the repeat tracking first; letting go marks the time the sign went away', async () => {
    fx = await storeFixture();
    fx.win.clock = 1234;
    expect(await fx.store.keyboard.hold('field')).toBe(true);
    expect(fx.store.keyboardHeld).toBe(true);
    expect(fx.win.calls.slice(0, 2)).toEqual(['reset tracking', 'take']);
    await fx.store.giveKeyboardBack();
    expect(fx.store.keyboardHeld).toBe(false);
    expect(fx.store.keysSignGoneAt).toBe(1234);
    expect(fx.win.calls).toContain('blur');
  });

  it('an explicit scale remembers the notice as dealt with without showing it', async () => {
    fx = await storeFixture();
    fx.store.phase = 'ready';
    fx.store.knowMonitor({ width: 2560, height: 1440 });
    expect(await fx.store.updateSetting('uiScale', 125)).toBeNull();
    expect(fx.store.settings.scaleNoticeShown).toBe(true);
    expect(fx.store.notice).toBeNull();
  });
});
