// What the player reads on every clock tick and every keystroke: the statistics
// store with a long journal, and the terminal search over the recorded catalogue.
//
// Run from front/:  npx vitest run --root ../bench --config ../bench/suggest.vitest.config.mjs stats
//
// Statistics: a real SQLite journal of 3,000 finished runs and one going run. The
// store builds the rows of finished runs once per load and rebuilds only the going
// run's row as the clock ticks; the baseline, measured in the same run, rebuilds
// every history row on every tick. Search: every recorded Stanton terminal, a few
// typical queries; the baseline ranks the same matches but compares names with
// `localeCompare(…, 'en')`, which sets a collator up for every comparison.
// Nothing is asserted: the figures are printed.
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { test } from 'vitest';
import { historyRows } from '../front/src/model/stats';
import { createStatsStore } from '../front/src/model/stats_store';
import { searchWithSystemFallback, terminalSearchItems, type SearchItem } from '../front/src/model/search';
import { openTradeDb, recordingLogger } from '../front/src/model/testing/trade_db';
import { loadActiveRun, loadAllRuns } from '../front/src/data/journal_sql';
import { readTerminal } from '../front/src/service/coerce';
import type { Reference, Terminal } from '../front/src/service/types';

const DATA = new URL('../../shared/data/uex/', import.meta.url);
const NOW = 1_786_000_000;
const RUNS = 3000;

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

function time(times: number, step: (i: number) => unknown): number {
  const samples: number[] = [];
  for (let i = 0; i < times; i++) {
    const t0 = performance.now();
    step(i);
    samples.push(performance.now() - t0);
  }
  return median(samples);
}

const ms = (v: number) => `${v.toFixed(3)} ms`;

function catalogue(): Reference {
  const rows = JSON.parse(readFileSync(new URL('full/terminals_stanton.json', DATA), 'utf8'));
  const terminals = (rows as unknown[]).map((r) => readTerminal(r as never)).filter((t): t is Terminal => t !== null);
  return {
    starSystems: [{ id: 68, name: 'Stanton', code: 'ST', isAvailableLive: true }],
    terminals: new Map(terminals.map((t) => [t.id, t])),
    commodities: new Map(),
    vehicles: [],
  };
}

function naiveLevel(item: SearchItem, q: string): number | null {
  const code = item.code.toLowerCase();
  if (code.startsWith(q)) return 0;
  const texts = [item.name, ...(item.aliases ?? [])].map((t) => t.toLowerCase());
  const wordStart = (t: string) => t.split(/[^\p{L}\p{N}]+/u).some((w) => w.startsWith(q));
  if (texts.some(wordStart)) return 1;
  return code.includes(q) || texts.some((t) => t.includes(q)) ? 2 : null;
}

function naiveRank(items: readonly SearchItem[], text: string, limit: number): SearchItem[] {
  const q = text.trim().toLowerCase();
  return items
    .map((item) => ({ item, level: naiveLevel(item, q) }))
    .filter((f) => f.level !== null)
    .sort((a, b) => a.level! - b.level! || a.item.name.localeCompare(b.item.name, 'en') || a.item.id - b.item.id)
    .slice(0, limit)
    .map((f) => f.item);
}

/**
 * The same answer made the plain way: lower-casing every item per query, copying
 * the items to add their system as an alias, and a collator set up per comparison.
 */
function baselineSearch(items: readonly SearchItem[], text: string, limit = 8): SearchItem[] {
  const direct = naiveRank(items, text, limit);
  if (direct.length >= limit) return direct;
  const widened = items.filter((i) => i.system).map((i) => ({ ...i, aliases: [...(i.aliases ?? []), i.system!] }));
  const seen = new Set(direct.map((i) => i.id));
  return [...direct, ...naiveRank(widened, text, widened.length).filter((i) => !seen.has(i.id))].slice(0, limit);
}

test('statistics and search', async () => {
  const store = await openTradeDb();
  const db = store.db;
  const reference = catalogue();
  const ids = [...reference.terminals.keys()];
  const raw = db.raw;
  const run = raw.prepare('INSERT INTO run (vehicle_id, scu_capacity, started_at, ended_at, status) VALUES (NULL, 100, ?, ?, ?)');
  const event = raw.prepare('INSERT INTO run_event (run_id, ts, type, terminal_id, commodity_id, scu, price) VALUES (?, ?, ?, ?, ?, ?, ?)');
  raw.exec('BEGIN');
  for (let i = 0; i < RUNS; i++) {
    const start = NOW - (RUNS - i) * 5000;
    const from = ids[i % 40];
    const to = ids[(i * 7 + 3) % 40];
    const id = Number(run.run(start, start + 1800, 'done').lastInsertRowid);
    event.run(id, start, 'buy', from, 1 + (i % 5), 100, 1000);
    event.run(id, start + 300, 'depart', null, null, null, null);
    event.run(id, start + 1500, 'arrive', null, null, null, null);
    event.run(id, start + 1800, 'sell', to, 1 + (i % 5), 100, 1100 + (i % 300));
  }
  const going = Number(run.run(NOW - 600, null, 'active').lastInsertRowid);
  event.run(going, NOW - 600, 'buy', ids[0], 1, 50, 1000);
  raw.exec('COMMIT');

  let clock = NOW;
  const active = await loadActiveRun(db);
  const stats = createStatsStore({
    db: () => db,
    log: () => recordingLogger(),
    now: () => clock,
    reference: () => reference,
    activeRun: () => active,
    watchActiveRun: () => {},
  });
  const reloads: number[] = [];
  for (let i = 0; i < 10; i++) {
    const t0 = performance.now();
    await stats.reload();
    reloads.push(performance.now() - t0);
  }
  const tick = time(300, () => {
    clock += 1;
    return stats.historyList;
  });
  const all = await loadAllRuns(db);
  const tickBase = time(300, () => {
    clock += 1;
    return historyRows(all, reference, clock);
  });

  const items = terminalSearchItems(reference, null);
  const queries = ['a', 'ar', 'lor', 'port', 'stan', 'hur', 'tdd', 'xyz'];
  const search = time(400, (i) => searchWithSystemFallback(items, queries[i % queries.length]));
  const searchBase = time(400, (i) => baselineSearch(items, queries[i % queries.length]));
  const same = queries.every(
    (q) => JSON.stringify(searchWithSystemFallback(items, q).map((i) => i.id)) === JSON.stringify(baselineSearch(items, q).map((i) => i.id)),
  );

  console.log(
    [
      `journal: ${all.length} runs, ${all.reduce((n, r) => n + r.events.length, 0)} events`,
      `reload (two reads and every table): median ${ms(median(reloads))}`,
      `history list per clock tick: ${ms(tick)}; baseline (every row rebuilt) ${ms(tickBase)}; baseline/ours ${(tickBase / tick).toFixed(1)}`,
      `terminal search over ${items.length} terminals: ${ms(search)} per query; baseline ${ms(searchBase)}; baseline/ours ${(searchBase / search).toFixed(1)}; same answers: ${same}`,
    ].join('\n'),
  );
  store.dispose();
});
