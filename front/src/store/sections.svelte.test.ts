import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { storeFixture, type StoreFixture } from './testing/store_fixture';

let fx: StoreFixture;

afterEach(() => {
  vi.useRealTimers();
  fx?.dispose();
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
