// The reference pass: the catalogue (star systems, terminals of the live
// systems, commodities) and the ships, into the cache.
import { errorText } from '../util';
import { GiveUpTracker, giveUpText } from './give_up';
import { setMeta, upsertVehicles, writeReference } from './reference_cache';
import { safeStep } from './safe_step';
import { UexError } from './uex_error';
import type { Commodity, StarSystem, SyncContext, Terminal, Vehicle } from './types';

export interface FetchedReference {
  starSystems: StarSystem[];
  terminals: Terminal[];
  commodities: Commodity[];
}

export async function fetchReference(ctx: SyncContext): Promise<FetchedReference> {
  const starSystems = await ctx.uex.starSystems();
  if (starSystems.length === 0) throw new UexError('shape', 'UEX returned no star systems');
  const live = starSystems.filter((s) => s.isAvailableLive);
  if (live.length === 0) throw new UexError('shape', 'UEX returned no live star system');
  const terminals: Terminal[] = [];
  for (const system of live) terminals.push(...(await ctx.uex.terminals(system.id)));
  if (terminals.length === 0) throw new UexError('shape', 'UEX returned no terminals for the live star systems');
  const commodities = await ctx.uex.commodities();
  if (commodities.length === 0) throw new UexError('shape', 'UEX returned no commodities');
  return { starSystems, terminals, commodities };
}

export interface FetchedVehicles {
  list: Vehicle[];
  /** Every manufacturer answered: only then may the stored ships be pruned. */
  complete: boolean;
}

export async function fetchVehicles(ctx: SyncContext): Promise<FetchedVehicles> {
  const { log, uex } = ctx;
  const makers = await safeStep(log, 'vehicle manufacturers request', {}, () => uex.vehicleManufacturers());
  if (!makers.ok) return { list: [], complete: false };
  const ids = makers.value;
  const tracker = new GiveUpTracker();
  const list: Vehicle[] = [];
  let complete = true;
  let asked = 0;
  for (const companyId of ids) {
    if (tracker.over) break;
    const r = await safeStep(log, 'vehicles request', { companyId }, () => uex.vehicles(companyId));
    asked += 1;
    if (r.ok) {
      tracker.reached();
      list.push(...r.value);
    } else {
      tracker.failed(r.error);
      complete = false;
    }
    tracker.unit(r.ok);
  }
  const reason = tracker.reason;
  if (asked < ids.length && reason !== null) {
    complete = false;
    const verb = tracker.limited ? 'stopped' : 'gave up';
    log.warn('sync', `vehicles sync ${verb}: ${giveUpText(reason, 'manufacturers')}`, {
      manufacturers: ids.length,
      asked,
    });
  }
  if (list.length === 0) {
    log.warn('sync', 'no vehicles received, keeping the stored ones', { manufacturers: ids.length });
    return { list: [], complete: false };
  }
  return { list, complete };
}

export async function syncReference(ctx: SyncContext): Promise<void> {
  const { log, db } = ctx;
  const startedAt = ctx.now();
  log.info('sync', 'reference sync started');
  let ref: FetchedReference;
  try {
    ref = await fetchReference(ctx);
  } catch (err) {
    log.error('sync', 'reference sync failed, nothing was written', { reason: errorText(err) });
    throw err;
  }
  const vehicles = await fetchVehicles(ctx);
  await writeReference(db, {
    starSystems: ref.starSystems,
    terminals: ref.terminals,
    commodities: ref.commodities,
    ...(vehicles.complete ? { vehicles: vehicles.list } : {}),
  });
  if (!vehicles.complete && vehicles.list.length > 0) await upsertVehicles(db, vehicles.list);
  await setMeta(db, 'reference_synced_at', String(startedAt));
  log.info('sync', 'reference sync finished', {
    starSystems: ref.starSystems.length,
    terminals: ref.terminals.length,
    commodities: ref.commodities.length,
    vehicles: vehicles.list.length,
    vehiclesComplete: vehicles.complete,
  });
}
