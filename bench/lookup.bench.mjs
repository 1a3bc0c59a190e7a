// Route lookups and market reloads in the real program, through the bridge.
//
// Run from the repository root, after building holvane-automation:
//   HOLVANE_BUILD_DIR=build node bench/lookup.bench.mjs [--rounds N]
//
// The program runs under its own Xvfb with the stand-in price service. Its page
// fills a fresh database with the whole recorded catalogue (a reference pass and
// a price pass against the stand-in), every recorded distance, and own notes on
// a tenth of the price cells; every origin's routes are marked as fetched, and
// the lookups' price service answers nothing, so a lookup's second phase (the
// distance pass) reaches no network. Then, in the page:
//   - lookups from and to every terminal with prices, both phases
//     (`suggestFrom` / `suggestTo`), repeated with nothing written in between;
//   - the first lookup after a price pass against the stand-in;
//   - the market reload (price index, distances, sync time, as the store reads
//     them) after one price note.
// Each is measured on the page's database handle, which keeps its reads until
// a table they depend on is written, and, as the baseline in the same run, on a
// handle onto the same database that keeps nothing and reads everything afresh.
// Both must give the same answers. Medians and their ratios are printed; the
// goals are under 10 ms for a repeated lookup and for the reload after a price
// note, and under 100 ms for the first lookup after a price pass.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { root } from '../e2e/lib/app.mjs';
import { median, ms, onStandin, parseRounds } from './page_bench.mjs';

// Defined in the page: the two handles, the lookup's dependencies for each, and
// the reads of a market reload.
const SETUP = `
  const db = await s.data.openDatabase(s.logger);
  // Onto the same database, without kept reads: every read goes to the shell.
  const fresh = { select: (q, v) => db.select(q, v), execute: (q, v) => db.execute(q, v) };
  const none = () => Promise.reject(new Error('bench: no network for distances'));
  const uex = { distance: none, distancesFrom: none };
  const now = () => Math.floor(Date.now() / 1000);
  const reference = await s.service.loadReference(db);
  const settings = { ...s.data.defaultSettings, scuCapacity: 500, topN: 5 };
  const deps = (handle) => ({ db: handle, uex, log: s.logger, now, reference, settings, ownMedian: new Map() });
  const reload = async (handle) => {
    const market = await s.io.loadPriceIndex(handle);
    const distances = await s.service.loadDistances(handle);
    const synced = await s.service.getMeta(handle, 'prices_synced_at');
    return { market, distances, synced };
  };
  const ids = (answer) => JSON.stringify(answer.options.map((o) => [o.originId, o.destId, o.commodityId, o.profit]));
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  const marketDump = (m) => JSON.stringify(
    Object.entries(m.market).map(([k, v]) => [k, [...v.entries()].map(([key, x]) => [key, x instanceof Set ? [...x] : x])])
      .concat([['distances', [...m.distances.entries()]], ['synced', m.synced]]));
`;

const rounds = parseRounds(process.argv.slice(2), 3, 20);

await onStandin(async (app) => {
  await app.session.setTimeouts({ script: 600_000 });
  const pairs = JSON.parse(readFileSync(path.join(root, '..', 'shared', 'data', 'uex', 'terminal_pair_distances.json'), 'utf8')).data;
  const distances = Object.entries(pairs).map(([k, gm]) => {
    const [a, b] = k.split('_').map(Number);
    return { a, b, gm };
  });
  const counts = await app.inPage(
    `const db = await s.data.openDatabase(s.logger);
     const uex = s.service.createUexClient(s.service.httpGetJson, s.logger, () => Date.now(),
       { ...s.service.defaultPacing(), minGapMs: 0 });
     globalThis.__benchSync = { db, uex, log: s.logger, now: () => Math.floor(Date.now() / 1000) };
     await s.service.syncReference(globalThis.__benchSync);
     const pass = await s.service.syncPrices(globalThis.__benchSync);
     if (pass.failed !== 0) throw new Error('price pass failed: ' + JSON.stringify(pass));
     await s.service.writeDistances(db, args.distances);
     // Own notes on a tenth of the cells: a fresh one, often with stock, and an older one before it.
     const prices = await s.service.loadLivePrices(db);
     let x = 7;
     const rnd = () => (x = (x * 1103515245 + 12345) % 2147483648) / 2147483648;
     const t = Math.floor(Date.now() / 1000);
     let noted = 0;
     for (let i = 0; i < prices.length; i += 10) {
       const p = prices[i];
       const side = p.buy.last > 0 ? 'buy' : 'sell';
       const base = side === 'buy' ? p.buy.last : p.sell.last;
       if (!(base > 0)) continue;
       const ts = t - Math.floor(rnd() * 4 * 3600);
       const note = (ts, scu) => s.data.insertObservation(db, s.logger,
         { ts, terminalId: p.terminalId, commodityId: p.commodityId, side, price: base * (0.9 + rnd() * 0.2), scu });
       await note(ts - 900, Math.floor(rnd() * 2000));
       await note(ts, rnd() < 0.7 ? Math.floor(rnd() * 3000) : null);
       noted += 1;
     }
     const terminals = [...new Set(prices.map((p) => p.terminalId))].sort((a, b) => a - b);
     for (const id of (await s.service.loadReference(db)).terminals.keys())
       await s.service.setMeta(db, s.service.routesMarkKey(id), s.service.ROUTES_OK);
     globalThis.__benchTerminals = terminals;
     return { prices: prices.length, terminals: terminals.length, noted, distances: args.distances.length };`,
    { distances },
  );
  console.log(`catalogue: ${counts.prices} live price rows at ${counts.terminals} terminals, ${counts.noted} cells with own notes, ${counts.distances} distances`);

  // Repeated lookups, both phases, from and to every terminal with prices.
  const repeated = await app.inPage(
    `${SETUP}
     const terminals = globalThis.__benchTerminals;
     const out = {};
     for (const kind of ['from', 'to']) {
       const lookup = kind === 'from' ? s.io.suggestFrom : s.io.suggestTo;
       await lookup(deps(db), terminals[0], 500);
       await lookup(deps(fresh), terminals[0], 500);
       const kept = [], base = [];
       let differ = 0;
       for (const t of terminals) {
         let t0 = performance.now();
         const a = await lookup(deps(db), t, 500);
         kept.push(performance.now() - t0);
         t0 = performance.now();
         const b = await lookup(deps(fresh), t, 500);
         base.push(performance.now() - t0);
         if (ids(a) !== ids(b)) differ += 1;
       }
       out[kind] = { kept, base, differ };
     }
     return out;`,
  );
  for (const kind of ['from', 'to']) {
    const r = repeated[kind];
    const k = median(r.kept);
    const b = median(r.base);
    console.log(
      `lookup ${kind}, repeated (${r.kept.length} terminals, both phases): kept reads ${ms(k)}, fresh reads ${ms(b)}, ` +
        `ratio fresh/kept ${(b / k).toFixed(1)}x; goal < 10 ms ${k < 10 ? 'met' : 'NOT met'}; answers differ in ${r.differ}`,
    );
  }

  // The first lookup after a price pass.
  const afterPass = [];
  const afterPassBase = [];
  let differ = 0;
  for (let r = 0; r < rounds; r++) {
    const pass = await app.inPage(`return s.service.syncPrices(globalThis.__benchSync);`);
    if (pass.failed !== 0) throw new Error(`price pass ${r + 1} failed: ${JSON.stringify(pass)}`);
    const one = await app.inPage(
      `${SETUP}
       const t = globalThis.__benchTerminals[args.r % globalThis.__benchTerminals.length];
       let t0 = performance.now();
       const a = await s.io.suggestFrom(deps(db), t, 500);
       const kept = performance.now() - t0;
       t0 = performance.now();
       const b = await s.io.suggestFrom(deps(fresh), t, 500);
       return { kept, base: performance.now() - t0, same: ids(a) === ids(b) };`,
      { r: r * 7 },
    );
    afterPass.push(one.kept);
    afterPassBase.push(one.base);
    if (!one.same) differ += 1;
  }
  {
    const k = median(afterPass);
    const b = median(afterPassBase);
    console.log(
      `first lookup after a price pass (${rounds} passes): kept reads ${ms(k)}, fresh reads ${ms(b)}, ` +
        `ratio fresh/kept ${(b / k).toFixed(1)}x; goal < 100 ms ${k < 100 ? 'met' : 'NOT met'}; answers differ in ${differ}`,
    );
  }

  // The market reload after one price note.
  const reload = await app.inPage(
    `${SETUP}
     const terminals = globalThis.__benchTerminals;
     await reload(db);
     const kept = [], base = [];
     let differ = 0;
     for (let i = 0; i < 20; i++) {
       await s.data.insertObservation(db, s.logger,
         { ts: now() + i, terminalId: terminals[i % terminals.length], commodityId: 1 + (i % 5), side: 'sell', price: 100 + i, scu: 10 });
       let t0 = performance.now();
       const a = await reload(db);
       kept.push(performance.now() - t0);
       t0 = performance.now();
       const b = await reload(fresh);
       base.push(performance.now() - t0);
       if (marketDump(a) !== marketDump(b)) differ += 1;
     }
     // Where a reload after a note goes: the four reads of the notes, the rest of it.
     const parts = { notes: [], stats: [], index: [], distances: [], meta: [] };
     const time = async (name, fn) => { const t0 = performance.now(); const v = await fn(); parts[name].push(performance.now() - t0); return v; };
     for (let i = 0; i < 20; i++) {
       await time('notes', async () => {
         await s.data.latestObservations(db); await s.data.latestStockNotes(db); await s.data.previousPrices(db);
       });
       await time('stats', () => s.data.stockSamples(db));
       await time('index', () => s.io.loadPriceIndex(db));
       await time('distances', () => s.service.loadDistances(db));
       await time('meta', () => s.service.getMeta(db, 'prices_synced_at'));
     }
     return { kept, base, differ, parts };`,
  );
  {
    const k = median(reload.kept);
    const b = median(reload.base);
    console.log(
      `market reload after one price note (${reload.kept.length} notes): kept reads ${ms(k)}, fresh reads ${ms(b)}, ` +
        `ratio fresh/kept ${(b / k).toFixed(1)}x; goal < 10 ms ${k < 10 ? 'met' : 'NOT met'}; answers differ in ${reload.differ}`,
    );
    const p = reload.parts;
    console.log(
      `  its parts: three note reads ${ms(median(p.notes))}, the stock samples ${ms(median(p.stats))}; ` +
        `with nothing written: the price index ${ms(median(p.index))}, the distances ${ms(median(p.distances))}, the sync time ${ms(median(p.meta))}`,
    );
  }
});
