import { describe, expect, it } from 'vitest';
import { catalogueScript, standardPrices, storeFixture, fileFixture } from './testing/store_fixture';
import { createUexClient, UexError, type UexClient } from '../service';
import { terminal } from '../service/testing/records';
import { headerModel, uexErrorMessage } from '../model';

const t = fileFixture();

const uexErrorText = (kind: 'shape') => uexErrorMessage(new UexError(kind, 'x'));

describe('synchronisation', () => {
  it('a first price sync reloads the market at batches 10 and 20 and at its end', async () => {
    const many = Array.from({ length: 50 }, (_, i) => terminal(i + 1));
    await t.withCatalogue(
      catalogueScript({
        terminals: async () => many,
        prices: () => new Promise((r) => setTimeout(() => r([]), 2)),
      }),
    );
    const reloads: number[] = [];
    const real = t.fx.store.reloadMarket.bind(t.fx.store);
    t.fx.store.reloadMarket = async () => {
      reloads.push(t.fx.store.priceSync.running ? t.fx.store.priceSync.done : -1);
      await real();
    };
    await t.fx.store.syncPricesNow();
    expect(reloads).toEqual([10, 20, 25]);
    expect(t.fx.store.priceSync.running).toBe(false);
  });

  it('a sync asked for while one runs is skipped, and a refresh by hand only logs', async () => {
    await t.withCatalogue();
    let release!: () => void;
    void t.fx.store.withUex(() => new Promise<void>((r) => (release = r)));
    const first = t.fx.store.syncPricesNow();
    await t.fx.store.syncPricesNow();
    await t.fx.store.refreshPrices();
    expect(t.fx.log.named('price sync already running, skipped')).toHaveLength(1);
    expect(t.fx.log.named('refresh prices')[0].data).toEqual({ running: true });
    release();
    await first;
    expect(t.fx.store.pricesOk).toBe(true);
    expect(t.fx.store.market.uex.size).toBeGreaterThan(0);
  });

  it('a failed reference sync gives the service message and a refresh by hand repeats it first', async () => {
    t.fx = await storeFixture(
      catalogueScript({ starSystems: async () => Promise.reject(new UexError('network', 'сеть недоступна')) }),
    );
    const message = await t.fx.store.syncReferenceNow();
    expect(message).toEqual(expect.any(String));
    expect(t.fx.store.referenceOk).toBe(false);
    expect(t.fx.store.uexOk).toBe(false);
    await t.fx.store.refreshPrices();
    expect(t.fx.log.named('repeating the reference sync that failed, before the prices')).toHaveLength(1);
  });
});

describe('answers of the wrong shape', () => {
  // The catalogue as the service sends it, each row holding only its id.
  function idsOnly(): Partial<UexClient> {
    const envelope = (data: unknown) => ({ status: 200, body: { status: 'ok', http_code: 200, data, message: '' } });
    const uex = createUexClient(
      async (url) => {
        if (url.includes('star_systems')) return envelope([{ id: 68, name: 'Stanton', is_available_live: 1 }]);
        if (url.includes('terminals')) return envelope([{ id: 1 }, { id: 2 }, { id: 3 }]);
        if (url.includes('commodities')) return envelope([{ id: 10 }, { id: 11 }]);
        return envelope([]);
      },
      t.fx.log,
      () => 0,
      undefined,
      { baseUrl: 'https://uex.test/2.0' },
    );
    return {
      starSystems: () => uex.starSystems(),
      terminals: (id) => uex.terminals(id),
      commodities: () => uex.commodities(),
    };
  }

  it.each<[string, (script: Partial<UexClient>) => Partial<UexClient>, 'prices' | 'reference']>([
    ['every price batch answered empty', (script) => ({ ...script, prices: async () => [] }), 'prices'],
    ['the catalogue answered as rows with ids only', (script) => ({ ...script, ...idsOnly() }), 'reference'],
  ])('%s: what is stored and its mark stay, and it counts as the service failing', async (_what, broken, pass) => {
    let script = catalogueScript();
    const live: Partial<UexClient> = Object.fromEntries(
      Object.keys(script).map((name) => [
        name,
        (...a: unknown[]) => (script as Record<string, (...x: unknown[]) => unknown>)[name](...a),
      ]),
    );
    t.fx = await storeFixture(live);
    expect(await t.fx.store.syncReferenceNow()).toBeNull();
    await t.fx.store.syncPricesNow();
    const stored = () => ({
      prices: t.fx.trade.db.raw.prepare('SELECT count(*) AS n FROM uex_price').get(),
      names: t.fx.trade.db.raw.prepare('SELECT name FROM uex_terminal UNION ALL SELECT name FROM uex_commodity').all(),
      marks: t.fx.trade.db.raw.prepare('SELECT key, value FROM uex_meta ORDER BY key').all(),
    });
    const before = stored();
    expect(before.prices).toEqual({ n: 3 });

    script = broken(catalogueScript());
    t.fx.clock.now += 3600;
    if (pass === 'prices') {
      await t.fx.store.syncPricesNow();
      expect(t.fx.store.pricesOk).toBe(false);
    } else {
      expect(await t.fx.store.syncReferenceNow()).toBe(uexErrorText('shape'));
    }
    expect(stored()).toEqual(before);
    expect(t.fx.store.reference.terminals.get(1)?.name).toBe('Alpha');
  });
});

describe('the service asking to wait', () => {
  it('after a 429 with Retry-After the refresh waits it out and the header says how long', async () => {
    let limited = true;
    await t.withCatalogue(
      catalogueScript({
        prices: async (ids) => {
          if (limited) throw new UexError('http', 'HTTP 429: UEX request limit reached', 429, undefined, 120);
          return standardPrices(ids);
        },
      }),
    );
    await t.fx.store.syncPricesNow();
    const asked = () => t.fx.uex.calls.filter(([name]) => name === 'prices').length;
    const before = asked();
    expect(t.fx.store.pricesRetryAt).toBe(t.fx.clock.now + 120);
    const title = () =>
      headerModel(
        t.fx.store.reference,
        t.fx.store.settings,
        null,
        t.fx.store.pricesSyncedAt,
        t.fx.store.uexOk,
        t.fx.clock.now,
        t.fx.store.priceSync,
        true,
        t.fx.store.pricesRetryAt,
      ).uex.title;
    expect(title()).toMatch(/UEX просит подождать: обновить можно через 2 мин$/);

    limited = false;
    t.fx.clock.now += 90;
    await t.fx.store.refreshPrices();
    expect(asked()).toBe(before);
    expect(title()).toMatch(/через 30 с$/);
    t.fx.clock.now += 31;
    await t.fx.store.refreshPrices();
    expect(asked()).toBeGreaterThan(before);
    expect(t.fx.store.pricesRetryAt).toBeNull();
    expect(title()).toMatch(/Нажми, чтобы обновить цены сейчас$/);
  });
});
