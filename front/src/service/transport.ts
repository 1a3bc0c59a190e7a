// The GET transport of the price-service client: one request over the shell's
// HTTP plugin, bounded as a whole (body included) by one timer.
import { httpFetch } from '../shell/http';

export interface TransportAnswer {
  status: number;
  /** Parsed JSON, or the raw text when the body is not JSON. */
  body: unknown;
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
      return { status: res.status, body };
    } catch (err) {
      if (timedOut) throw new Error(`timed out after ${timeoutMs / 1000} s`, { cause: err });
      throw err;
    } finally {
      clearTimeout(timer);
    }
  };
}

export const httpGetJson: Transport = makeHttpGetJson(httpFetch);
