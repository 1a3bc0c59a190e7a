import { afterEach, describe, expect, it } from 'vitest';
import type { SqliteHandle } from '../data/testing/sqlite_handle';
import { getMeta, loadDistances, setMeta, writeDistances } from './reference_cache';
import {
  countDistanceWork,
  dedupProgress,
  ensureDistances,
  ensureOriginDistances,
  planOriginPairs,
  routesDue,
} from './sync_distances';
import { UexError } from './uex_error';
import { fakeUex } from './testing/fake_uex';
import type { DistanceMap, Progress, SyncContext, UexClient } from './types';
import { migratedDb } from '../data/testing/migrated_db';
import { recordingLogger } from '../log/testing/recording_logger';

const NOW = 1_800_000_000;
let db: SqliteHandle | null = null;
afterEach(() => db?.close());

async function setup(script: Partial<UexClient> = {}) {
  db = await migratedDb();
  const uex = fakeUex({ distance: async (a, b) => a + b, distancesFrom: async () => [], ...script });
  const log = recordingLogger();
  const ctx: SyncContext = { db, uex, log, now: () => NOW };
  return { ctx, uex, log, db };
}

const pairsFrom = (origin: number, dests: number[]) => dests.map((d): [number, number] => [origin, d]);
const asked = (uex: ReturnType<typeof fakeUex>, op: string) => uex.calls.filter(([n]) => n === op).map(([, ...a]) => a);

describe('routes mark', () => {
  it.each([
    ['absent', null, true],
    ['ok', 'ok', false],
    ['a failure 86400 s ago', String(NOW - 86_400), false],
    ['a failure 86401 s ago', String(NOW - 86_401), true],
    ['a failure just now', String(NOW), false],
    ['not a number', 'later', true],
    ['blank', ' ', true],
  ])('%s', async (_n, mark, due) => {
    const { ctx } = await setup();
    if (mark !== null) await setMeta(ctx.db, 'routes_fetched:8', mark);
    expect(await routesDue(ctx, 8)).toBe(due);
  });
});

describe('planning', () => {
  it('skips self pairs, known pairs (null included) and repeats, and takes at most 20', () => {
    const known: DistanceMap = new Map<string, number | null>([
      ['2:8', 5],
      ['3:8', null],
    ]);
    const pairs: Array<[number, number]> = [[8, 8], [8, 2], [3, 8], [8, 4], [4, 8], ...pairsFrom(8, range(10, 40))];
    const plan = planOriginPairs(known, pairs);
    expect(plan.slice(0, 2)).toEqual([
      [8, 4],
      [8, 10],
    ]);
    expect(plan).toHaveLength(20);
  });

  it('counts the routes request only when due', async () => {
    const { ctx } = await setup();
    const pairs = pairsFrom(8, [1, 2, 3]);
    const known: DistanceMap = new Map([['1:8', 4]]);
    expect(await countDistanceWork(ctx, 8, pairs, known)).toBe(3);
    await setMeta(ctx.db, 'routes_fetched:8', 'ok');
    expect(await countDistanceWork(ctx, 8, pairs, known)).toBe(2);
  });
});

function range(from: number, to: number): number[] {
  return Array.from({ length: to - from }, (_, i) => from + i);
}

describe('distances of one origin', () => {
  it('asks 20 of 25 missing pairs once the routes are fetched, and not a cached null again', async () => {
    const { ctx, uex, log } = await setup();
    await setMeta(ctx.db, 'routes_fetched:500', 'ok');
    await writeDistances(ctx.db, [{ a: 600, b: 500, gm: null }]);
    const map = await ensureOriginDistances(ctx, 500, pairsFrom(500, [600, ...range(1, 26)]));
    expect(asked(uex, 'distancesFrom')).toEqual([]);
    expect(asked(uex, 'distance')).toEqual(pairsFrom(500, range(1, 21)));
    expect(map.get('1:500')).toBe(501);
    expect(map.get('500:600')).toBeNull();
    expect((await loadDistances(ctx.db)).size).toBe(21);
    expect(log.find('distances ensured')[0].data).toEqual({ originId: 500, pairs: 26, requested: 20, planned: 20 });
  });

  it('stores the routes answer, marks it and asks only what it left missing', async () => {
    const { ctx, uex, log } = await setup({
      distancesFrom: async () => [
        { destId: 2, gm: 12.5 },
        { destId: 8, gm: 0 },
        { destId: 30, gm: 7 },
      ],
    });
    const progress: Progress[] = [];
    const map = await ensureOriginDistances(ctx, 8, pairsFrom(8, [2, 3]), (p) => progress.push({ ...p }));
    expect(asked(uex, 'distance')).toEqual([[8, 3]]);
    expect(await getMeta(ctx.db, 'routes_fetched:8')).toBe('ok');
    expect(map).toEqual(
      new Map([
        ['2:8', 12.5],
        ['8:30', 7],
        ['3:8', 11],
      ]),
    );
    expect(await loadDistances(ctx.db)).toEqual(map);
    expect(progress).toEqual([
      { done: 0, total: 3 },
      { done: 1, total: 2 },
      { done: 2, total: 2 },
    ]);
    expect(log.find('routes stored')[0].data).toEqual({ originId: 8, destinations: 3 });
  });

  it('a failed routes request marks the attempt time and the pairs are still asked', async () => {
    const { ctx, uex, log } = await setup({
      distancesFrom: async () => {
        throw new UexError('http', 'HTTP 500', 500);
      },
    });
    await setMeta(ctx.db, 'routes_fetched:8', String(NOW - 90_000));
    await ensureOriginDistances(ctx, 8, pairsFrom(8, [2]));
    expect(await getMeta(ctx.db, 'routes_fetched:8')).toBe(String(NOW));
    expect(asked(uex, 'distance')).toEqual([[8, 2]]);
    expect(log.find('routes request failed')[0].data).toEqual({ originId: 8, reason: 'HTTP 500' });
  });

  it('a 429 on the routes writes no mark and asks nothing more', async () => {
    const { ctx, uex, log } = await setup({
      distancesFrom: async () => {
        throw new UexError('http', 'HTTP 429: UEX request limit reached', 429);
      },
    });
    const progress: Progress[] = [];
    await ensureOriginDistances(ctx, 8, pairsFrom(8, [2, 3]), (p) => progress.push({ ...p }));
    expect(await getMeta(ctx.db, 'routes_fetched:8')).toBeNull();
    expect(asked(uex, 'distance')).toEqual([]);
    expect(progress).toEqual([
      { done: 0, total: 3 },
      { done: 1, total: 1 },
    ]);
    expect(log.find('distance requests stopped')[0]).toMatchObject({
      message: 'distance requests stopped: UEX request limit reached (HTTP 429), asking again later',
      data: { originId: 8, planned: 2 },
    });
  });

  it('stops at the first failing pair and keeps the pairs answered before it', async () => {
    const { ctx, uex, log } = await setup({
      distance: async (a, b) => {
        if (b === 3) throw new UexError('network', 'request failed: timed out after 15 s');
        return b === 2 ? null : 4;
      },
    });
    await setMeta(ctx.db, 'routes_fetched:8', 'ok');
    const progress: Progress[] = [];
    await ensureOriginDistances(ctx, 8, pairsFrom(8, [1, 2, 3, 4]), (p) => progress.push({ ...p }));
    expect(asked(uex, 'distance')).toEqual(pairsFrom(8, [1, 2, 3]));
    expect(await loadDistances(ctx.db)).toEqual(
      new Map([
        ['1:8', 4],
        ['2:8', null],
      ]),
    );
    expect(progress.at(-1)).toEqual({ done: 3, total: 3 });
    expect(log.find('distance requests stopped')[0]).toMatchObject({
      message: 'distance requests stopped after a failure',
      data: { originId: 8, asked: 3, planned: 4 },
    });
  });
});

describe('distances of a plan', () => {
  it('reports over two origins, shrinking the total as the routes answer, never twice the same', async () => {
    const { ctx, uex } = await setup({
      distancesFrom: async (origin) => (origin === 10 ? [{ destId: 11, gm: 3 }] : []),
    });
    await setMeta(ctx.db, 'routes_fetched:20', 'ok');
    const plan = new Map<number, Array<[number, number]>>([
      [10, pairsFrom(10, [11, 12])],
      [20, pairsFrom(20, [21, 22])],
    ]);
    const progress: Progress[] = [];
    const map = await ensureDistances(ctx, new Map(), plan, (p) => progress.push(p));
    expect(progress).toEqual([
      { done: 0, total: 5 },
      { done: 1, total: 4 },
      { done: 2, total: 4 },
      { done: 3, total: 4 },
      { done: 4, total: 4 },
    ]);
    expect(asked(uex, 'distancesFrom')).toEqual([[10]]);
    expect(asked(uex, 'distance')).toEqual([
      [10, 12],
      [20, 21],
      [20, 22],
    ]);
    expect([...map.keys()].sort()).toEqual(['10:11', '10:12', '20:21', '20:22']);
  });

  it('without a callback runs the origins in turn; an empty plan gives the map back', async () => {
    const { ctx, uex } = await setup();
    const given: DistanceMap = new Map([['1:2', 3]]);
    expect(await ensureDistances(ctx, given, new Map())).toBe(given);
    const map = await ensureDistances(
      ctx,
      given,
      new Map([
        [5, pairsFrom(5, [6])],
        [7, pairsFrom(7, [6])],
      ]),
    );
    expect(asked(uex, 'distancesFrom')).toEqual([[5], [7]]);
    expect(map.get('5:6')).toBe(11);
    expect(map.get('6:7')).toBe(13);
  });

  it('dedupProgress drops repeats and leading empty totals, and hands out copies', () => {
    const log = recordingLogger();
    const seen: Progress[] = [];
    const report = dedupProgress(log, (p) => {
      seen.push(p);
      p.done = -1;
    });
    const p = { done: 0, total: 0 };
    report(p);
    report({ done: 0, total: 2 });
    report({ done: 0, total: 2 });
    report({ done: 1, total: 2 });
    report({ done: 1, total: 0 });
    expect(seen.map((s) => s.total)).toEqual([2, 2, 0]);
    expect(p.done).toBe(0);
    const failing = dedupProgress(log, () => {
      throw new Error('gone');
    });
    failing({ done: 1, total: 1 });
    expect(log.find('progress callback failed')[0]).toMatchObject({ category: 'suggest', data: { reason: 'gone' } });
  });
});
