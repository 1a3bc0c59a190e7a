import { openSync, writeSync, closeSync } from 'node:fs';
import Database from 'better-sqlite3';
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppStore } from './app_store.svelte';
import {
  catalogueScript,
  fakeFiles,
  fakeWindow,
  settle,
  standardPrices,
  storeFixture,
  TERMINALS,
  type StoreFixture,
} from './testing/store_fixture';
import { createUexClient, UexError, type UexClient } from '../service';
import type { DbHandle } from '../data';
import { price, terminal } from '../service/testing/records';
import { headerModel, uexErrorMessage } from '../model';

let fx: StoreFixture;

const uexErrorText = (kind: 'shape') => uexErrorMessage(new UexError(kind, 'x'));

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

describe('storage faults', () => {
  // Each fault made for real on the store's own SQLite file; answers what undoes it.
  const faults: Array<[string, string, () => () => void]> = [
    [
      'the database locked by another program',
      'Базу занимает другая программа. Закрой её и повтори.',
      () => {
        fx.trade.db.raw.pragma('busy_timeout = 0');
        const other = new Database(fx.trade.db.raw.name);
        other.exec('BEGIN EXCLUSIVE');
        return () => {
          other.exec('ROLLBACK');
          other.close();
        };
      },
    ],
    [
      'a database that may not be written',
      'Папка с базой только для чтения. Разреши запись в неё и повтори.',
      () => {
        fx.trade.db.raw.pragma('query_only = ON');
        return () => fx.trade.db.raw.pragma('query_only = OFF');
      },
    ],
    [
      'a full disk',
      'Диск заполнен. Освободи место и повтори.',
      () => {
        const raw = fx.trade.db.raw;
        raw
          .prepare(
            "INSERT INTO observation (ts, terminal_id, commodity_id, side, price, scu) VALUES (1, 999, 999, 'buy', 1, NULL)",
          )
          .run();
        raw.pragma(`max_page_count = ${Number(raw.pragma('page_count', { simple: true }))}`);
        // Copies of a row of each table the store writes, under keys of their own,
        // until not one more fits in the pages the file may have.
        for (const table of ['observation', 'uex_price', 'uex_terminal', 'uex_meta', 'setting']) {
          const cols = raw.prepare(`PRAGMA table_info(${table})`).all() as Array<{ name: string; pk: number }>;
          const key = cols.find((c) => c.pk === 1)!.name;
          const others = cols.filter((c) => c.name !== key).map((c) => c.name);
          const fresh = key === 'key' ? "'filler' || (n.i + ?)" : 'n.i + ?';
          let next = 10_000_000;
          // Many rows per statement, fewer as the room runs out: a statement that
          // does not fit writes nothing.
          for (const rows of [4096, 512, 64, 8, 1]) {
            const copy = raw.prepare(
              `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${rows - 1}) ` +
                `INSERT INTO ${table} (${key}, ${others.join(', ')}) ` +
                `SELECT ${fresh}, ${others.map((c) => `t.${c}`).join(', ')} FROM n, (SELECT * FROM ${table} LIMIT 1) t`,
            );
            try {
              while (copy.run(next).changes > 0) next += rows;
            } catch {
              // Full for this many.
            }
          }
        }
        return () => raw.pragma('max_page_count = 1073741823');
      },
    ],
    [
      'a damaged file',
      'Файл базы повреждён. Копии лежат в папке backups рядом с ним.',
      () => {
        const raw = fx.trade.db.raw;
        const page = Number(raw.pragma('page_size', { simple: true }));
        const roots = raw
          .prepare("SELECT rootpage FROM sqlite_schema WHERE name IN ('observation', 'run', 'run_event')")
          .all() as Array<{ rootpage: number }>;
        const fd = openSync(raw.name, 'r+');
        for (const { rootpage } of roots) writeSync(fd, Buffer.alloc(page, 0xa5), 0, page, (rootpage - 1) * page);
        // A new change counter: the connection must read the pages again.
        writeSync(fd, Buffer.from([0x7f, 0x7f, 0x7f, 0x7f]), 0, 4, 24);
        closeSync(fd);
        return () => undefined;
      },
    ],
  ];

  it.each(faults)(
    '%s: the trade and the note say what is wrong and what to do; nothing is written',
    async (_what, text, make) => {
      await withCatalogue();
      const undo = make();
      try {
        expect(await fx.store.buy(buyAgri)).toBe(text);
        expect(await fx.store.recordPrice({ terminalId: 1, commodityId: 10, side: 'buy', price: 5, scu: null })).toBe(
          text,
        );
      } finally {
        undo();
      }
      if (!text.includes('повреждён')) {
        expect(await events()).toHaveLength(0);
        expect(await fx.store.buy(buyAgri)).toBeNull();
      }
    },
  );

  it('a full disk in a price pass or a catalogue refresh names the disk and leaves the service counted as reachable', async () => {
    // After the fault the service answers something new, which needs room.
    let grown = false;
    await withCatalogue(
      catalogueScript({
        prices: async (ids) => [...standardPrices(ids), ...(grown ? ids.map((id) => price(id, 11)) : [])],
        terminals: async () => (grown ? [...TERMINALS, terminal(4, { name: 'Delta' })] : TERMINALS),
      }),
    );
    await fx.store.syncPricesNow();
    expect(fx.store.pricesOk).toBe(true);
    const undo = faults[2][2]();
    grown = true;
    try {
      fx.clock.now += 3600;
      await fx.store.syncPricesNow();
      expect(fx.store.pricesOk).toBe(true);
      expect(fx.store.notice).toEqual({ text: 'Диск заполнен. Освободи место и повтори.', kind: 'error' });
      expect(await fx.store.syncReferenceNow()).toBe('Диск заполнен. Освободи место и повтори.');
      expect(fx.store.referenceOk).toBe(true);
    } finally {
      undo();
    }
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
      fx.log,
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
    fx = await storeFixture(live);
    expect(await fx.store.syncReferenceNow()).toBeNull();
    await fx.store.syncPricesNow();
    const stored = () => ({
      prices: fx.trade.db.raw.prepare('SELECT count(*) AS n FROM uex_price').get(),
      names: fx.trade.db.raw.prepare('SELECT name FROM uex_terminal UNION ALL SELECT name FROM uex_commodity').all(),
      marks: fx.trade.db.raw.prepare('SELECT key, value FROM uex_meta ORDER BY key').all(),
    });
    const before = stored();
    expect(before.prices).toEqual({ n: 3 });

    script = broken(catalogueScript());
    fx.clock.now += 3600;
    if (pass === 'prices') {
      await fx.store.syncPricesNow();
      expect(fx.store.pricesOk).toBe(false);
    } else {
      expect(await fx.store.syncReferenceNow()).toBe(uexErrorText('shape'));
    }
    expect(stored()).toEqual(before);
    expect(fx.store.reference.terminals.get(1)?.name).toBe('Alpha');
  });
});

describe('the service asking to wait', () => {
  it('after a 429 with Retry-After the refresh waits it out and the header says how long', async () => {
    let limited = true;
    await withCatalogue(
      catalogueScript({
        prices: async (ids) => {
          if (limited) throw new UexError('http', 'HTTP 429: UEX request limit reached', 429, undefined, 120);
          return standardPrices(ids);
        },
      }),
    );
    await fx.store.syncPricesNow();
    const asked = () => fx.uex.calls.filter(([name]) => name === 'prices').length;
    const before = asked();
    expect(fx.store.pricesRetryAt).toBe(fx.clock.now + 120);
    const title = () =>
      headerModel(
        fx.store.reference,
        fx.store.settings,
        null,
        fx.store.pricesSyncedAt,
        fx.store.uexOk,
        fx.clock.now,
        fx.store.priceSync,
        true,
        fx.store.pricesRetryAt,
      ).uex.title;
    expect(title()).toMatch(/UEX просит подождать: обновить можно через 2 мин$/);

    limited = false;
    fx.clock.now += 90;
    await fx.store.refreshPrices();
    expect(asked()).toBe(before);
    expect(title()).toMatch(/через 30 с$/);
    fx.clock.now += 31;
    await fx.store.refreshPrices();
    expect(asked()).toBeGreaterThan(before);
    expect(fx.store.pricesRetryAt).toBeNull();
    expect(title()).toMatch(/Нажми, чтобы обновить цены сейчас$/);
  });
});

describe('a clock that jumps', () => {
  it('back during a flight: every event keeps the journal in order, a second arrive is refused', async () => {
    await withCatalogue();
    const start = fx.clock.now;
    expect(await fx.store.buy(buyAgri)).toBeNull();
    fx.clock.now += 60;
    expect(await fx.store.mark('depart')).toBeNull();
    fx.clock.now -= 2 * 3600;
    expect(await fx.store.mark('arrive')).toBeNull();
    expect(await fx.store.mark('arrive')).toBe('Прилёт уже отмечен');
    expect(await fx.store.sell({ ...buyAgri, terminalId: 2, price: 150 })).toBeNull();

    const written = await events();
    expect(written.map((e) => e.type)).toEqual(['buy', 'depart', 'arrive', 'sell']);
    expect(written.map((e) => e.ts)).toEqual([start, start + 60, start + 60, start + 60]);
    const run = fx.trade.db.raw.prepare('SELECT started_at, ended_at, status FROM run').get();
    expect(run).toEqual({ started_at: start, ended_at: start + 60, status: 'done' });
    expect(fx.log.named("the clock is behind the run's last event: the new event takes that time")).toHaveLength(2);
  });

  it('ahead for a note: the note written later, with the clock set right, is the newest', async () => {
    await withCatalogue();
    const note = { terminalId: 1, commodityId: 10, side: 'buy' as const, scu: null };
    const right = fx.clock.now;
    fx.clock.now = right + 86_400;
    expect(await fx.store.recordPrice({ ...note, price: 90 })).toBeNull();
    fx.clock.now = right + 60;
    expect(await fx.store.recordPrice({ ...note, price: 120 })).toBeNull();
    expect(fx.store.market.own.get('1:10:buy')).toMatchObject({ price: 120, ts: right + 60 });
    expect(fx.log.named('notes dated ahead of the clock are taken as written now')).toHaveLength(1);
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

  it('a mark shows on the strip before the journal has written it, at the second it is written', async () => {
    await withCatalogue();
    fx.store.phase = 'ready';
    expect(await fx.store.buy(buyAgri)).toBeNull();
    fx.clock.now += 45;
    const db = fx.trade.db;
    const execute = db.execute.bind(db);
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    let reached = false;
    db.execute = async (sql, params) => {
      if (sql.startsWith('INSERT INTO run_event')) {
        reached = true;
        await held;
      }
      return execute(sql, params);
    };
    const marked = fx.store.mark('depart');
    await vi.waitFor(() => expect(reached).toBe(true));
    flushSync();
    expect(fx.store.strip).toMatchObject({ phase: 'flight', phaseLabel: 'ПОЛЁТ' });
    expect(await events('depart')).toHaveLength(0);
    fx.clock.now += 1;
    release();
    expect(await marked).toBeNull();
    flushSync();
    expect(fx.store.strip).toMatchObject({ phase: 'flight', phaseLabel: 'ПОЛЁТ' });
    const [written] = await events('depart');
    expect(fx.store.activeRun?.events.at(-1)).toMatchObject({ id: written.id, type: 'depart', ts: written.ts });
    expect(written.ts).toBe(fx.clock.now - 1);
  });

  it.each([
    ['the run is read back', false],
    ['the run cannot be read back either', true],
  ])('a mark the journal fails to write is taken back from the strip: %s', async (_what, readFails) => {
    await withCatalogue();
    fx.store.phase = 'ready';
    expect(await fx.store.buy(buyAgri)).toBeNull();
    const db = fx.trade.db;
    const execute = db.execute.bind(db);
    const select = db.select.bind(db);
    let failed = false;
    db.execute = async (sql, params) => {
      if (sql.startsWith('INSERT INTO run_event')) {
        failed = true;
        throw new Error('disk I/O error');
      }
      return execute(sql, params);
    };
    db.select = async <T>(sql: string, params?: Parameters<typeof select>[1]) => {
      if (readFails && failed) throw new Error('disk I/O error');
      return select<T>(sql, params);
    };
    const message = await fx.store.mark('depart');
    expect(message).toEqual(expect.any(String));
    flushSync();
    expect(fx.store.strip).toMatchObject({ phase: 'loading', phaseLabel: 'ПОГРУЗКА' });
    expect(fx.store.activeRun?.events.map((e) => e.type)).toEqual(['buy']);
    expect(await events('depart')).toHaveLength(0);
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
