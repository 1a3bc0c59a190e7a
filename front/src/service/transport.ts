// The GET transport of the price-service client: one request over the shell's
// HTTP plugin, bounded as a whole (body included) by one timer.
import { httpFetch } from '../shell/http';

export interface TransportAnswer {
  status: number;
  /** Parsed JSON, or the raw text when the body is not JSON. */
  body: unknown;
  /** The seconds the service asked to wait before the next request (Retry-After), when it said. */
  retryAfterSec?: number | null;
}

/** Retry-After as seconds from now: a count of seconds or an HTTP date; null when absent or unreadable. */
export function retryAfterSeconds(headers: ReadonlyArray<[string, string]>, nowMs: number): number | null {
  const value = headers.find(([name]) => name.toLowerCase() === 'retry-after')?.[1]?.trim();
  if (!value) return null;
  if (/^\d+$/.test(value)) return Number(value);
  const at = Date.parse(value);
  return Number.isNaN(at) ? null : Math.max(0, Math.ceil((at - nowMs) / 1000));
}

export type Transport = (url: string) => Promise<TransportAnswer>;

export const REQUEST_TIMEOUT_MS = 15_000;

export type Fetcher = typeof httpFetch;

/** Builds the transport over a fetch-like call; the page uses `httpGetJson`. */
export function makeHttpGetJson(fetcher: Fetcher, timeoutMs = REQUEST_TIMEOUT_MS): Transport {
  return async (url: string) => {
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort(new Error(`timed out after ${timeoutMs / 1000} s`));
    }, timeoutMs);
    try {
      const res = await fetcher(url, {
        method: 'GET',
        headers: [['Accept', 'application/json']],
        timeoutMs,
        signal: controller.signal,
      });
      const text = await res.text();
      let body: unknown;
      try {
        body = JSON.parse(text);
      } catch {
        body = text;
      }
      const retryAfterSec = retryAfterSeconds(res.headers ?? [], Date.now());
      return retryAfterSec === null ? { status: res.status, body } : { status: res.status, body, retryAfterSec };
    } catch (err) {
      if (timedOut) throw new Error(`timed out after ${timeoutMs / 1000} s`, { cause: err });
      throw err;
    } finally {
      clearTimeout(timer);
    }
  };
}

export const httpGetJson: Transport = makeHttpGetJson(httpFetch);
