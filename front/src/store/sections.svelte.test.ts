import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { storeFixture, fileFixture } from './testing/store_fixture';

const t = fileFixture();

describe('sections', () => {
  it('an open section is not opened again and writes no setting', async () => {
    t.fx = await storeFixture();
    flushSync();
    expect(t.fx.store.sectionOpen('terminal')).toBe(true);
    await t.fx.store.openSection('terminal');
    expect(t.fx.log.named('change setting')).toHaveLength(0);
    await t.fx.store.openSection('run');
    await t.fx.store.toggleSection('terminal');
    expect(t.fx.store.settings.openSections).toBe('options,run,settings:ship');
    expect(t.fx.store.sectionOpen('run')).toBe(true);
  });
});
