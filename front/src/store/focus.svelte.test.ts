import { afterEach, describe, expect, it, vi } from 'vitest';
import { storeFixture, type StoreFixture } from './testing/store_fixture';

let fx: StoreFixture;

afterEach(() => {
  vi.useRealTimers();
  fx?.dispose();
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
