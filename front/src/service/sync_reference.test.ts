import { afterEach, describe, expect, it } from 'vitest';
import type { SqliteHandle } from '../data/testing/sqlite_handle';
import { getMeta, loadReference, setMeta, writeReference } from './reference_cache';
import { syncReference } from './sync_reference';
import { UexError } from './uex_error';
import { fakeUex } from './testing/fake_uex';
import { commodity, starSystem, terminal, vehicle } from './testing/records';
import type { SyncContext, UexClient } from './types';
import { migratedDb } from '../data/testing/migrated_db';
import { recordingLogger } from '../log/testing/recording_logger';

const START = 1_800_000_000;
let db: SqliteHandle | null = null;
afterEach(() => db?.close());

/** A cache holding an older catalogue, and a service that answers a newer one unless scripted otherwise. */
async function setup(script: Partial<UexClient> = {}) {
  db = await migratedDb();
  await writeReference(db, {
    starSystems: [starSystem(68)],
    terminals: [terminal(1), terminal(99)],
    commodities: [commodity(1)],
    vehicles: [vehicle(1), vehicle(2)],
  });
  await setMeta(db, 'reference_synced_at', '1000');
  const uex = fakeUex({
    starSystems: async () => [starSystem(1, { isAvailableLive: false }), starSystem(55), starSystem(68)],
    terminals: async (id) => (id === 68 ? [terminal(1), terminal(2)] : [terminal(50, { starSystemId: 55 })]),
    commodities: async () => [commodity(1), commodity(3)],
    vehicleManufacturers: async () => [10, 20, 30, 40],
    vehicles: async (company) => [vehicle(company + 1)],
    ...script,
  });
  const log = recordingLogger();
  const ctx: SyncContext = { db, uex, log, now: () => START };
  return { ctx, uex, log, db };
}

const snapshot = async (d: SqliteHandle) => {
  const ref = await loadReference(d);
  return {
    systems: ref.starSystems.map((s) => s.id),
    terminals: [...ref.terminals.keys()],
    commodities: [...ref.commodities.keys()],
    vehicles: ref.vehicles.map((v) => v.id),
    mark: await getMeta(d, 'reference_synced_at'),
  };
};

describe('reference pass', () => {
  it('mirrors the catalogue of the live systems and marks its start', async () => {
    const { ctx, uex, log, db } = await setup();
    await syncReference(ctx);
    expect(await snapshot(db)).toEqual({
      systems: [1, 55, 68],
      terminals: [1, 2, 50],
      commodities: [1, 3],
      vehicles: [11, 21, 31, 41],
      mark: String(START),
    });
    expect(uex.calls.filter(([n]) => n === 'terminals')).toEqual([
      ['terminals', 55],
      ['terminals', 68],
    ]);
    expect(log.find('reference sync finished')[0].data).toEqual({
      starSystems: 3,
      terminals: 3,
      commodities: 2,
      vehicles: 4,
      vehiclesComplete: true,
    });
  });

  const empty = async () => [];
  it.each([
    ['no star systems', { starSystems: empty }, 'UEX returned no star systems'],
    [
      'no live star system',
      { starSystems: async () => [starSystem(68, { isAvailableLive: false })] },
      'UEX returned no live star system',
    ],
    ['no terminals', { terminals: empty }, 'UEX returned no terminals for the live star systems'],
    ['no commodities', { commodities: empty }, 'UEX returned no commodities'],
    [
      'a failed request',
      {
        commodities: async () => {
          throw new UexError('http', 'HTTP 500', 500);
        },
      },
      'HTTP 500',
    ],
  ] as Array<[string, Partial<UexClient>, string]>)(
    '%s fails the pass and writes nothing',
    async (_n, script, message) => {
      const { ctx, log, db } = await setup(script);
      const before = await snapshot(db);
      const err = await syncReference(ctx).then(
        () => null,
        (e) => e,
      );
      expect(err).toBeInstanceOf(UexError);
      expect(err.message).toBe(message);
      expect(await snapshot(db)).toEqual(before);
      expect(log.find('reference sync failed')).toEqual([
        {
          level: 'error',
          category: 'sync',
          message: 'reference sync failed, nothing was written',
          data: { reason: message },
        },
      ]);
    },
  );

  it('a failed manufacturers request writes and marks the catalogue and leaves the ships alone', async () => {
    const { ctx, uex, log, db } = await setup({
      vehicleManufacturers: async () => {
        throw new UexError('network', 'request failed: reset');
      },
    });
    await syncReference(ctx);
    expect(await snapshot(db)).toMatchObject({ terminals: [1, 2, 50], vehicles: [1, 2], mark: String(START) });
    expect(uex.calls.some(([n]) => n === 'vehicles')).toBe(false);
    expect(log.find('vehicle manufacturers request failed')[0]).toMatchObject({
      level: 'warn',
      data: { reason: 'request failed: reset' },
    });
    expect(log.find('reference sync finished')[0].data).toMatchObject({ vehicles: 0, vehiclesComplete: false });
  });

  it('a 429 among the ship requests stops them and adds what arrived without pruning', async () => {
    const { ctx, uex, log, db } = await setup({
      vehicles: async (company) => {
        if (company === 20) throw new UexError('http', 'HTTP 429: UEX request limit reached', 429);
        return [vehicle(company + 1)];
      },
    });
    await syncReference(ctx);
    expect(uex.calls.filter(([n]) => n === 'vehicles').map(([, id]) => id)).toEqual([10, 20]);
    expect((await snapshot(db)).vehicles).toEqual([1, 2, 11]);
    expect(log.find('vehicles sync')).toEqual([
      {
        level: 'warn',
        category: 'sync',
        message: 'vehicles sync stopped: UEX request limit reached (HTTP 429), asking again later',
        data: { manufacturers: 4, asked: 2 },
      },
    ]);
  });

  it('three failing manufacturers in a row give up; a single failure only skips its ships', async () => {
    const { ctx, log, db } = await setup({
      vehicleManufacturers: async () => [10, 20, 30, 40, 50],
      vehicles: async (company) => {
        if (company !== 10) throw new UexError('shape', 'data is not an array');
        return [vehicle(11)];
      },
    });
    await syncReference(ctx);
    expect(log.find('vehicles sync')[0]).toMatchObject({
      message: 'vehicles sync gave up: 3 manufacturers in a row yielded nothing',
      data: { manufacturers: 5, asked: 4 },
    });
    expect((await snapshot(db)).vehicles).toEqual([1, 2, 11]);
  });

  it('keeps the stored ships when none arrived', async () => {
    const { ctx, log, db } = await setup({ vehicles: async () => [] });
    await syncReference(ctx);
    expect((await snapshot(db)).vehicles).toEqual([1, 2]);
    expect(log.find('no vehicles received')[0]).toMatchObject({
      message: 'no vehicles received, keeping the stored ones',
      data: { manufacturers: 4 },
    });
  });
});
