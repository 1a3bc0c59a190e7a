// What the page's bridge costs on the widest write it makes: 30,000 uex_price
// rows (28 columns) through the page's own upsertRows, the real bridge and the
// SQL plugin of the running program, timed in the page; against the same rows
// and the same statements (as many rows each as the page's upsertRows puts in
// one, 1,170 at SQLite's parameter limit) written straight through the SQLite C API
// (bench/bridge_baseline_bench.cpp) in the same run. Prints rows per second for
// both and the ratio of their times; the goal is a ratio of 1.2 or less.
//
// Run by hand, from the repository root:
//   ninja -C build holvane-automation bridge_baseline_bench
//   node bench/bridge_upsert.bench.mjs [rounds]          (default 5 rounds)
// with HOLVANE_BUILD_DIR=<build folder> when the build is not in build/.
//
// Rounds alternate between the page and the baseline, each starting from an
// emptied table, and the medians are compared. Both files are checked to hold
// the same rows at the end, so the two sides did the same work. A last section
// splits the page's time per statement into the bare round trip, the carrying
// of one statement's values and the wait between one answer and the next call.
import { execFileSync } from 'node:child_process';
import { writeFileSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { startApp, buildDir, root } from '../e2e/lib/app.mjs';

const ROWS = 30000;
const rounds = Number(process.argv[2] ?? 5);
if (!Number.isInteger(rounds) || rounds < 1) {
  console.error(`rounds must be a whole number above 0, got ${process.argv[2]}`);
  process.exit(2);
}

const COLUMNS = [
  'terminal_id', 'commodity_id', 'buy_last', 'buy_min_week', 'buy_max_week', 'buy_avg_week',
  'buy_min_month', 'buy_max_month', 'buy_avg_month', 'buy_min', 'buy_max', 'buy_avg',
  'sell_last', 'sell_min_week', 'sell_max_week', 'sell_avg_week', 'sell_min_month', 'sell_max_month',
  'sell_avg_month', 'sell_min', 'sell_max', 'sell_avg', 'scu_buy', 'scu_sell',
  'scu_buy_max', 'scu_sell_max', 'date_modified', 'synced_at',
];
const KEY = ['terminal_id', 'commodity_id'];

// Runs in node for the baseline's file and, by its source, in the page: both
// sides write the very same rows. Prices keep a fraction so that every value is
// a real on both sides, as the service's figures are.
function priceRows(count) {
  const rows = [];
  for (let i = 0; i < count; i++) {
    const row = [1 + Math.floor(i / 200), 1 + (i % 200)];
    for (let c = 2; c < 26; c++) row.push(1000 + ((i * 37 + c * 11) % 5000) + 0.25);
    row.push(1766000000 + i, 1766300000);
    rows.push(row);
  }
  return rows;
}

const baselineBinary = path.join(buildDir, 'bench', 'bridge_baseline_bench');
for (const file of [baselineBinary, path.join(buildDir, 'holvane-automation')]) {
  if (!existsSync(file)) {
    console.error(`missing ${file}; build holvane-automation and bridge_baseline_bench first`);
    process.exit(2);
  }
}

const inPage = (body) => `const [args, done] = arguments; const s = globalThis[Symbol.for('holvane.automation')];
  (async () => { ${body} })().then((v) => done({ ok: v }), (e) => done({ err: String((e && e.message) || e) }));`;

async function page(app, body, args = {}) {
  const r = await app.session.executeAsync(inPage(body), [args]);
  if ('err' in r) throw new Error(`in the page: ${r.err}`);
  return r.ok;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const app = await startApp();
try {
  await app.session.setTimeouts({ script: 600000 });
  const version = await page(app, `const db = await s.data.openDatabase(s.logger); return s.data.migrate(db, s.logger);`);
  if (version !== 2) throw new Error(`the page migrated to version ${version}`);

  const rowsFile = path.join(app.profile, 'bench-rows.json');
  writeFileSync(rowsFile, JSON.stringify(priceRows(ROWS)));
  const baselineDb = path.join(app.profile, 'baseline.db');
  const pageDb = path.join(app.env.XDG_CONFIG_HOME, 'com.holvane.app', 'holvane.db');

  const chunkRows = await page(app, `return s.data.upsertChunkRows(args.columns);`, { columns: COLUMNS.length });
  const statements = Math.ceil(ROWS / chunkRows);
  const pageSecs = [];
  const baseSecs = [];
  for (let round = 0; round < rounds; round++) {
    const ms = await page(
      app,
      `${priceRows.toString()}
       const db = await s.data.openDatabase(s.logger);
       await db.execute('DELETE FROM uex_price');
       await db.select('PRAGMA wal_checkpoint(TRUNCATE)');
       const rows = priceRows(args.count);
       const start = performance.now();
       await s.data.upsertRows(db, 'uex_price', args.columns, args.key, rows);
       const ms = performance.now() - start;
       const [{ n }] = await db.select('SELECT count(*) AS n FROM uex_price');
       if (n !== args.count) throw new Error('uex_price holds ' + n + ' rows');
       return ms;`,
      { count: ROWS, columns: COLUMNS, key: KEY },
    );
    pageSecs.push(ms / 1000);
    const out = JSON.parse(execFileSync(baselineBinary, [rowsFile, baselineDb, String(chunkRows)], { encoding: 'utf8' }));
    if (out.rows !== ROWS || out.statements !== statements) throw new Error(`baseline: ${JSON.stringify(out)}`);
    baseSecs.push(out.seconds);
  }

  // Where the page's time goes, per statement, measured on the same rows: a call
  // that carries nothing (the bridge and the plugin's queue), a call that
  // carries one statement's values to a statement that writes nothing (adds
  // the JSON text, its parsing and the binding), and the same 300 upserts sent
  // without waiting for each answer (the plugin keeps their order), which shows
  // how much of the cost is the wait between one answer and the next call.
  const parts = await page(
    app,
    `${priceRows.toString()}
     const db = await s.data.openDatabase(s.logger);
     const rows = priceRows(args.count);
     const chunks = s.data.chunks(rows, args.chunkRows);
     const perCall = async (fn) => {
       const start = performance.now();
       for (const chunk of chunks) await fn(chunk);
       return (performance.now() - start) / chunks.length;
     };
     const group = '(' + args.columns.map(() => '?').join(', ') + ')';
     const empty = await perCall(() => db.select('SELECT 1'));
     const carried = await perCall((chunk) =>
       db.select('SELECT count(*) AS n FROM (VALUES ' + chunk.map(() => group).join(', ') + ')', chunk.flat()));
     await db.execute('DELETE FROM uex_price');
     await db.select('PRAGMA wal_checkpoint(TRUNCATE)');
     const updates = args.columns.filter((c) => !args.key.includes(c)).map((c) => c + ' = excluded.' + c).join(', ');
     const head = 'INSERT INTO uex_price (' + args.columns.join(', ') + ') VALUES ';
     const tail = ' ON CONFLICT(' + args.key.join(', ') + ') DO UPDATE SET ' + updates;
     const start = performance.now();
     await Promise.all(chunks.map((chunk) => db.execute(head + chunk.map(() => group).join(', ') + tail, chunk.flat())));
     const pipelined = (performance.now() - start) / chunks.length;
     return { empty, carried, pipelined };`,
    { count: ROWS, columns: COLUMNS, key: KEY, chunkRows },
  );

  // The page's connection stays open; a reader beside it sees the committed rows.
  const Database = createRequire(path.join(root, 'front', 'package.json'))('better-sqlite3');
  const dump = (file) => {
    const db = new Database(file, { readonly: true, fileMustExist: true });
    try {
      return JSON.stringify(db.prepare(`SELECT ${COLUMNS.join(', ')} FROM uex_price ORDER BY terminal_id, commodity_id`).raw().all());
    } finally {
      db.close();
    }
  };
  if (dump(pageDb) !== dump(baselineDb)) throw new Error('the page and the baseline wrote different rows');

  const p = median(pageSecs);
  const b = median(baseSecs);
  const fmt = (secs) => `${Math.round(ROWS / secs).toLocaleString('en-US').padStart(9)} rows/s (${secs.toFixed(3)} s)`;
  console.log(`bridge_upsert: ${ROWS} uex_price rows in ${statements} statements of up to ${chunkRows} rows, median of ${rounds} rounds`);
  console.log(`  page upsertRows through the bridge and the SQL plugin: ${fmt(p)}`);
  console.log(`  baseline, the same statements through the SQLite C API: ${fmt(b)}`);
  console.log(`  rounds (s): page ${pageSecs.map((x) => x.toFixed(3)).join(' ')}; baseline ${baseSecs.map((x) => x.toFixed(3)).join(' ')}`);
  console.log(`  ratio page/baseline time: ${(p / b).toFixed(2)} (goal: 1.2 or less)`);
  const ms = (x) => `${x.toFixed(3).padStart(7)} ms`;
  console.log('  per statement:');
  console.log(`    a call carrying nothing (SELECT 1):                    ${ms(parts.empty)}`);
  console.log(`    a call carrying one statement's values, writing nothing: ${ms(parts.carried)}`);
  console.log(`    the upsert through the page, each answer awaited:      ${ms((p * 1000) / statements)}`);
  console.log(`    the upsert through the page, sent without waiting:     ${ms(parts.pipelined)} (ratio ${((parts.pipelined * statements) / 1000 / b).toFixed(2)})`);
  console.log(`    the upsert through the C API:                          ${ms((b * 1000) / statements)}`);
} finally {
  await app.stop();
}
