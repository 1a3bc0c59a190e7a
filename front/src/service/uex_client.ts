// The price-service client: one operation per endpoint, the envelope checks,
// one log line per request, and the spacing of request starts.
import type { Logger } from '../log';
import { errorText } from '../util';
import {
  readCommodity,
  readCompanyId,
  readRoute,
  readServicePrice,
  readStarSystem,
  readTerminal,
  readVehicle,
  numberOrNull,
  type WireRow,
} from './coerce';
import { createPacer, type PacingOptions } from './pacing';
import type { Transport } from './transport';
import { uexBaseUrl } from './uex_base';
import { UexError } from './uex_error';
import type { RouteDistance, UexClient } from './types';

export const MAX_PRICE_TERMINALS = 10;

interface Payload<T> {
  value: T;
  rows: number;
  skipped: number;
}

type PayloadReader<T> = (data: unknown) => Payload<T>;

function isPlainObject(v: unknown): v is WireRow {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

// The shell's words for a response body over its cap.
const REFUSED_BODY = /response body from .* exceeds \d+ (?:MiB|KiB|bytes)/;

function listOf<T>(readRow: (r: WireRow) => T | null): PayloadReader<T[]> {
  return (data) => {
    if (!Array.isArray(data)) throw new UexError('shape', 'data is not an array');
    const value: T[] = [];
    for (const el of data) {
      if (!isPlainObject(el)) continue;
      const rec = readRow(el);
      if (rec !== null) value.push(rec);
    }
    return { value, rows: data.length, skipped: data.length - value.length };
  };
}

/**
 * A list whose rows replace what is stored: a non-empty answer without one usable
 * row is a broken answer, not the service saying the list is empty, so it fails
 * as a shape error and nothing stored is replaced by it.
 */
function replacingListOf<T>(readRow: (r: WireRow) => T | null, what: string): PayloadReader<T[]> {
  const read = listOf(readRow);
  return (data) => {
    const payload = read(data);
    if (payload.rows > 0 && payload.value.length === 0) {
      throw new UexError('shape', `no usable ${what} row among ${payload.rows}`);
    }
    return payload;
  };
}

const readDistance: PayloadReader<number | null> = (data) => {
  if (data === false || data === null) return { value: null, rows: 0, skipped: 0 };
  if (!isPlainObject(data)) throw new UexError('shape', 'data is not an object');
  return { value: numberOrNull(data.distance), rows: 1, skipped: 0 };
};

export interface UexClientOptions {
  /** Base address without the trailing "/"; defaults to the page's configured one. */
  baseUrl?: string;
}

export function createUexClient(
  transport: Transport,
  log: Logger,
  clock: () => number = () => Date.now(),
  pacing?: PacingOptions,
  options: UexClientOptions = {},
): UexClient {
  const nextSlot = createPacer(clock, pacing);
  const base = () => options.baseUrl ?? uexBaseUrl();

  async function request<T>(path: string, read: PayloadReader<T>): Promise<T> {
    const url = `${base()}/${path}`;
    const start = await nextSlot();
    const elapsed = () => Math.max(0, Math.round(clock() - start));
    let status: number | undefined;
    try {
      let answer;
      try {
        answer = await transport(url);
      } catch (err) {
        // The shell refuses a body over its cap: the service answered, with a
        // reply the program does not take, which is no lost connection.
        if (REFUSED_BODY.test(errorText(err)))
          throw new UexError('shape', `reply refused: ${errorText(err)}`, null, err);
        throw new UexError('network', `request failed: ${errorText(err)}`, null, err);
      }
      status = answer.status;
      if (status < 200 || status >= 300) {
        const text = status === 429 ? `HTTP ${status}: UEX request limit reached` : `HTTP ${status}`;
        throw new UexError('http', text, status, undefined, answer.retryAfterSec ?? null);
      }
      const body = answer.body;
      if (!isPlainObject(body) || typeof body.status !== 'string') {
        throw new UexError('shape', 'response is not a UEX envelope');
      }
      if (body.status !== 'ok') throw new UexError('status', `UEX status "${body.status}"`);
      let payload: Payload<T>;
      try {
        payload = read(body.data);
      } catch (err) {
        if (err instanceof UexError) throw err;
        throw new UexError('shape', `unexpected payload: ${errorText(err)}`, null, err);
      }
      if (payload.skipped > 0) log.warn('uex', 'skipped malformed rows', { url, skipped: payload.skipped });
      log.info('uex', 'request', { url, status, ms: elapsed(), rows: payload.rows });
      return payload.value;
    } catch (err) {
      const failure = err instanceof UexError ? err : new UexError('shape', errorText(err), null, err);
      const data: Record<string, unknown> = { url, kind: failure.kind };
      if (status !== undefined) data.status = status;
      data.ms = elapsed();
      data.message = failure.message;
      log.warn('uex', 'request failed', data);
      throw failure;
    }
  }

  return {
    starSystems: () => request('star_systems', listOf(readStarSystem)),
    terminals: (starSystemId) =>
      request(`terminals?type=commodity&id_star_system=${starSystemId}`, listOf(readTerminal)),
    commodities: () => request('commodities', listOf(readCommodity)),
    vehicleManufacturers: () => request('companies?is_vehicle_manufacturer=1', listOf(readCompanyId)),
    vehicles: (companyId) => request(`vehicles?id_company=${companyId}`, listOf(readVehicle)),
    async prices(terminalIds) {
      if (terminalIds.length < 1 || terminalIds.length > MAX_PRICE_TERMINALS) {
        throw new RangeError(`prices() takes 1 to ${MAX_PRICE_TERMINALS} terminal ids, got ${terminalIds.length}`);
      }
      return request(
        `commodities_prices?id_terminal=${terminalIds.join(',')}`,
        replacingListOf(readServicePrice, 'price'),
      );
    },
    async distancesFrom(originId) {
      const routes = await request(`commodities_routes?id_terminal_origin=${originId}`, listOf(readRoute));
      // Map order is insertion order: each destination sits where it first appeared.
      const firstGm = new Map<number, number | null>();
      for (const r of routes) {
        if ((firstGm.get(r.destId) ?? null) === null) firstGm.set(r.destId, r.gm);
      }
      const out: RouteDistance[] = [];
      for (const [destId, gm] of firstGm) if (gm !== null) out.push({ destId, gm });
      return out;
    },
    distance: (a, b) =>
      request(`terminals_distances?id_terminal_origin=${a}&id_terminal_destination=${b}`, readDistance),
  };
}
