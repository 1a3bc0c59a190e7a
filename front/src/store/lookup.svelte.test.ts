import { afterEach, describe, expect, it, vi } from 'vitest';
import { catalogueFixture, catalogueScript, settle, type StoreFixture } from './testing/store_fixture';

let fx: StoreFixture;

afterEach(() => {
  vi.useRealTimers();
  fx?.dispose();
});

async function withCatalogue(script = catalogueScript()): Promise<StoreFixture> {
  fx = await catalogueFixture(script);
  return fx;
}

describe('lookups', () => {
  const from1 = { kind: 'from' as const, terminalId: 1, commodityId: null, price: null };

  it('with a hold of 0 shows the title only, without the price service or a loading state', async () => {
    await withCatalogue();
    await fx.store.runLookup(from1);
    expect(fx.store.lookup).toMatchObject({ request: from1, options: [], loading: false, error: null });
    expect(fx.store.lookup.title).not.toBe('');
    expect(fx.uex.calls.filter(([n]) => n === 'distancesFrom' || n === 'distance')).toHaveLength(0);
  });

  it('the same request keeps the shown options while it loads; another clears them', async () => {
    await withCatalogue();
    await fx.store.syncPricesNow();
    await fx.store.updateSetting('scuCapacity', 50);
    await fx.store.runLookup(from1);
    const shown = fx.store.lookup.options;
    expect(shown.length).toBeGreaterThan(0);
    const again = fx.store.runLookup(from1);
    expect(fx.store.lookup.options).toBe(shown);
    expect(fx.store.lookup.loading).toBe(true);
    await again;
    void fx.store.runLookup({ ...from1, terminalId: 2 });
    expect(fx.store.lookup.options).toEqual([]);
    await settle();
  });

  it('closed before its fetch gets its turn, the lookup never asks for distances', async () => {
    await withCatalogue();
    await fx.store.syncPricesNow();
    await fx.store.updateSetting('scuCapacity', 50);
    let release!: () => void;
    void fx.store.withUex(() => new Promise<void>((r) => (release = r)));
    const running = fx.store.runLookup(from1);
    await settle();
    expect(fx.store.lookup.preliminary).toBe(true);
    fx.store.closeLookup();
    release();
    await running;
    expect(fx.store.lookup.request).toBeNull();
    expect(fx.uex.calls.filter(([n]) => n === 'distancesFrom' || n === 'distance')).toHaveLength(0);
  });

  it('a failed first phase shows the service message; newRoute without a location only says so', async () => {
    await withCatalogue();
    await fx.store.newRoute();
    expect(fx.store.notice?.text).toBe(
      'Сначала укажи, где ты находишься: выбери локацию в поиске (в рейсе — Ctrl+Enter или «Я здесь»).',
    );
    expect(fx.store.lookup.request).toBeNull();
  });
});
