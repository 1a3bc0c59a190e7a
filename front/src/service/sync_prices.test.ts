import { afterEach, describe, expect, it } from 'vitest';
import type { SqliteHandle } from '../data/testing/sqlite_handle';
import { getMeta, writePrices, writeReference } from './reference_cache';
import { syncPrices } from './sync_prices';
import { UexError } from './uex_error';
import { fakeUex } from './testing/fake_uex';
import { price, terminal } from './testing/records';
import type { Progress, ServicePrice, SyncContext } from './types';
import { migratedDb } from '../data/testing/migrated_db';
import { recordingLogger, type RecordingLogger } from '../log/testing/recording_logger';

const START = 1_800_000_000;
const net = () => new UexError('network', 'request failed: connection reset');
const limit = () => new UexError('http', 'HTTP 429: UEX request limit reached', 429);
const http500 = () => new UexError('http', 'HTTP 500', 500);
const shape = () => new UexError('shape', 'data is not an array');

let db: SqliteHandle | null = null;
afterEach(() => db?.close());

async function setup(liveTerminals: number, answer: (ids: number[], call: number) => ServicePrice[]) {
  db = await migratedDb();
  await writeReference(db, {
    terminals: [
      ...Array.from({ length: liveTerminals }, (_, i) => terminal(i + 1)),
      terminal(900, { isAvailableLive: false }),
    ],
  });
  let call = 0;
  const uex = fakeUex({ prices: async (ids) => answer(ids, ++call) });
  const log = recordingLogger();
  const ctx: SyncContext = { db, uex, log, now: () => START };
  return { ctx, uex, log };
}

const rowsFor = (ids: number[]) => ids.map((id) => price(id, 1));
const warnsOf = (log: RecordingLogger) => log.entries.filter((l) => l.level !== 'info').map((l) => l.message);

describe('price pass scenarios', () => {
  type Case = {
    name: string;
    terminals: number;
    answer: (ids: number[], call: number) => ServicePrice[];
    requests: number[][];
    progress: Array<[number, number]>;
    result: { batches: number; failed: number; unfetched: number };
    final: { level: string; message: string; data: Record<string, unknown> };
    warnings: string[];
    marked: boolean;
  };
  const limitText = 'UEX request limit reached (HTTP 429), asking again later';
  const cases: Case[] = [
    {
      name: 'all fine',
      terminals: 5,
      answer: rowsFor,
      requests: [[1, 2], [3, 4], [5]],
      progress: [
        [0, 3],
        [1, 3],
        [2, 3],
        [3, 3],
      ],
      result: { batches: 3, failed: 0, unfetched: 0 },
      final: {
        level: 'info',
        message: 'prices sync finished',
        data: { batches: 3, failed: 0, unfetched: 0, terminals: 5 },
      },
      warnings: [],
      marked: true,
    },
    {
      name: 'a 429 on batch 2',
      terminals: 5,
      answer: (ids, call) => {
        if (call === 2) throw limit();
        return rowsFor(ids);
      },
      requests: [
        [1, 2],
        [3, 4],
      ],
      progress: [
        [0, 3],
        [1, 3],
        [2, 3],
        [3, 3],
      ],
      result: { batches: 3, failed: 2, unfetched: 3 },
      final: {
        level: 'warn',
        message: `prices sync stopped: ${limitText}`,
        data: { batches: 3, failed: 2, unfetched: 3, terminals: 5, notAsked: 1 },
      },
      warnings: [`prices sync stopped: ${limitText}`],
      marked: false,
    },
    {
      name: 'a 500 on a pair where one single retry succeeds',
      terminals: 5,
      answer: (ids) => {
        if (ids.includes(2)) throw http500();
        return rowsFor(ids);
      },
      requests: [[1, 2], [1], [2], [3, 4], [5]],
      progress: [
        [0, 3],
        [1, 3],
        [2, 3],
        [3, 3],
      ],
      result: { batches: 3, failed: 1, unfetched: 1 },
      final: {
        level: 'warn',
        message: 'prices sync finished with failures',
        data: { batches: 3, failed: 1, unfetched: 1, terminals: 5 },
      },
      warnings: [
        'price request failed',
        'price batch failed, retrying one terminal at a time',
        'price request failed',
        'price batch incomplete, old rows kept',
        'prices sync finished with failures',
      ],
      marked: false,
    },
    {
      name: 'three network failures while terminals remain',
      terminals: 8,
      answer: () => {
        throw net();
      },
      requests: [
        [1, 2],
        [3, 4],
        [5, 6],
      ],
      progress: [
        [0, 4],
        [1, 4],
        [2, 4],
        [3, 4],
        [4, 4],
      ],
      result: { batches: 4, failed: 4, unfetched: 8 },
      final: {
        level: 'warn',
        message: 'prices sync gave up: the network failed 3 times in a row',
        data: { batches: 4, failed: 4, unfetched: 8, terminals: 8, notAsked: 2 },
      },
      warnings: ['prices sync gave up: the network failed 3 times in a row'],
      marked: false,
    },
    {
      name: 'three network failures on the last batches',
      terminals: 6,
      answer: () => {
        throw net();
      },
      requests: [
        [1, 2],
        [3, 4],
        [5, 6],
      ],
      progress: [
        [0, 3],
        [1, 3],
        [2, 3],
        [3, 3],
      ],
      result: { batches: 3, failed: 3, unfetched: 6 },
      final: {
        level: 'warn',
        message: 'prices sync finished with failures',
        data: { batches: 3, failed: 3, unfetched: 6, terminals: 6 },
      },
      warnings: ['prices sync finished with failures'],
      marked: false,
    },
    {
      name: 'three empty batches',
      terminals: 8,
      answer: () => {
        throw shape();
      },
      requests: [[1, 2], [1], [2], [3, 4], [3], [4], [5, 6], [5], [6]],
      progress: [
        [0, 4],
        [1, 4],
        [2, 4],
        [3, 4],
        [4, 4],
      ],
      result: { batches: 4, failed: 4, unfetched: 8 },
      final: {
        level: 'warn',
        message: 'prices sync gave up: 3 batches in a row yielded nothing',
        data: { batches: 4, failed: 4, unfetched: 8, terminals: 8, notAsked: 2 },
      },
      warnings: [
        ...Array(3)
          .fill([
            'price request failed',
            'price batch failed, retrying one terminal at a time',
            'price request failed',
            'price request failed',
            'price batch incomplete, old rows kept',
          ])
          .flat(),
        'prices sync gave up: 3 batches in a row yielded nothing',
      ],
      marked: false,
    },
  ];

  it.each(cases)('$name', async (c) => {
    const { ctx, uex, log } = await setup(c.terminals, c.answer);
    const progress: Progress[] = [];
    const result = await syncPrices(ctx, (p) => progress.push({ ...p }));
    expect(result).toEqual(c.result);
    expect(uex.calls.map(([, ids]) => ids)).toEqual(c.requests);
    expect(progress.map((p) => [p.done, p.total])).toEqual(c.progress);
    const last = log.entries[log.entries.length - 1];
    expect({ level: last.level, message: last.message, data: last.data }).toEqual(c.final);
    expect(warnsOf(log)).toEqual(c.warnings);
    expect(await getMeta(ctx.db, 'prices_synced_at')).toBe(c.marked ? String(START) : null);
  });
});

describe('price pass', () => {
  it('keeps the old rows of a terminal it could not fetch and replaces the others', async () => {
    const { ctx } = await setup(2, (ids) => {
      if (ids.includes(2)) throw http500();
      return [price(1, 5)];
    });
    await writePrices(ctx.db, [1, 2], [price(1, 1), price(2, 1)], START - 3600);
    await syncPrices(ctx);
    const rows = (ctx.db as SqliteHandle).raw
      .prepare('SELECT terminal_id, commodity_id, synced_at FROM uex_price ORDER BY 1, 2')
      .all();
    expect(rows).toEqual([
      { terminal_id: 1, commodity_id: 5, synced_at: START },
      { terminal_id: 2, commodity_id: 1, synced_at: START - 3600 },
    ]);
  });

  it('with no live terminal asks nothing', async () => {
    const { ctx, uex, log } = await setup(0, rowsFor);
    expect(await syncPrices(ctx)).toEqual({ batches: 0, failed: 0, unfetched: 0 });
    expect(uex.calls).toEqual([]);
    expect(log.entries.map((l) => l.message)).toEqual([
      'prices sync started',
      'prices sync skipped: no live terminals in the cache',
    ]);
  });

  it('goes on when the progress callback fails', async () => {
    const { ctx, log } = await setup(3, rowsFor);
    const result = await syncPrices(ctx, () => {
      throw new Error('view gone');
    });
    expect(result).toEqual({ batches: 2, failed: 0, unfetched: 0 });
    expect(log.find('progress callback failed')[0]).toMatchObject({
      level: 'warn',
      category: 'sync',
      data: { reason: 'view gone' },
    });
  });

  it('fails the pass when a write fails', async () => {
    const { ctx } = await setup(2, () => [price(1, 1)]);
    await (ctx.db as SqliteHandle).execute('DROP TABLE uex_price');
    await expect(syncPrices(ctx)).rejects.toThrow(/uex_price/);
  });
});
