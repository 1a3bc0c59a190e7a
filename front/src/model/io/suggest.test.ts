import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings, routeKey } from '../../data';
import {
  writeDistances,
  writePrices,
  writeReference,
  loadReference,
  type Reference,
  type UexClient,
} from '../../service';
import { fakeUex } from '../../service/testing/fake_uex';
import { commodity, price, stats, terminal } from '../../service/testing/records';
import type { RouteOption, SuggestDeps } from '..';
import { suggestFrom, suggestTo } from './suggest';
import { migratedDb } from '../../data/testing/migrated_db';
import { recordingLogger, type RecordingLogger } from '../../log/testing/recording_logger';
import type { SqliteHandle } from '../../data/testing/sqlite_handle';

const NOW = 5_000_000;

describe('suggestions over the cache', () => {
  let store: SqliteHandle;
  let log: RecordingLogger;
  let reference: Reference;

  // Terminals 1, 2 on planet 10, terminal 3 on planet 20, terminal 4 in system 2.
  // Commodity 7 sells at 1 for 100, at 2 for 110; buys at 3 for 150 and at 4 for 300.
  beforeEach(async () => {
    store = await migratedDb();
    log = recordingLogger();
    await writeReference(store, {
      terminals: [
        terminal(1, { planetId: 10 }),
        terminal(2, { planetId: 10 }),
        terminal(3, { planetId: 20 }),
        terminal(4, { starSystemId: 2 }),
      ],
      commodities: [commodity(7, { code: 'GOLD' })],
    });
    const at = (t: number, buy: number, sell: number, scuBuy = 0) =>
      price(t, 7, {
        buy: { ...stats(buy), avgWeek: buy },
        sell: { ...stats(sell), avgWeek: sell },
        scuBuy,
        dateModified: NOW,
      });
    await writePrices(store, [1, 2, 3, 4], [at(1, 100, 0, 50), at(2, 110, 0), at(3, 0, 150), at(4, 0, 300)], NOW);
    reference = await loadReference(store);
  });
  afterEach(() => store.close());

  function deps(
    uex: UexClient,
    settings: Partial<SuggestDeps['settings']> = {},
    ownMedian = new Map<string, number>(),
  ): SuggestDeps {
    return {
      db: store,
      uex,
      log,
      now: () => NOW,
      reference,
      settings: { ...defaultSettings, starSystemId: null, topN: 5, ...settings },
      ownMedian,
    };
  }

  const brief = (options: RouteOption[]) => options.map((o) => [o.originId, o.destId, o.qty, o.timeSec]);

  it('answers from the cache alone and counts the distances it lacks', async () => {
    const uex = fakeUex({});
    const r = await suggestFrom(deps(uex, { nearby: true }), 1, 100, null, { distances: 'cached' });
    // From 1: sell at 3 and at 4; from the nearby 2 as well. Pairs 1:3, 1:4, 2:3, 2:4 and the empty leg 1:2.
    expect(brief(r.options)).toEqual([
      [1, 4, 50, null],
      [1, 3, 50, null],
      [2, 4, 100, null],
      [2, 3, 100, null],
    ]);
    expect(r.missing).toBe(5);
    expect(uex.calls).toEqual([]);
    const dump = log.entries.find((l) => l.message === 'from');
    expect(dump).toMatchObject({
      level: 'debug',
      category: 'suggest',
      data: {
        now: NOW,
        currentTerminalId: 1,
        origins: [1, 2],
        freeScu: 100,
        filters: { commodityId: null, starSystemId: null, budget: null, sort: 'uecPerHour', topN: 5, nearby: true },
        distances: 'cached',
        missing: 5,
        ensured: [],
        trace: { considered: 4, kept: 4 },
      },
    });
    expect((dump?.data as { options: unknown[] }).options[0]).toEqual({
      commodity: 'GOLD',
      commodityId: 7,
      originId: 1,
      destId: 4,
      buy: { price: 100, source: 'uex', temp: null, ageSec: 0, ageKnown: true, scu: 50, scuOrigin: 'uex' },
      sell: { price: 300, source: 'uex', temp: null, ageSec: 0, ageKnown: true, scu: null, scuOrigin: null },
      qty: 50,
      roi: 2,
      timeSec: null,
      timeSource: null,
      uecPerHour: null,
    });
  });

  it('fetches the missing distances and answers with times, asking each pair once', async () => {
    const uex = fakeUex({
      distancesFrom: async (origin) =>
        origin === 1
          ? [
              { destId: 3, gm: 20 },
              { destId: 2, gm: 1 },
            ]
          : [],
      distance: async (a, b) => (a + b === 6 ? null : 40),
    });
    const progress = vi.fn();
    const r = await suggestFrom(deps(uex, { nearby: true }), 1, 100, null, { onProgress: progress });
    // Known stock at 1 first; 1:4 (40 Gm, 920 s) earns more per hour than 1:3 (20 Gm, 820 s).
    expect(brief(r.options)).toEqual([
      [1, 4, 50, 920],
      [1, 3, 50, 820],
      [2, 3, 100, 5 * 60 + 5 + 920],
      [2, 4, 100, null],
    ]);
    // 2:4 came back without a distance: stored as asked, no longer missing.
    expect(r.missing).toBe(0);
    const asked = uex.calls.filter(([name]) => name === 'distance').map(([, a, b]) => `${a}:${b}`);
    expect(asked.sort()).toEqual(['1:4', '2:3', '2:4']);
    expect(progress).toHaveBeenCalled();
    const dump = log.entries.find((l) => l.message === 'from')?.data as { ensured: unknown; distances: string };
    expect(dump.distances).toBe('fetch');
    expect(dump.ensured).toEqual([
      { from: 1, pairs: 3 },
      { from: 2, pairs: 2 },
    ]);
  });

  it('uses the own median time and cuts to topN after ranking', async () => {
    await writeDistances(store, [
      { a: 1, b: 3, gm: 20 },
      { a: 1, b: 4, gm: 20 },
    ]);
    const uex = fakeUex({});
    const r = await suggestFrom(
      deps(uex, { topN: 1, sort: 'uecPerHour' }, new Map([[routeKey(1, 3), 60]])),
      1,
      100,
      null,
      {
        distances: 'cached',
      },
    );
    expect(r.options.map((o) => [o.destId, o.timeSec, o.timeSource])).toEqual([[3, 60, 'own']]);
    expect(r.missing).toBe(0);
  });

  it('finds where to buy for a destination and asks the pairs from its side', async () => {
    const uex = fakeUex({ distancesFrom: async () => [{ destId: 1, gm: 10 }], distance: async () => 30 });
    const cached = await suggestTo(deps(uex), 4, 100, 7, { distances: 'cached' });
    expect(brief(cached.options)).toEqual([
      [1, 4, 50, null],
      [2, 4, 100, null],
    ]);
    expect(cached.missing).toBe(2);
    const fetched = await suggestTo(deps(uex, { starSystemId: null }), 4, 100, 7);
    expect(uex.calls.map(([name, ...args]) => [name, ...args])).toEqual([
      ['distancesFrom', 4],
      ['distance', 2, 4],
    ]);
    expect(fetched.missing).toBe(0);
    expect(log.entries.filter((l) => l.message === 'to')).toHaveLength(2);
  });
});
