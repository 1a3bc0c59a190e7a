// The page's fetch through the real HTTP plugin and access list, against the
// stand-in price service: requests inside the scope are answered, other hosts
// are refused before any connection, a redirect off the host fails the
// request, and a stalled body ends at the page's timeout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './lib/app.mjs';
import { startStandin } from './standin/server.mjs';

// The outcome of one fetch as data: the answer, or the rejection's text.
const fetchOutcome = (url, init = {}) => `
  try {
    const r = await s.http.httpFetch(${JSON.stringify(url)}, ${JSON.stringify(init)});
    const text = await r.text();
    return { status: r.status, url: r.url, envelope: JSON.parse(text).status };
  } catch (e) {
    return { error: String(e && e.message || e) };
  }`;

test('fetch reaches the price service host only, and only while redirects stay on it', async () => {
  // The page's own first start is refused, so that it starts no price pass of its own.
  const standin = await startStandin({ faults: { star_systems: { kind: 'status', status: 503 } } });
  const app = await startApp({ standin });
  standin.clearFaults();
  try {
    // The page is handed the address the shell decided, the one its scope allows.
    const base = await app.inPage(`return document.querySelector('meta[name="holvane-uex-base"]')?.content ?? null;`);
    assert.equal(base, standin.url.replace(/\/+$/, ''));
    const inScope = `${standin.url}/star_systems`;
    const ok = await app.inPage(fetchOutcome(inScope, { headers: [['Accept', 'application/json']] }));
    assert.deepEqual(ok, { status: 200, url: inScope, envelope: 'ok' });

    // Same server under another name, and plain HTTP: refused by the scope, never sent.
    const seen = standin.requests().length;
    for (const url of [inScope.replace('127.0.0.1', 'localhost'), inScope.replace('https:', 'http:')]) {
      const refused = await app.inPage(fetchOutcome(url));
      assert.equal(refused.error, `url ${url} is not allowed by the HTTP scope`);
    }
    assert.equal(standin.requests().length, seen);

    standin.setFault('star_systems', { kind: 'redirect-off-host' });
    const redirected = await app.inPage(fetchOutcome(inScope));
    assert.match(redirected.error, /^redirect from \S+ to https:\/\/elsewhere\.invalid\/2\.0\/star_systems is not allowed by the HTTP scope$/);

    standin.setFault('star_systems', { kind: 'redirect-same-host', to: '/2.0/commodities' });
    const followed = await app.inPage(fetchOutcome(inScope));
    assert.deepEqual(followed, { status: 200, url: `${standin.url}/commodities`, envelope: 'ok' });

    standin.setFault('star_systems', { kind: 'stall' });
    const stalled = await app.inPage(fetchOutcome(inScope, { timeoutMs: 1000 }));
    assert.equal(stalled.error, `request to ${inScope} timed out after 1000 ms`);
  } finally {
    await app.stop();
    await standin.close();
  }
});
