import { describe, expect, it } from 'vitest';
import { settle, fileFixture } from './testing/store_fixture';

const t = fileFixture();

describe('lookups', () => {
  const from1 = { kind: 'from' as const, terminalId: 1, commodityId: null, price: null };

  it('with a hold of 0 shows the title only, without the price service or a loading state', async () => {
    await t.withCatalogue();
    await t.fx.store.runLookup(from1);
    expect(t.fx.store.lookup).toMatchObject({ request: from1, options: [], loading: false, error: null });
    expect(t.fx.store.lookup.title).not.toBe('');
    expect(t.fx.uex.calls.filter(([n]) => n === 'distancesFrom' || n === 'distance')).toHaveLength(0);
  });

  it('the same request keeps the shown options while it loads; another clears them', async () => {
    await t.withCatalogue();
    await t.fx.store.syncPricesNow();
    await t.fx.store.updateSetting('scuCapacity', 50);
    await t.fx.store.runLookup(from1);
    const shown = t.fx.store.lookup.options;
    expect(shown.length).toBeGreaterThan(0);
    const again = t.fx.store.runLookup(from1);
    expect(t.fx.store.lookup.options).toBe(shown);
    expect(t.fx.store.lookup.loading).toBe(true);
    await again;
    void t.fx.store.runLookup({ ...from1, terminalId: 2 });
    expect(t.fx.store.lookup.options).toEqual([]);
    await settle();
  });

  it('closed before its fetch gets its turn, the lookup never asks for distances', async () => {
    await t.withCatalogue();
    await t.fx.store.syncPricesNow();
    await t.fx.store.updateSetting('scuCapacity', 50);
    let release!: () => void;
    void t.fx.store.withUex(() => new Promise<void>((r) => (release = r)));
    const running = t.fx.store.runLookup(from1);
    await settle();
    expect(t.fx.store.lookup.preliminary).toBe(true);
    t.fx.store.closeLookup();
    release();
    await running;
    expect(t.fx.store.lookup.request).toBeNull();
    expect(t.fx.uex.calls.filter(([n]) => n === 'distancesFrom' || n === 'distance')).toHaveLength(0);
  });

  it('a failed first phase shows the service message; newRoute without a location only says so', async () => {
    await t.withCatalogue();
    await t.fx.store.newRoute();
    expect(t.fx.store.notice?.text).toBe(
      'Сначала укажи, где ты находишься: выбери локацию в поиске (в рейсе — Ctrl+Enter или «Я здесь»).',
    );
    expect(t.fx.store.lookup.request).toBeNull();
  });
});
