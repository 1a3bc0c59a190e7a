// What the page's bridge costs on the widest write it makes: 30,000 uex_price
// rows (28 columns) through the page's own upsertRows, the real bridge and the
// SQL plugin of the running program, timed in the page; against the same rows
// and the same 100-row statements written straight through the SQLite C API
// (bench/bridge_baseline_bench.cpp) in the same run. Prints rows per second for
// both and the ratio of their times; the goal is a ratio below 2.
//
// Run by hand, from the repository root:
//   ninja -C build holvane-automation bridge_baseline_bench
//   node bench/bridge_upsert.bench.mjs [rounds]          (default 5 rounds)
// with HOLVANE_BUILD_DIR=<build folder> when the build is not in build/.
//
// Rounds alternate between the page and the baseline, each starting from an
// emptied table, and the medians are compared. Both files are checked to hold
// the same rows at the end, so the two sides did the same work.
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
    const out = JSON.parse(execFileSync(baselineBinary, [rowsFile, baselineDb], { encoding: 'utf8' }));
    if (out.rows !== ROWS || out.statements !== Math.ceil(ROWS / 100)) throw new Error(`baseline: ${JSON.stringify(out)}`);
    baseSecs.push(out.seconds);
  }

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
  console.log(`bridge_upsert: ${ROWS} uex_price rows in ${ROWS / 100} statements of 100 rows, median of ${rounds} rounds`);
  console.log(`  page upsertRows through the bridge and the SQL plugin: ${fmt(p)}`);
  console.log(`  baseline, the same statements through the SQLite C API: ${fmt(b)}`);
  console.log(`  rounds (s): page ${pageSecs.map((x) => x.toFixed(3)).join(' ')}; baseline ${baseSecs.map((x) => x.toFixed(3)).join(' ')}`);
  console.log(`  ratio page/baseline time: ${(p / b).toFixed(2)} (goal: below 2)`);
} finally {
  await app.stop();
}
