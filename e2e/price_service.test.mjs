// The price-service path through the real program: the page's own client and
// passes, the shell's HTTP plugin and the HTTPS stand-in, into holvane.db.
//
// The passes run over the whole recorded catalogue at the page's real 500 ms
// pacing (about 70 requests, some 35 s), so that the spacing of starts is the
// shipped one; the rest of the file stays within a few seconds.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp } from './lib/app.mjs';
import { startStandin } from './standin/server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = (name) => JSON.parse(readFileSync(path.join(here, 'standin', 'fixtures', name), 'utf8'));

// The page's pacing is checked where it acts, at the start of each request in
// the page. The stand-in sees when a request arrives, after a TLS connection of
// its own: on a busy machine that set-up varies by a few hundred milliseconds,
// but the variation does not add up over a pass. So each arrival gap may fall
// short of the pacing by that much, the mean gap of a pass only by that much
// shared out over its gaps. Without pacing the gaps are the few milliseconds an
// answer takes.
const ARRIVAL_JITTER_MS = 300;
// Between the slot and the transport's call lie only a few awaited steps.
const START_JITTER_MS = 25;
const MIN_GAP_MS = 500;

// The program's one client and pass context, made once per page so that the
// pacing carries over from one pass to the next as it does in the store.
const CONTEXT = `
  if (!globalThis.__e2eSync) {
    const db = await s.data.openDatabase(s.logger);
    await s.data.migrate(db, s.logger);
    const starts = [];
    const transport = (...a) => { starts.push(performance.now()); return s.service.httpGetJson(...a); };
    const uex = s.service.createUexClient(transport, s.logger, () => Date.now(), s.service.defaultPacing());
    globalThis.__e2eSync = { db, uex, starts, log: s.logger, now: () => Math.floor(Date.now() / 1000) };
  }
  const ctx = globalThis.__e2eSync;`;

/** What the recordings hold, read independently of the page. */
function expectations() {
  const isOne = (v) => v === 1 || v === true || v === '1' || v === 'true';
  const systems = fixture('star_systems.json');
  const liveSystems = systems.filter((x) => isOne(x.is_available_live)).map((x) => x.id);
  const terminals = fixture('terminals.json').filter((t) => liveSystems.includes(t.id_star_system) && t.type === 'commodity');
  const liveTerminals = terminals.filter((t) => isOne(t.is_available_live)).map((t) => t.id).sort((a, b) => a - b);
  const vehicles = fixture('vehicles.json');
  const companies = [...new Set(vehicles.map((v) => v.id_company).filter((id) => id))].sort((a, b) => a - b);
  const prices = new Map();
  for (const p of [...fixture('prices_light.json'), ...fixture('prices_full.json')]) prices.set(`${p.id_terminal}:${p.id_commodity}`, p);
  const live = new Set(liveTerminals);
  const pairs = new Map();
  for (const [key, gm] of Object.entries(fixture('pair_distances.json'))) {
    const [a, b] = key.split('_').map(Number);
    pairs.set(`${Math.min(a, b)}:${Math.max(a, b)}`, gm);
  }
  return {
    systems: systems.length,
    liveSystems,
    terminals: new Set(terminals.map((t) => t.id)).size,
    liveTerminals,
    commodities: new Set(fixture('commodities.json').map((c) => c.id)).size,
    companies,
    vehicles: new Set(vehicles.filter((v) => v.id_company).map((v) => v.id)).size,
    livePrices: [...prices.values()].filter((p) => live.has(p.id_terminal)),
    pairs,
  };
}

/** Forgets the requests seen so far, by the stand-in and by the page. */
async function clearSeen() {
  standin.clearRequests();
  await app.inPage('globalThis.__e2eSync?.starts.splice(0); return null;');
}

async function assertPaced(seen) {
  const starts = await app.inPage(`${CONTEXT} return ctx.starts.splice(0);`);
  assert.equal(starts.length, seen.length, 'every request the page started reached the stand-in');
  const startGaps = starts.slice(1).map((t, i) => t - starts[i]);
  const early = startGaps.filter((g) => g < MIN_GAP_MS - START_JITTER_MS);
  assert.deepEqual(early, [], 'the page started requests closer than the pacing gap');

  const gaps = seen.slice(1).map((r, i) => ({ gap: r.time - seen[i].time, path: r.path }));
  assert.ok(gaps.length > 0, 'a pass of more than one request');
  const short = gaps.filter((g) => g.gap < MIN_GAP_MS - ARRIVAL_JITTER_MS);
  assert.deepEqual(short, [], 'requests arrived closer than the pacing gap');
  const mean = (seen.at(-1).time - seen[0].time) / gaps.length;
  assert.ok(mean >= MIN_GAP_MS - ARRIVAL_JITTER_MS / gaps.length, `mean gap ${mean} ms below the pacing gap`);
}

let standin;
let app;

before(async () => {
  // The page's own first start is refused, so that it starts no price pass of its own.
  standin = await startStandin({ faults: { star_systems: { kind: 'status', status: 503 } } });
  app = await startApp({ standin });
  standin.clearFaults();
  await app.session.setTimeouts({ script: 90_000 });
});

after(async () => {
  await app?.stop();
  await standin?.close();
});

describe('passes through the page, the HTTP plugin and the stand-in', () => {
  const fx = expectations();
  const api = (p) => `/2.0/${p}`;
  const count = (table) => app.inPage(`${CONTEXT} return (await ctx.db.select('SELECT COUNT(*) AS n FROM ${table}'))[0].n;`);
  const meta = (key) =>
    app.inPage(`${CONTEXT} const r = await ctx.db.select('SELECT value FROM uex_meta WHERE key = ?', [args.key]); return r[0]?.value ?? null;`, { key });

  test('the reference pass writes the whole catalogue and its mark', async () => {
    await clearSeen();
    const t0 = Math.floor(Date.now() / 1000);
    await app.inPage(`${CONTEXT} await s.service.syncReference(ctx); return null;`);
    const t1 = Math.floor(Date.now() / 1000);

    assert.deepEqual(
      {
        systems: await count('uex_star_system'),
        terminals: await count('uex_terminal'),
        commodities: await count('uex_commodity'),
        vehicles: await count('uex_vehicle'),
      },
      { systems: fx.systems, terminals: fx.terminals, commodities: fx.commodities, vehicles: fx.vehicles },
    );
    const mark = Number(await meta('reference_synced_at'));
    assert.ok(mark >= t0 && mark <= t1, `reference mark ${mark} outside ${t0}..${t1}`);

    const seen = standin.requests();
    assert.deepEqual(
      seen.map((r) => `${r.method} ${r.path}`),
      [
        'star_systems',
        ...fx.liveSystems.map((id) => `terminals?type=commodity&id_star_system=${id}`),
        'commodities',
        'companies?is_vehicle_manufacturer=1',
        ...fx.companies.map((id) => `vehicles?id_company=${id}`),
      ].map((p) => `GET ${api(p)}`),
    );
    assert.deepEqual([...new Set(seen.map((r) => r.headers.accept))], ['application/json']);
    await assertPaced(seen);
  });

  test('the price pass asks two live terminals at a time and stores every row of them', async () => {
    await clearSeen();
    const t0 = Math.floor(Date.now() / 1000);
    const result = await app.inPage(`${CONTEXT}
      const progress = [];
      const result = await s.service.syncPrices(ctx, (p) => progress.push([p.done, p.total]));
      return { result, progress };`);
    const t1 = Math.floor(Date.now() / 1000);

    const batches = [];
    for (let i = 0; i < fx.liveTerminals.length; i += 2) batches.push(fx.liveTerminals.slice(i, i + 2));
    assert.deepEqual(result.result, { batches: batches.length, failed: 0, unfetched: 0 });
    assert.deepEqual(result.progress, Array.from({ length: batches.length + 1 }, (_, i) => [i, batches.length]));

    assert.equal(await count('uex_price'), fx.livePrices.length);
    const stored = await app.inPage(`${CONTEXT}
      return await ctx.db.select('SELECT DISTINCT synced_at FROM uex_price');`);
    assert.equal(stored.length, 1, 'every row carries the one pass start');
    const mark = Number(await meta('prices_synced_at'));
    assert.ok(mark >= t0 && mark <= t1, `prices mark ${mark} outside ${t0}..${t1}`);
    assert.equal(stored[0].synced_at, mark);

    // A recorded row with its weekly figures lands column for column.
    const full = fixture('prices_full.json').find((p) => fx.liveTerminals.includes(p.id_terminal) && p.price_sell_avg_week > 0);
    assert.ok(full, 'the recordings hold a full row of a live terminal');
    const row = await app.inPage(
      `${CONTEXT} return (await ctx.db.select(
         'SELECT buy_last, sell_last, sell_avg_week, sell_max_month, scu_sell, date_modified FROM uex_price WHERE terminal_id = ? AND commodity_id = ?',
         [args.t, args.c]))[0] ?? null;`,
      { t: full.id_terminal, c: full.id_commodity },
    );
    assert.deepEqual(row, {
      buy_last: full.price_buy,
      sell_last: full.price_sell,
      sell_avg_week: full.price_sell_avg_week,
      sell_max_month: full.price_sell_max_month,
      scu_sell: full.scu_sell,
      date_modified: full.date_modified,
    });

    const seen = standin.requests();
    assert.deepEqual(
      seen.map((r) => r.path),
      batches.map((b) => api(`commodities_prices?id_terminal=${b.join(',')}`)),
    );
    assert.deepEqual([...new Set(seen.map((r) => r.headers.accept))], ['application/json']);
    await assertPaced(seen);
  });

  test('the distance pass fetches an origin once, then only the pairs its routes lack', async () => {
    const has = (a, b) => fx.pairs.has(`${Math.min(a, b)}:${Math.max(a, b)}`);
    const origin = fx.liveTerminals.find((o) => fx.liveTerminals.some((z) => z !== o && !has(o, z)));
    const missing = fx.liveTerminals.find((z) => z !== origin && !has(origin, z));
    const partners = fx.liveTerminals.filter((b) => b !== origin && has(origin, b)).slice(0, 2);
    // A pair between two other terminals: only a single request can bring it.
    let x;
    let y;
    for (const t of fx.liveTerminals) {
      const u = fx.liveTerminals.find((u) => u !== t && u !== origin && has(t, u));
      if (t !== origin && u) {
        [x, y] = [t, u];
        break;
      }
    }
    assert.ok(origin && missing && partners.length === 2 && x && y, 'the recordings give the pairs this test needs');
    const routeCount = [...fx.pairs.entries()].filter(([k, gm]) => k.split(':').map(Number).includes(origin) && gm !== null).length;
    const plan = [[origin, [[origin, partners[0]], [partners[1], origin], [x, y], [origin, missing]]]];

    await clearSeen();
    const first = await app.inPage(
      `${CONTEXT}
       const progress = [];
       const map = await s.service.ensureDistances(ctx, await s.service.loadDistances(ctx.db), new Map(args.plan), (p) => progress.push([p.done, p.total]));
       return { progress, size: map.size, xy: map.get(args.xy), missing: map.has(args.missing) ? map.get(args.missing) : 'absent' };`,
      { plan, xy: `${Math.min(x, y)}:${Math.max(x, y)}`, missing: `${Math.min(origin, missing)}:${Math.max(origin, missing)}` },
    );
    assert.deepEqual(
      standin.requests().map((r) => r.path),
      [
        api(`commodities_routes?id_terminal_origin=${origin}`),
        api(`terminals_distances?id_terminal_origin=${x}&id_terminal_destination=${y}`),
        api(`terminals_distances?id_terminal_origin=${origin}&id_terminal_destination=${missing}`),
      ],
    );
    // Planned at first: the routes and all four pairs; the routes answer covers two of them.
    assert.deepEqual(first.progress, [[0, 5], [1, 3], [2, 3], [3, 3]]);
    assert.equal(first.xy, fx.pairs.get(`${Math.min(x, y)}:${Math.max(x, y)}`));
    assert.equal(first.missing, null, 'a pair the service lacks is kept as asked');
    assert.equal(first.size, routeCount + 2);
    assert.equal(await count('uex_distance'), routeCount + 2);
    assert.equal(await meta(`routes_fetched:${origin}`), 'ok');
    const nullRows = await app.inPage(`${CONTEXT} return await ctx.db.select('SELECT terminal_a_id, terminal_b_id FROM uex_distance WHERE distance_gm IS NULL');`);
    assert.deepEqual(nullRows, [{ terminal_a_id: Math.min(origin, missing), terminal_b_id: Math.max(origin, missing) }]);
    await assertPaced(standin.requests());

    await clearSeen();
    const again = await app.inPage(
      `${CONTEXT} const map = await s.service.ensureDistances(ctx, await s.service.loadDistances(ctx.db), new Map(args.plan)); return map.size;`,
      { plan },
    );
    assert.equal(again, routeCount + 2);
    assert.deepEqual(standin.requests(), [], 'nothing is asked again once the origin is fetched and its pairs are stored');
  });
});

describe('the HTTP plugin keeps the page on the price service', () => {
  test('a redirect off the host fails the request with the plugin error after one request', async () => {
    await clearSeen();
    // Reachable and trusted, so only the scope check keeps the second hop from happening.
    const offHost = `https://localhost:${standin.port}/2.0/commodities`;
    standin.setFault('commodities', { kind: 'redirect-off-host', location: offHost });
    try {
      const failure = await app.inPage(`${CONTEXT}
        try { await ctx.uex.commodities(); return null; }
        catch (e) { return { name: e.name, kind: e.kind, message: e.message }; }`);
      assert.deepEqual(failure, {
        name: 'UexError',
        kind: 'network',
        message: `request failed: redirect from ${standin.url}/commodities to ${offHost} is not allowed by the HTTP scope`,
      });
      assert.deepEqual(standin.requests().map((r) => r.path), ['/2.0/commodities']);
    } finally {
      standin.clearFaults();
    }
  });

  test('addresses outside the scope are refused before any connection', async () => {
    const { port } = standin;
    // Each would reach the stand-in if the scope let it through.
    const cases = [
      ['another host name', `https://localhost:${port}/2.0/commodities`],
      ['plain http', `http://127.0.0.1:${port}/2.0/commodities`],
      ['user information', `https://e2e@127.0.0.1:${port}/2.0/commodities`],
    ];
    await clearSeen();
    const answers = await app.inPage(
      `const out = [];
       for (const [, url] of args.cases) {
         try { const r = await s.http.httpFetch(url); await r.discard(); out.push('answered ' + r.status); }
         catch (e) { out.push(String(e && e.message || e)); }
       }
       return out;`,
      { cases },
    );
    assert.deepEqual(
      answers.map((a, i) => [cases[i][0], a]),
      cases.map(([what, url]) => [what, `url ${url} is not allowed by the HTTP scope`]),
    );
    assert.deepEqual(standin.requests(), []);
  });
});
