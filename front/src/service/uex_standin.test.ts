// The client and the passes against the stand-in price service over real HTTPS,
// with the recorded answers of the service and scripted faults.
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startStandin, type Standin, type StandinFault } from '../../../e2e/standin/server.mjs';
import type { SqliteHandle } from '../data/testing/sqlite_handle';
import { getMeta, loadLivePrices, loadReference } from './reference_cache';
import { syncPrices } from './sync_prices';
import { syncReference } from './sync_reference';
import { makeHttpGetJson } from './transport';
import { createUexClient } from './uex_client';
import { UexError } from './uex_error';
import { nodeFetcher } from './testing/node_fetcher';
import type { SyncContext } from './types';
import { migratedDb } from '../data/testing/migrated_db';
import { recordingLogger } from '../log/testing/recording_logger';

const STANDIN_FIXTURES = join(dirname(fileURLToPath(import.meta.url)), '../../../e2e/standin/fixtures');

let s: Standin;
let db: SqliteHandle | null = null;

beforeAll(async () => {
  s = await startStandin();
});
afterAll(() => s.close());
afterEach(() => {
  s.clearFaults();
  s.clearRequests();
  db?.close();
  db = null;
});

function client(timeoutMs = 2000) {
  const log = recordingLogger();
  const uex = createUexClient(makeHttpGetJson(nodeFetcher(s.caFile), timeoutMs), log, Date.now, undefined, {
    baseUrl: s.url,
  });
  return { uex, log };
}

describe('client against the stand-in', () => {
  it('reads the recorded catalogue, prices and distances', async () => {
    const { uex, log } = client();
    const systems = await uex.starSystems();
    expect(systems.filter((x) => x.isAvailableLive).map((x) => x.name)).toEqual(['Nyx', 'Pyro', 'Stanton']);
    const terminals = await uex.terminals(68);
    expect(terminals.length).toBeGreaterThan(100);
    expect(terminals.every((t) => t.starSystemId === 68 && t.id > 0)).toBe(true);
    const prices = await uex.prices([1, 12]);
    expect(new Set(prices.map((p) => p.terminalId))).toEqual(new Set([1, 12]));
    const full = prices.find((p) => p.terminalId === 12 && p.commodityId === 47);
    expect(full?.sell).toMatchObject({ last: 8800, avgWeek: 8700 });
    expect(await uex.distance(1, 2)).toBe(6);
    expect(await uex.distance(1, 99_999)).toBeNull();
    const routes = await uex.distancesFrom(1);
    expect(routes.find((r) => r.destId === 2)).toEqual({ destId: 2, gm: 6 });
    expect(s.requests().every((r) => r.headers.accept === 'application/json')).toBe(true);
    expect(log.entries.every((l) => l.level === 'info')).toBe(true);
  });

  it.each([
    [{ kind: 'rate-limit' }, 'http', 'HTTP 429: UEX request limit reached'],
    [{ kind: 'status', status: 503 }, 'http', 'HTTP 503'],
    [{ kind: 'html' }, 'shape', 'response is not a UEX envelope'],
    [{ kind: 'envelope-status' }, 'status', 'UEX status "error"'],
    [{ kind: 'wrong-data' }, 'shape', 'data is not an array'],
    [{ kind: 'stall', afterBytes: 50 }, 'network', 'request failed: timed out after 0.3 s'],
  ] as Array<[StandinFault, string, string]>)('fault %j', async (fault, kind, message) => {
    const { uex } = client(300);
    s.setFault('commodities', fault);
    const err = await uex.commodities().then(
      () => null,
      (e: unknown) => e,
    );
    expect(err).toBeInstanceOf(UexError);
    expect([(err as UexError).kind, (err as UexError).message]).toEqual([kind, message]);
  });
});

describe('passes against the stand-in', () => {
  async function context(): Promise<SyncContext> {
    db = await migratedDb();
    const { uex, log } = client();
    return { db, uex, log, now: () => 1_800_000_000 };
  }

  it('a reference pass and a price pass fill the cache from the recordings', async () => {
    const ctx = await context();
    await syncReference(ctx);
    const ref = await loadReference(ctx.db);
    expect(ref.terminals.size).toBeGreaterThan(100);
    expect(ref.commodities.size).toBe(204);
    expect(ref.vehicles.length).toBeGreaterThan(200);
    expect(await getMeta(ctx.db, 'reference_synced_at')).toBe('1800000000');

    const live = [...ref.terminals.values()].filter((t) => t.isAvailableLive).length;
    const result = await syncPrices(ctx);
    expect(result).toEqual({ batches: Math.ceil(live / 2), failed: 0, unfetched: 0 });
    expect((await loadLivePrices(ctx.db)).length).toBeGreaterThan(500);
    expect(await getMeta(ctx.db, 'prices_synced_at')).toBe('1800000000');
  });

  it('a 429 in the middle of the price pass stops it at once', async () => {
    const ctx = await context();
    await syncReference(ctx);
    s.clearRequests();
    s.setFault('commodities_prices', { kind: 'rate-limit', times: 1 });
    const result = await syncPrices(ctx);
    expect(s.requests().map((r) => r.path)).toHaveLength(1);
    expect(result.failed).toBe(result.batches);
    expect(await getMeta(ctx.db, 'prices_synced_at')).toBeNull();
  });

  it("a price answer whose rows are all malformed keeps the batch's stored prices and counts it as failed", async () => {
    const ctx = await context();
    await syncReference(ctx);
    await syncPrices(ctx);
    const before = await loadLivePrices(ctx.db);
    const live = await ctx.db.select<{ id: number }>(
      'SELECT id FROM uex_terminal WHERE is_available_live = 1 ORDER BY id',
    );
    const firstBatch = live.slice(0, 2).map((r) => r.id);
    const stored = before.filter((p) => firstBatch.includes(p.terminalId));
    expect(stored.length).toBeGreaterThan(0);

    // The batch and both single-terminal retries are answered "ok" with rows no
    // price can be read from; every later batch gets the recorded answer.
    s.setFault('commodities_prices', {
      kind: 'wrong-data',
      data: [{ id_terminal: 'x' }, { id_commodity: 5 }],
      times: 3,
    });
    ctx.now = () => 1_800_000_600;
    const result = await syncPrices(ctx);
    expect(result).toMatchObject({ failed: 1, unfetched: 2 });
    const after = await loadLivePrices(ctx.db);
    expect(after.filter((p) => firstBatch.includes(p.terminalId))).toEqual(stored);
    expect(after).toHaveLength(before.length);
    expect(await getMeta(ctx.db, 'prices_synced_at')).toBe('1800000000');
  });

  it('a catalogue row whose id is past the safe integers is skipped as malformed and the pass succeeds', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'holvane-fixtures-'));
    cpSync(STANDIN_FIXTURES, dir, { recursive: true });
    const file = join(dir, 'commodities.json');
    const rows = JSON.parse(readFileSync(file, 'utf8')) as Array<Record<string, unknown>>;
    writeFileSync(
      file,
      JSON.stringify([...rows.slice(0, 3), { ...rows[0], id: 1e20, code: 'HUGE' }, ...rows.slice(3)]),
    );
    const huge = await startStandin({ fixturesDir: dir });
    try {
      db = await migratedDb();
      const log = recordingLogger();
      const uex = createUexClient(makeHttpGetJson(nodeFetcher(huge.caFile), 2000), log, Date.now, undefined, {
        baseUrl: huge.url,
      });
      await syncReference({ db, uex, log, now: () => 1_800_000_000 });
      const ref = await loadReference(db);
      expect(ref.commodities.size).toBe(rows.length);
      expect([...ref.commodities.values()].some((c) => c.code === 'HUGE')).toBe(false);
      expect(log.find('skipped malformed rows').map((l) => l.data)).toEqual([
        { url: `${huge.url}/commodities`, skipped: 1 },
      ]);
      expect(await getMeta(db, 'reference_synced_at')).toBe('1800000000');
    } finally {
      await huge.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
