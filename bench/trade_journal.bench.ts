// What a trade, a mark and a price note cost the application store, and whether
// that grows with the journal: the real store over a real SQLite file behind the
// program's tracked handle, with a journal of 5,000 finished runs (20,000
// events) against an empty one, measured in the same run. Prints the statements
// and the rows read per price note and per mark, and the median time of a trade
// (a buy into the going run, the strip, the market and the statistics brought
// up to date) with their ratio. Nothing is asserted: the figures are printed.
//
// Run from front/:  npx vitest run --root ../bench --config ../bench/store.vitest.config.mjs trade_journal
import { performance } from 'node:perf_hooks';
import { test } from 'vitest';
import { trackedDatabase, type DbHandle } from '../front/src/data';
import { migratedDb } from '../front/src/data/testing/migrated_db';
import type { SqliteHandle } from '../front/src/data/testing/sqlite_handle';
import { recordingLogger } from '../front/src/log/testing/recording_logger';
import { fakeUex } from '../front/src/service/testing/fake_uex';
import { AppStore } from '../front/src/store/app_store.svelte';
import { catalogueScript, fakeFiles, fakeWindow, settle } from '../front/src/store/testing/store_fixture';

const RUNS = 5000;
const ROUNDS = 40;
const NOW = 1_800_000_000;

interface Counts {
  statements: number;
  rows: number;
}

interface Rig {
  store: AppStore;
  counts: Counts;
  file: SqliteHandle;
  clock: { now: number };
}

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

function finishedRuns(file: SqliteHandle, runs: number): void {
  const insertRun = file.raw.prepare(
    "INSERT INTO run (vehicle_id, scu_capacity, started_at, ended_at, status) VALUES (NULL, 96, ?, ?, 'done')",
  );
  const insertEvent = file.raw.prepare(
    'INSERT INTO run_event (run_id, ts, type, terminal_id, commodity_id, scu, price) VALUES (?, ?, ?, ?, ?, ?, ?)',
  );
  file.raw.transaction(() => {
    for (let i = 0; i < runs; i++) {
      const start = NOW - (runs - i) * 3600;
      const id = Number(insertRun.run(start, start + 1800).lastInsertRowid);
      const from = 1 + (i % 3);
      const to = 1 + ((i + 1) % 3);
      insertEvent.run(id, start, 'buy', from, 10, 20, 100 + (i % 50));
      insertEvent.run(id, start + 60, 'depart', null, null, null, null);
      insertEvent.run(id, start + 1500, 'arrive', null, null, null, null);
      insertEvent.run(id, start + 1800, 'sell', to, 10, 20, 180 + (i % 70));
    }
  })();
}

async function rig(runs: number): Promise<Rig> {
  const file = await migratedDb();
  finishedRuns(file, runs);
  const counts: Counts = { statements: 0, rows: 0 };
  // Counted below the tracking, where the shell would see the statements.
  const counted: DbHandle = {
    async select(sql, params) {
      counts.statements += 1;
      const rows = await file.select(sql, params);
      counts.rows += rows.length;
      return rows as never;
    },
    execute(sql, params) {
      counts.statements += 1;
      return file.execute(sql, params);
    },
  };
  const clock = { now: NOW };
  const store = new AppStore({ files: fakeFiles(), window: fakeWindow() });
  store.log = recordingLogger();
  store.attach({ db: trackedDatabase(counted, `sqlite:bench-${runs}-${Math.random()}`), uex: fakeUex(catalogueScript()), now: () => clock.now });
  if ((await store.syncReferenceNow()) !== null) throw new Error('the catalogue did not load');
  await store.loadFromDb();
  if ((await store.updateSetting('scuCapacity', 1_000_000)) !== null) throw new Error('the hold was not set');
  if ((await store.buy({ terminalId: 1, commodityId: 10, scu: 1, price: 100, knownScu: null })) !== null) throw new Error('no run');
  await settle();
  return { store, counts, file, clock };
}

/** Statements and rows of one step, with every reaction it starts let run to its end. */
async function counted(r: Rig, step: () => Promise<unknown>): Promise<Counts> {
  await settle();
  const before = { ...r.counts };
  await step();
  await settle();
  return { statements: r.counts.statements - before.statements, rows: r.counts.rows - before.rows };
}

async function tradeMs(r: Rig): Promise<number> {
  const samples: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    r.clock.now += 30;
    await settle();
    const t0 = performance.now();
    const answer = await r.store.buy({ terminalId: 1, commodityId: 10, scu: 1, price: 100 + (i % 5), knownScu: null });
    await settle();
    samples.push(performance.now() - t0);
    if (answer !== null) throw new Error(answer);
  }
  return median(samples);
}

test('a trade, a mark and a price note against the length of the journal', async () => {
  const empty = await rig(0);
  const long = await rig(RUNS);
  try {
    const lines: string[] = [];
    for (const [name, r] of [
      ['empty journal', empty],
      [`${RUNS} finished runs`, long],
    ] as const) {
      r.clock.now += 60;
      const note = await counted(r, () => r.store.recordPrice({ terminalId: 2, commodityId: 11, side: 'sell', price: 50, scu: null }));
      r.clock.now += 60;
      const depart = await counted(r, () => r.store.mark('depart'));
      r.clock.now += 60;
      const arrive = await counted(r, () => r.store.mark('arrive'));
      lines.push(
        `${name}: price note ${note.statements} statements, ${note.rows} rows; ` +
          `depart ${depart.statements} statements, ${depart.rows} rows; arrive ${arrive.statements} statements, ${arrive.rows} rows`,
      );
    }
    // Warm both once, then measure them in turn.
    await tradeMs(empty);
    await tradeMs(long);
    const base = await tradeMs(empty);
    const withHistory = await tradeMs(long);
    lines.push(
      `a trade (buy into the going run): empty journal ${base.toFixed(2)} ms, ${RUNS} finished runs ${withHistory.toFixed(2)} ms, ratio ${(withHistory / base).toFixed(2)}`,
    );
    console.log(lines.join('\n'));
  } finally {
    empty.file.close();
    long.file.close();
  }
});
