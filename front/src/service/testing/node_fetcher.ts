// A fetch-like call over Node's HTTPS client trusting one certificate
// authority: it stands in for the shell's HTTP plugin when tests reach the
// stand-in price service. It follows no redirects; the shell's scope rules
// are the shell's to test.
import { request } from 'node:https';
import { readFileSync } from 'node:fs';
import type { Fetcher } from '..';
import type { HttpRequestInit, HttpResponse } from '../../shell/http';

export function nodeFetcher(caFile: string): Fetcher {
  const ca = readFileSync(caFile);
  return (url: string, init: HttpRequestInit = {}) =>
    new Promise<HttpResponse>((resolve, reject) => {
      const signal = init.signal;
      if (signal?.aborted) return reject(signal.reason);
      const req = request(url, { method: init.method ?? 'GET', headers: Object.fromEntries(init.headers ?? []), ca });
      const onAbort = () => req.destroy(signal?.reason instanceof Error ? signal.reason : new Error('aborted'));
      signal?.addEventListener('abort', onAbort, { once: true });
      req.on('error', reject);
      req.on('response', (res) => {
        const chunks: Buffer[] = [];
        const body = new Promise<string>((ok, fail) => {
          res.on('data', (c: Buffer) => chunks.push(c));
          res.on('end', () => ok(Buffer.concat(chunks).toString('utf8')));
          res.on('error', fail);
          res.on('aborted', () => fail(new Error('body aborted')));
          req.on('error', fail);
        });
        body.catch(() => undefined);
        body.finally(() => signal?.removeEventListener('abort', onAbort)).catch(() => undefined);
        resolve({
          status: res.statusCode ?? 0,
          statusText: res.statusMessage ?? '',
          url,
          headers: Object.entries(res.headers).map(([k, v]) => [k, String(v)] as [string, string]),
          text: () => body,
          discard: async () => {
            req.destroy();
          },
        });
      });
      req.end();
    });
}
