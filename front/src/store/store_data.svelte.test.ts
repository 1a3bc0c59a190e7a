import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppStore } from './app_store.svelte';
import { catalogueScript, fakeFiles, fakeWindow, settle, storeFixture, type StoreFixture } from './testing/store_fixture';
import { UexError } from '../service';
import type { DbHandle } from '../data';
import { terminal } from '../service/testing/records';

let fx: StoreFixture;

afterEach(() => {
  vi.useRealTimers();
  fx?.dispose();
});

async function withCatalogue(script = catalogueScript()): Promise<StoreFixture> {
  fx = await storeFixture(script);
  expect(await fx.store.syncReferenceNow()).toBeNull();
  await fx.store.loadFromDb();
  return fx;
}

async function events(type?: string): Promise<Array<Record<string, unknown>>> {
  const all = fx.trade.db.raw.prepare('SELECT * FROM run_event ORDER BY id').all() as Array<Record<string, unknown>>;
  return type ? all.filter((e) => e.type === type) : all;
}

const buyAgri = { terminalId: 1, commodityId: 10, scu: 20, price: 100, knownScu: null };

describe('before the services are attached', () => {
  it('every data method fails with the same reason and none throws to a view but the load', async () => {
    const store = new AppStore({ files: fakeFiles(), window: fakeWindow() });
    expect(() => store.serviceContext()).toThrow('the database is not open yet');
    await expect(store.loadFromDb()).rejects.toThrow('the database is not open yet');
    expect(await store.buy(buyAgri)).toBe('Не удалось записать сделку. Подробности в логе.');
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
    fx = await storeFixture();
    expect(await fx.store.updateSetting('topN', 5)).toBeNull();
    expect(fx.log.named('change setting')).toHaveLength(0);
    const reason = await fx.store.updateSetting('opacity', 7);
    expect(reason).toEqual(expect.any(String));
    expect(fx.log.named('setting rejected')[0].data).toMatchObject({ key: 'opacity', value: 7, reason });
    expect(fx.trade.db.raw.prepare("SELECT * FROM setting WHERE key = 'opacity'").all()).toHaveLength(0);
  });

  it('two changes in flight both survive', async () => {
    fx = await storeFixture();
    const a = fx.store.updateSetting('windowDx', 30);
    const b = fx.store.updateSetting('topN', 9);
    expect(await Promise.all([a, b])).toEqual([null, null]);
    expect(fx.store.settings.windowDx).toBe(30);
    expect(fx.store.settings.topN).toBe(9);
  });

  it('the log level reaches the logger and the shell', async () => {
    fx = await storeFixture();
    expect(await fx.store.updateSetting('logLevel', 'warn')).toBeNull();
    expect(fx.files.levels).toEqual(['warn']);
  });

  it('a failed save keeps the settings and says so', async () => {
    fx = await storeFixture();
    fx.trade.db.raw.exec('DROP TABLE setting');
    expect(await fx.store.updateSetting('topN', 8)).toBe('Не удалось сохранить настройку. Подробности в логе.');
    expect(fx.store.settings.topN).toBe(5);
    expect(fx.store.notice).toEqual({ text: 'Не удалось сохранить настройку. Подробности в логе.', kind: 'error' });
  });
});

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

describe('synchronisation', () => {
  it('a first price sync reloads the market at batches 10 and 20 and at its end', async () => {
    const many = Array.from({ length: 50 }, (_, i) => terminal(i + 1));
    await withCatalogue(
      catalogueScript({
        terminals: async () => many,
        prices: () => new Promise((r) => setTimeout(() => r([]), 2)),
      }),
    );
    const reloads: number[] = [];
    const real = fx.store.reloadMarket.bind(fx.store);
    fx.store.reloadMarket = async () => {
      reloads.push(fx.store.priceSync.running ? fx.store.priceSync.done : -1);
      await real();
    };
    await fx.store.syncPricesNow();
    expect(reloads).toEqual([10, 20, 25]);
    expect(fx.store.priceSync.running).toBe(false);
  });

  it('a sync asked for while one runs is skipped, and a refresh by hand only logs', async () => {
    await withCatalogue();
    let release!: () => void;
    void fx.store.withUex(() => new Promise<void>((r) => (release = r)));
    const first = fx.store.syncPricesNow();
    await fx.store.syncPricesNow();
    await fx.store.refreshPrices();
    expect(fx.log.named('price sync already running, skipped')).toHaveLength(1);
    expect(fx.log.named('refresh prices')[0].data).toEqual({ running: true });
    release();
    await first;
    expect(fx.store.pricesOk).toBe(true);
    expect(fx.store.market.uex.size).toBeGreaterThan(0);
  });

  it('a failed reference sync gives the service message and a refresh by hand repeats it first', async () => {
    fx = await storeFixture(
      catalogueScript({ starSystems: async () => Promise.reject(new UexError('network', 'сеть недоступна')) }),
    );
    const message = await fx.store.syncReferenceNow();
    expect(message).toEqual(expect.any(String));
    expect(fx.store.referenceOk).toBe(false);
    expect(fx.store.uexOk).toBe(false);
    await fx.store.refreshPrices();
    expect(fx.log.named('repeating the reference sync that failed, before the prices')).toHaveLength(1);
  });
});

describe('market reloads', () => {
  it('an earlier reload that finishes last never puts older prices back', async () => {
    await withCatalogue();
    // The first read of the notes waits until the second reload is done.
    let gate!: () => void;
    const gated = new Promise<void>((r) => (gate = r));
    let first = true;
    const inner = fx.trade.db;
    const slow: DbHandle = {
      select: async (sql, params) => {
        const rows = await inner.select(sql, params);
        if (first && /FROM observation/i.test(sql)) {
          first = false;
          await gated;
        }
        return rows as never;
      },
      execute: (sql, params) => inner.execute(sql, params),
    };
    fx.store.attach({ db: slow, uex: fx.uex, now: () => fx.clock.now });
    const older = fx.store.reloadMarket();
    await settle();
    await fx.store.recordPrice({ terminalId: 1, commodityId: 10, side: 'buy', price: 77, scu: null });
    expect(fx.store.market.own.size).toBe(1);
    gate();
    await older;
    expect(fx.store.market.own.size).toBe(1);
  });
});

describe('trades', () => {
  it('two quick depart presses write one depart', async () => {
    await withCatalogue();
    expect(await fx.store.buy(buyAgri)).toBeNull();
    const [a, b] = await Promise.all([fx.store.mark('depart'), fx.store.mark('depart')]);
    expect(a).toBeNull();
    expect(b).toBe('Взлёт уже отмечен');
    expect(await events('depart')).toHaveLength(1);
    expect(fx.store.flash).toBe('Взлёт уже отмечен');
  });

  it('a mark without a run is refused with a flash and writes nothing', async () => {
    await withCatalogue();
    expect(await fx.store.mark('arrive')).toBe('Нет активного рейса');
    expect(await events()).toHaveLength(0);
    expect(fx.log.named('mark refused')[0].data).toEqual({ type: 'arrive', refusal: 'Нет активного рейса' });
  });

  it('a sale that empties the hold announces the run, clears the target and re-reads the run', async () => {
    await withCatalogue();
    await fx.store.updateSetting('targetTerminalId', 2);
    await fx.store.buy(buyAgri);
    expect(fx.store.activeRun).not.toBeNull();
    expect(await fx.store.sell({ terminalId: 2, commodityId: 10, scu: 20, price: 160, knownScu: null })).toBeNull();
    expect(fx.store.activeRun).toBeNull();
    expect(fx.store.settings.targetTerminalId).toBeNull();
    expect(fx.store.flash).toMatch(/^Рейс закрыт: \+1/);
    expect(fx.log.named('run closed')).toHaveLength(1);
    expect(fx.store.settings.currentTerminalId).toBe(2);
  });

  it('a sale without purchase announces the income and keeps the target', async () => {
    await withCatalogue();
    await fx.store.updateSetting('targetTerminalId', 3);
    const sale = { terminalId: 2, commodityId: 10, scu: 5, price: 160, knownScu: null };
    expect(await fx.store.sell(sale, true)).toBeNull();
    expect(fx.store.flash).toMatch(/^Доход записан/);
    expect(fx.store.settings.targetTerminalId).toBe(3);
  });

  it('a refused trade shows its own message and does not reload the market', async () => {
    await withCatalogue();
    const reloads = fx.log.named('statistics loaded').length;
    let marketReloads = 0;
    const real = fx.store.reloadMarket.bind(fx.store);
    fx.store.reloadMarket = async () => {
      marketReloads += 1;
      await real();
    };
    const message = await fx.store.sell({ terminalId: 2, commodityId: 10, scu: 5, price: 160, knownScu: null });
    expect(message).toEqual(expect.any(String));
    expect(fx.log.named('trade refused')[0].data).toMatchObject({ what: 'sell', code: 'no_active_run' });
    expect(fx.log.named('statistics loaded').length).toBe(reloads);
    expect(marketReloads).toBe(0);
  });

  it('after an arrive without a target the program asks where until a pick, which follows the jump', async () => {
    await withCatalogue();
    await fx.store.buy(buyAgri);
    await fx.store.mark('depart');
    await fx.store.mark('arrive');
    flushSync();
    expect(fx.store.askingWhere).toBe(true);
    await fx.store.pickTerminal(2);
    flushSync();
    expect(fx.store.askingWhere).toBe(false);
    expect(fx.store.viewTerminalId).toBe(2);
    expect(fx.store.terminalSide).toBe('sell');
    expect(fx.store.settings.currentTerminalId).toBe(2);
    await fx.store.mark('depart');
    await fx.store.mark('arrive');
    expect(fx.store.askingWhere).toBe(true);
    await fx.store.buy({ ...buyAgri, terminalId: 2, scu: 1 });
    expect(fx.store.askingWhere).toBe(false);
  });

  it('an arrive with a target shows the target on the sell side and makes it the location', async () => {
    await withCatalogue();
    await fx.store.buy(buyAgri);
    await fx.store.setTarget(2);
    await fx.store.mark('depart');
    await fx.store.mark('arrive');
    expect(fx.store.askingWhere).toBe(false);
    expect(fx.store.viewTerminalId).toBe(2);
    expect(fx.store.terminalSide).toBe('sell');
    expect(fx.store.settings.currentTerminalId).toBe(2);
  });

  it('the statistics follow a replaced active run through the effect', async () => {
    await withCatalogue();
    await fx.store.buy(buyAgri);
    await settle();
    expect(fx.log.named('statistics loaded').map((e) => (e.data as { reason: string }).reason)).toContain(
      'active run changed',
    );
  });
});

describe('prices and rows', () => {
  it('a price note rebuilds the terminal rows and shows its terminal', async () => {
    await withCatalogue();
    expect(fx.store.terminalRows).toEqual([]);
    expect(await fx.store.recordPrice({ terminalId: 3, commodityId: 11, side: 'sell', price: 42, scu: 5 })).toBeNull();
    expect(fx.store.viewTerminalId).toBe(3);
    expect(fx.store.terminalRows.map((r) => r.commodityId)).toEqual([11]);
    expect(fx.store.terminalSide).toBe('sell');
  });
});

describe('notices and the confirmation', () => {
  it('a question left for 10 s is answered no; a new one answers the open one no first', async () => {
    vi.useFakeTimers();
    fx = await storeFixture();
    const yes = vi.fn();
    fx.store.ask({ text: 'Первый?', yes: 'Да' }, yes);
    fx.store.ask({ text: 'Второй?', yes: 'Да' }, yes);
    expect(fx.log.named('answer')[0].data).toEqual({ yes: false, why: 'replaced', text: 'Первый?' });
    vi.advanceTimersByTime(9_999);
    expect(fx.store.confirm?.text).toBe('Второй?');
    vi.advanceTimersByTime(1);
    expect(fx.store.confirm).toBeNull();
    expect(fx.log.named('answer')[1].data).toEqual({ yes: false, why: 'no answer', text: 'Второй?' });
    expect(yes).not.toHaveBeenCalled();
  });

  it('yes runs the action once and a failing action is logged', async () => {
    fx = await storeFixture();
    fx.store.ask({ text: 'Q', yes: 'Да' }, async () => {
      throw new Error('boom');
    });
    fx.store.answer(true);
    fx.store.answer(true);
    await settle();
    expect(fx.log.named('answer')).toHaveLength(1);
    expect(fx.log.named('the confirmed action failed')).toHaveLength(1);
  });

  it('a notice is dismissed after its time; a sticky one stays', async () => {
    vi.useFakeTimers();
    fx = await storeFixture();
    fx.store.notify('a', 'info', 100);
    vi.advanceTimersByTime(100);
    expect(fx.store.notice).toBeNull();
    fx.store.notify('b', 'error', null);
    vi.advanceTimersByTime(60_000);
    expect(fx.store.notice?.text).toBe('b');
  });

  it('quit without a run closes at once; with one it asks first', async () => {
    await withCatalogue();
    fx.store.askQuit();
    await settle();
    expect(fx.files.calls).toEqual(['close']);
    await fx.store.buy(buyAgri);
    fx.store.askQuit();
    expect(fx.store.confirm).not.toBeNull();
    expect(fx.files.calls).toEqual(['close']);
  });

  it('openLogs reveals the live log file', async () => {
    fx = await storeFixture();
    await fx.store.openLogs();
    expect(fx.files.calls).toEqual(['reveal /logs/holvane.log']);
  });
});

describe('the clocks', () => {
  const fixtureSecond = 1_800_000_000;
  it('now follows every second and the rows every 15 s', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000_000_000);
    fx = await storeFixture();
    fx.store.init(fx.log);
    vi.advanceTimersByTime(1_000);
    expect(fx.store.now).toBe(1_000_000_001);
    const rows = fx.store.rowsNow;
    vi.advanceTimersByTime(13_000);
    expect(fx.store.rowsNow).toBe(rows);
    vi.advanceTimersByTime(1_000);
    expect(fx.store.rowsNow).toBe(1_000_000_015);
  });

  it('drives its readers only while something shows a running time; idle, only the session figure lapsing wakes it', async () => {
    vi.useFakeTimers();
    // The fixture's records are stamped at its own clock's second.
    vi.setSystemTime(fixtureSecond * 1000);
    fx = await withCatalogue();
    fx.store.init(fx.log);
    fx.store.phase = 'ready';
    let runs = 0;
    const stop = $effect.root(() => {
      $effect(() => {
        void fx.store.now;
        void fx.store.strip;
        runs += 1;
      });
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(runs).toBe(1);
    const ticksOver = async (ms: number): Promise<number> => {
      flushSync();
      const before = runs;
      await vi.advanceTimersByTimeAsync(ms);
      flushSync();
      return runs - before;
    };
    try {
      expect(await ticksOver(10_000)).toBe(0);
      expect(fx.store.now).toBe(fixtureSecond + 10);
      await fx.store.buy(buyAgri);
      expect(await ticksOver(3_000)).toBe(3);
      expect(fx.store.strip).toMatchObject({ kind: 'run' });
      expect(await fx.store.sell({ terminalId: 2, commodityId: 10, scu: 20, price: 160, knownScu: null })).toBeNull();
      expect(fx.store.flash).not.toBeNull();
      await vi.advanceTimersByTimeAsync(60_000);
      expect(fx.store.flash).toBeNull();
      const idle = fx.store.strip;
      expect(idle).toMatchObject({ kind: 'idle', session: { tone: 'gain' } });
      // The session's last record was the sale; it stops counting 2 h after it.
      expect(fx.clock.now).toBe(fixtureSecond);
      expect(await ticksOver(7_200_000 - (Date.now() - fixtureSecond * 1000) - 1_000)).toBe(0);
      expect(await ticksOver(2_000)).toBe(1);
      expect(fx.store.strip).toMatchObject({ kind: 'idle', session: null });
      expect(await ticksOver(60_000)).toBe(0);
    } finally {
      stop();
    }
  });

  it('a tick that changes nothing in the strip keeps the shown model, and a real change gives a new one', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000_000_000);
    fx = await withCatalogue();
    fx.store.init(fx.log);
    fx.store.phase = 'ready';
    const shown = fx.store.strip;
    expect(shown.kind).toBe('idle');
    vi.advanceTimersByTime(3_000);
    expect(fx.store.now).toBe(1_000_000_003);
    expect(fx.store.strip).toBe(shown);
    expect(await fx.store.updateSetting('currentTerminalId', 1)).toBeNull();
    expect(fx.store.strip).not.toBe(shown);
    expect(fx.store.strip).toMatchObject({ kind: 'idle' });
    expect(JSON.stringify(fx.store.strip)).not.toBe(JSON.stringify(shown));
  });
});
