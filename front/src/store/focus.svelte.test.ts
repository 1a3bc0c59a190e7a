import { describe, expect, it } from 'vitest';
import { storeFixture, fileFixture } from './testing/store_fixture';

const t = fileFixture();

describe('keyboard and scale', () => {
  it('a take resets the repeat tracking first; letting go marks the time the sign went away', async () => {
    t.fx = await storeFixture();
    t.fx.win.clock = 1234;
    expect(await t.fx.store.keyboard.hold('field')).toBe(true);
    expect(t.fx.store.keyboardHeld).toBe(true);
    expect(t.fx.win.calls.slice(0, 2)).toEqual(['reset tracking', 'take']);
    await t.fx.store.giveKeyboardBack();
    expect(t.fx.store.keyboardHeld).toBe(false);
    expect(t.fx.store.keysSignGoneAt).toBe(1234);
    expect(t.fx.win.calls).toContain('blur');
  });

  it('an explicit scale remembers the notice as dealt with without showing it', async () => {
    t.fx = await storeFixture();
    t.fx.store.phase = 'ready';
    t.fx.store.knowMonitor({ width: 2560, height: 1440 });
    expect(await t.fx.store.updateSetting('uiScale', 125)).toBeNull();
    expect(t.fx.store.settings.scaleNoticeShown).toBe(true);
    expect(t.fx.store.notice).toBeNull();
  });
});
