import { describe, expect, it, vi } from 'vitest';
import { AppStore } from './app_store.svelte';
import { BUY_AGRI, fakeFiles, fakeWindow, storeFixture, fileFixture } from './testing/store_fixture';

const t = fileFixture();

describe('before the services are attached', () => {
  it('every data method fails with the same reason and none throws to a view but the load', async () => {
    const store = new AppStore({ files: fakeFiles(), window: fakeWindow() });
    expect(() => store.serviceContext()).toThrow('the database is not open yet');
    await expect(store.loadFromDb()).rejects.toThrow('the database is not open yet');
    expect(await store.buy(BUY_AGRI)).toBe('Не удалось записать сделку. Подробности в логе.');
    expect(await store.recordPrice({ terminalId: 1, commodityId: 10, side: 'buy', price: 5, scu: null })).toBe(
      'Не удалось записать цену. Подробности в логе.',
    );
    expect(await store.updateSetting('topN', 7)).toBe('Не удалось сохранить настройку. Подробности в логе.');
    expect(store.settings.topN).toBe(5);
    expect(await store.syncReferenceNow()).not.toBeNull();
    expect(store.referenceOk).toBe(false);
  });
});

describe('updateSetting', () => {
  it('an unchanged value logs nothing and an invalid one is refused without a save', async () => {
    t.fx = await storeFixture();
    expect(await t.fx.store.updateSetting('topN', 5)).toBeNull();
    expect(t.fx.log.named('change setting')).toHaveLength(0);
    const reason = await t.fx.store.updateSetting('opacity', 7);
    expect(reason).toEqual(expect.any(String));
    expect(t.fx.log.named('setting rejected')[0].data).toMatchObject({ key: 'opacity', value: 7, reason });
    expect(t.fx.trade.db.raw.prepare("SELECT * FROM setting WHERE key = 'opacity'").all()).toHaveLength(0);
  });

  it('two changes in flight both survive', async () => {
    t.fx = await storeFixture();
    const a = t.fx.store.updateSetting('windowDx', 30);
    const b = t.fx.store.updateSetting('topN', 9);
    expect(await Promise.all([a, b])).toEqual([null, null]);
    expect(t.fx.store.settings.windowDx).toBe(30);
    expect(t.fx.store.settings.topN).toBe(9);
  });

  it('the log level reaches the logger and the shell', async () => {
    t.fx = await storeFixture();
    expect(await t.fx.store.updateSetting('logLevel', 'warn')).toBeNull();
    expect(t.fx.files.levels).toEqual(['warn']);
  });

  it('a failed save keeps the settings and says so', async () => {
    t.fx = await storeFixture();
    t.fx.trade.db.raw.exec('DROP TABLE setting');
    expect(await t.fx.store.updateSetting('topN', 8)).toBe('Не удалось сохранить настройку. Подробности в логе.');
    expect(t.fx.store.settings.topN).toBe(5);
    expect(t.fx.store.notice).toEqual({ text: 'Не удалось сохранить настройку. Подробности в логе.', kind: 'error' });
  });
});

describe('the one writer and its reactions', () => {
  it('a write of several keys saves them together and runs each reaction once, in order, after the cell holds them', async () => {
    t.fx = await storeFixture();
    const seen: string[] = [];
    t.fx.store.prefs.react(['windowDx', 'windowDy'], (changed) => {
      seen.push(`first ${JSON.stringify(changed)} ${t.fx.store.settings.windowDx},${t.fx.store.settings.windowDy}`);
    });
    t.fx.store.prefs.react(null, () => void seen.push('second'));
    const failed = vi.fn(() => 'failed');
    expect(await t.fx.store.prefs.write({ windowDx: 40, windowDy: 20, topN: 5 }, { failed })).toBeNull();
    expect(seen).toEqual(['first {"windowDx":40,"windowDy":20} 40,20', 'second']);
    expect(failed).not.toHaveBeenCalled();
    const rows = t.fx.trade.db.raw
      .prepare("SELECT key FROM setting WHERE key IN ('windowDx', 'windowDy', 'topN') ORDER BY key")
      .all();
    // The value that did not change is not written.
    expect(rows).toEqual([{ key: 'windowDx' }, { key: 'windowDy' }]);
  });

  it('one value refused saves none of the write; a failed save keeps the cell and runs no reaction', async () => {
    t.fx = await storeFixture();
    const run = vi.fn();
    t.fx.store.prefs.react(null, run);
    const failed = vi.fn(() => 'failed');
    expect(await t.fx.store.prefs.write({ windowDx: 40, opacity: 7 }, { failed })).toEqual(expect.any(String));
    expect(t.fx.store.settings.windowDx).toBe(16);
    expect(t.fx.trade.db.raw.prepare('SELECT key FROM setting').all()).toEqual([]);
    t.fx.trade.db.raw.exec('DROP TABLE setting');
    expect(await t.fx.store.prefs.write({ windowDx: 40 }, { failed })).toBe('failed');
    expect(failed).toHaveBeenCalledTimes(1);
    expect(t.fx.store.settings.windowDx).toBe(16);
    expect(run).not.toHaveBeenCalled();
  });
});
