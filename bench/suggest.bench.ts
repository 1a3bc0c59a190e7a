// Route suggestions over the whole recorded catalogue of the price service.
//
// Run from front/:  npx vitest run --root ../bench --config ../bench/suggest.vitest.config.mjs
//
// A real SQLite file is filled with every recorded terminal, commodity, price and
// distance, plus own notes on a tenth of the price cells; then `suggestFrom` and
// `suggestTo` run from every terminal that has prices, with cached distances (no
// network). The baseline, measured in the same run, does the same reads and then
// evaluates every (terminal, commodity, terminal) of the catalogue in plain nested
// loops, without the market index's per-terminal and per-commodity sets. The goal
// is one lookup in under 10 ms. Nothing is asserted: the figures are printed.
// These figures do not cross the bridge: the handle is better-sqlite3 in this
// process, and it keeps no reads, so every lookup reads afresh. The same lookups
// in the real program, through the bridge and with kept reads, are measured by
// bench/lookup.bench.mjs.
// The last lines split a whole lookup into the time spent inside the test handle
// and the rest, and replay the lookup's statements with every value handed over
// as a bare array: the least that reading the same rows afresh can cost.
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { test } from 'vitest';
import { defaultSettings } from '../front/src/data/settings';
import { latestObservations, latestStockNotes, previousPrices } from '../front/src/data/market_sql';
import { migratedDb } from '../front/src/data/testing/migrated_db';
import { recordingLogger } from '../front/src/log/testing/recording_logger';
import { resolveCell, type MarketIndex } from '../front/src/model/market';
import { evaluateOption, newTrace, optionOrder, optionsFrom, optionsTo, type EvaluationContext, type RouteOption } from '../front/src/model/routes';
import { evaluationContext, type SuggestDeps } from '../front/src/model/suggest';
import { loadPriceIndex, loadStockStats } from '../front/src/model/io/price_index';
import { suggestFrom, suggestTo } from '../front/src/model/io/suggest';
import { readCommodity, readServicePrice, readTerminal } from '../front/src/service/coerce';
import { loadDistances, loadLivePrices, loadReference, writeDistances, writePrices, writeReference } from '../front/src/service/reference_cache';
import { fakeUex } from '../front/src/service/testing/fake_uex';
import type { ServicePrice } from '../front/src/service/types';
import type { DbHandle, SqlValue } from '../front/src/data/db_types';

const DATA = new URL('../../shared/data/uex/', import.meta.url);
const NOW = 1_786_000_000;
const HOLD = 500;

function json(name: string): any {
  const parsed = JSON.parse(readFileSync(new URL(name, DATA), 'utf8'));
  return Array.isArray(parsed) ? parsed : parsed.data;
}

function compact<T>(list: Array<T | null>): T[] {
  return list.filter((x): x is T => x !== null);
}

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

/** Small deterministic generator, so every run notes the same cells. */
function lcg(seed: number): () => number {
  let x = seed;
  return () => (x = (x * 1103515245 + 12345) % 2147483648) / 2147483648;
}

async function fill() {
  // A bare SQLite handle, not the page's tracked one: every read is fresh.
  const store = await migratedDb();
  const db = store;
  const terminals = compact(json('full/terminals_stanton.json').map(readTerminal));
  const commodities = compact(json('full/commodities.json').map(readCommodity));
  const byCell = new Map<string, ServicePrice>();
  for (const file of ['full/commodities_prices_all.json', 'full/commodities_prices_laranite.json', 'full/commodities_prices_quantainium.json']) {
    for (const p of compact(json(file).map(readServicePrice))) byCell.set(`${p.terminalId}:${p.commodityId}`, p);
  }
  const prices = [...byCell.values()].map((p) => ({ ...p, dateModified: NOW - 3600 }));
  await writeReference(db, { terminals, commodities });
  const priceTerminals = [...new Set(prices.map((p) => p.terminalId))].sort((a, b) => a - b);
  await writePrices(db, priceTerminals, prices, NOW);
  const pairs = json('terminal_pair_distances.json') as Record<string, number>;
  await writeDistances(
    db,
    Object.entries(pairs).map(([k, gm]) => {
      const [a, b] = k.split('_').map(Number);
      return { a, b, gm };
    }),
  );
  // Own notes on a tenth of the cells: a fresh note, often with stock and an older one before it.
  const rnd = lcg(7);
  const insert = db.raw.prepare('INSERT INTO observation (ts, terminal_id, commodity_id, side, price, scu) VALUES (?, ?, ?, ?, ?, ?)');
  let noted = 0;
  prices.forEach((p, i) => {
    if (i % 10 !== 0) return;
    const side = p.buy.last > 0 ? 'buy' : 'sell';
    const base = side === 'buy' ? p.buy.last : p.sell.last;
    if (!(base > 0)) return;
    const ts = NOW - Math.floor(rnd() * 4 * 3600);
    insert.run(ts - 900, p.terminalId, p.commodityId, side, base * (0.9 + rnd() * 0.2), Math.floor(rnd() * 2000));
    insert.run(ts, p.terminalId, p.commodityId, side, base * (0.9 + rnd() * 0.2), rnd() < 0.7 ? Math.floor(rnd() * 3000) : null);
    noted += 1;
  });
  const reference = await loadReference(db);
  const deps: SuggestDeps = {
    db,
    uex: fakeUex({}),
    log: recordingLogger(),
    now: () => NOW,
    reference,
    settings: { ...defaultSettings, scuCapacity: HOLD, topN: 5 },
    ownMedian: new Map(),
  };
  return { store, deps, priceTerminals, counts: { terminals: terminals.length, commodities: commodities.length, prices: prices.length, noted, distances: Object.keys(pairs).length } };
}

/**
 * The test handle with a meter: how long the lookup waited inside `select`, and
 * which statements it ran, so they can be replayed without the handle.
 */
function meteredHandle(inner: DbHandle) {
  const statements: Array<{ sql: string; params: SqlValue[] | undefined }> = [];
  let insideMs = 0;
  const db: DbHandle = {
    async select(sql, params) {
      statements.push({ sql, params });
      const t0 = performance.now();
      try {
        return await inner.select(sql, params);
      } finally {
        insideMs += performance.now() - t0;
      }
    },
    execute: (sql, params) => inner.execute(sql, params),
  };
  return {
    db,
    /** Time inside the handle and the statements since the last call. */
    take() {
      const taken = { insideMs, statements: statements.splice(0) };
      insideMs = 0;
      return taken;
    },
  };
}

/** Every (origin, commodity, destination) of the catalogue, looked up cell by cell. */
function nestedFrom(index: MarketIndex, ctx: EvaluationContext, originId: number, commodityIds: number[], terminalIds: number[]) {
  const trace = newTrace();
  const kept: RouteOption[] = [];
  for (const c of commodityIds) {
    const buy = resolveCell(index, originId, c, 'buy', ctx);
    for (const d of terminalIds) {
      if (d === originId) continue;
      const sell = resolveCell(index, d, c, 'sell', ctx);
      if (!buy || !(buy.price > 0) || !sell) continue;
      const o = evaluateOption(trace, ctx, originId, c, originId, buy, d, sell);
      if (o) kept.push(o);
    }
  }
  return kept.sort(optionOrder(ctx.settings.sort)).slice(0, ctx.settings.topN);
}

function nestedTo(index: MarketIndex, ctx: EvaluationContext, destId: number, commodityIds: number[], terminalIds: number[]) {
  const trace = newTrace();
  const kept: RouteOption[] = [];
  for (const c of commodityIds) {
    const sell = resolveCell(index, destId, c, 'sell', ctx);
    for (const o of terminalIds) {
      if (o === destId) continue;
      const buy = resolveCell(index, o, c, 'buy', ctx);
      if (!sell || !buy || !(buy.price > 0)) continue;
      const opt = evaluateOption(trace, ctx, null, c, o, buy, destId, sell);
      if (opt) kept.push(opt);
    }
  }
  return kept.sort(optionOrder(ctx.settings.sort)).slice(0, ctx.settings.topN);
}

test('suggestions over the full catalogue', async () => {
  const { store, deps, priceTerminals, counts } = await fill();
  const commodityIds = [...deps.reference.commodities.keys()];
  const terminalIds = [...deps.reference.terminals.keys()];
  const rows: string[] = [];
  const ms = (v: number) => `${v.toFixed(3)} ms`;
  const ratio = (base: number, ours: number) => `${(base / ours).toFixed(1)}x`;

  for (const kind of ['from', 'to'] as const) {
    const lookup = kind === 'from' ? suggestFrom : suggestTo;
    const nested = kind === 'from' ? nestedFrom : nestedTo;
    const evaluate = (index: MarketIndex, ctx: EvaluationContext, t: number) =>
      kind === 'from' ? optionsFrom(index, [t], t, ctx) : optionsTo(index, t, ctx);
    // Warm both paths once, so the first samples do not pay for compilation.
    await lookup(deps, priceTerminals[0], HOLD, null, { distances: 'cached' });
    const full: number[] = [];
    const fullBase: number[] = [];
    const evalOurs: number[] = [];
    const evalBase: number[] = [];
    const perOption: number[] = [];
    let same = 0;
    for (const t of priceTerminals) {
      let t0 = performance.now();
      const answer = await lookup(deps, t, HOLD, null, { distances: 'cached' });
      full.push(performance.now() - t0);

      // The baseline pays the same reads, then walks the whole catalogue.
      t0 = performance.now();
      const index = await loadPriceIndex(deps.db);
      const distances = await loadDistances(deps.db);
      const ctx = evaluationContext(deps, NOW, HOLD, distances, deps.settings.topN);
      const t1 = performance.now();
      const plain = nested(index, ctx, t, commodityIds, terminalIds);
      const t2 = performance.now();
      fullBase.push(t2 - t0);
      evalBase.push(t2 - t1);

      t0 = performance.now();
      const { trace } = evaluate(index, ctx, t);
      const e = performance.now() - t0;
      evalOurs.push(e);
      if (trace.considered > 0) perOption.push((e * 1000) / trace.considered);
      const ids = (list: RouteOption[]) => JSON.stringify(list.map((o) => [o.originId, o.destId, o.commodityId]));
      if (ids(plain) === ids(answer.options)) same += 1;
    }
    const m = median(full);
    rows.push(
      `${kind}: ${full.length} lookups, same answer as the baseline in ${same}\n` +
        `  whole lookup (reads + evaluation + dump): median ${ms(m)}; baseline ${ms(median(fullBase))}; baseline/ours ${ratio(median(fullBase), m)}; goal < 10 ms ${m < 10 ? 'met' : 'NOT met'}\n` +
        `  evaluation on the loaded index: median ${ms(median(evalOurs))}, ${median(perOption).toFixed(3)} µs per evaluated option; ` +
        `baseline ${ms(median(evalBase))}; baseline/ours ${ratio(median(evalBase), median(evalOurs))}`,
    );
  }

  // Where a whole lookup spends its time: the fresh reads it makes every time.
  const reads: Array<[string, () => Promise<unknown>]> = [
    ['live service prices', () => loadLivePrices(deps.db)],
    ['own-note reads (four)', async () => {
      await latestObservations(deps.db);
      await loadStockStats(deps.db);
      await latestStockNotes(deps.db);
      await previousPrices(deps.db);
    }],
    ['distances', () => loadDistances(deps.db)],
  ];
  const parts: string[] = [];
  for (const [name, read] of reads) {
    const samples: number[] = [];
    for (let i = 0; i < 20; i++) {
      const t0 = performance.now();
      await read();
      samples.push(performance.now() - t0);
    }
    parts.push(`${name} ${ms(median(samples))}`);
  }
  rows.push(`reads per lookup: ${parts.join(', ')}`);

  // How much of a whole lookup is the test handle and how much is ours, and the
  // least the same fresh reads can cost: every value of the same statements handed
  // to JS as bare arrays from statements prepared once, with no row objects at all.
  const meter = meteredHandle(deps.db);
  const metered: SuggestDeps = { ...deps, db: meter.db };
  const whole: number[] = [];
  const inside: number[] = [];
  let statements: Array<{ sql: string; params: SqlValue[] | undefined }> = [];
  for (const kind of ['from', 'to'] as const) {
    const lookup = kind === 'from' ? suggestFrom : suggestTo;
    for (const t of priceTerminals) {
      meter.take();
      const t0 = performance.now();
      await lookup(metered, t, HOLD, null, { distances: 'cached' });
      whole.push(performance.now() - t0);
      const taken = meter.take();
      inside.push(taken.insideMs);
      statements = taken.statements;
    }
  }
  const raw = store.raw;
  const bare = statements.map(({ sql, params }) => ({ stmt: raw.prepare(sql).raw(true), params: params ?? [] }));
  const floor: number[] = [];
  for (let i = 0; i < 40; i++) {
    const t0 = performance.now();
    for (const { stmt, params } of bare) stmt.all(...params);
    floor.push(performance.now() - t0);
  }
  const w = median(whole);
  const h = median(inside);
  const f = median(floor);
  rows.push(
    `where a whole lookup goes (${whole.length} lookups, ${statements.length} statements each): median ${ms(w)}, ` +
      `inside the test handle's select ${ms(h)}, the rest (row mapping, index, evaluation, dump) ${ms(median(whole.map((x, i) => x - inside[i])))}\n` +
      `  the same statements' values as bare arrays, prepared once, no row objects: ${ms(f)}; ` +
      `fresh reads alone ${f < 10 ? 'leave room for' : 'already exceed'} the 10 ms goal`,
  );
  console.log(
    [`in Node over better-sqlite3, fresh reads; these figures do not cross the bridge (bench/lookup.bench.mjs measures the real program)`,
     `catalogue: ${counts.terminals} terminals, ${counts.commodities} commodities, ${counts.prices} price rows, ${counts.noted} cells with own notes, ${counts.distances} distances`, ...rows].join('\n'),
  );
  store.close();
});
