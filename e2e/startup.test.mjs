// The page's own start in the real program, against the HTTPS stand-in: a fresh
// profile, a second start of the same profile, a database from a newer program,
// a first start while the price service refuses, healed and retried, and
// trades kept while other SQLite programs read the database.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { startApp, startRun, waitFor } from './lib/app.mjs';
import { startStandin } from './standin/server.mjs';

const REFERENCE_ENDPOINTS = ['star_systems', 'terminals', 'commodities', 'companies', 'vehicles', 'commodities_prices'];

function profileDirs() {
  const profile = mkdtempSync(path.join(tmpdir(), 'holvane-start-'));
  const config = path.join(profile, 'config', 'com.holvane.app');
  return { profile, config, dbFile: path.join(config, 'holvane.db'), backups: path.join(config, 'backups') };
}

const backupsIn = (dir) => (existsSync(dir) ? readdirSync(dir).filter((f) => f.endsWith('.db')) : []);
const sqlite = (file, sql) => {
  const r = spawnSync('sqlite3', [file, sql], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr);
  return r.stdout.trim();
};
const startLine = (log) => {
  const line = log.split('\n').find((l) => l.includes('[app] start {'));
  return line ? JSON.parse(line.slice(line.indexOf('{'))) : null;
};

test('a fresh profile starts ready with the catalogue; a second start merges the journal and keeps one backup', async () => {
  const standin = await startStandin();
  const dirs = profileDirs();
  try {
    const first = await startApp({ profile: dirs.profile, standin });
    let log;
    try {
      assert.equal(await first.phase(), 'ready');
      log = first.logText();
    } finally {
      await first.stop({ keepProfile: true });
    }
    assert.match(log, /\[app\] the database is new: no journal to merge, nothing to back up yet/);
    assert.ok(Number(sqlite(dirs.dbFile, 'SELECT count(*) FROM uex_terminal')) > 0, 'terminals cached');
    assert.ok(Number(sqlite(dirs.dbFile, 'SELECT count(*) FROM uex_commodity')) > 0, 'commodities cached');
    assert.deepEqual(backupsIn(dirs.backups), []);
    const start = startLine(log);
    assert.equal(start.version, '1.1.1');
    assert.equal(start.schema, 2);
    assert.equal(typeof start.windows, 'string');
    assert.notEqual(start.windows, 'unknown');
    assert.equal(start.screen.source, 'primary monitor');
    assert.ok(start.screen.width > 0 && start.screen.height > 0);

    const second = await startApp({ profile: dirs.profile, standin });
    try {
      assert.equal(await second.phase(), 'ready');
      const log2 = second.logText().slice(log.length);
      assert.match(log2, /\[db\] (journal merged into the database file|the database keeps no write-ahead journal, nothing to merge)/);
      assert.match(log2, /\[app\] database backup \{"created":"holvane-\d{8}-\d{6}\.db"\}/);
      assert.doesNotMatch(log2, /the database is new/);
    } finally {
      await second.stop({ keepProfile: true });
    }
    assert.equal(backupsIn(dirs.backups).length, 1);
  } finally {
    await standin.close();
    rmSync(dirs.profile, { recursive: true, force: true });
  }
});

test('a database from a newer program shows its message and is left as it was', async () => {
  const dirs = profileDirs();
  mkdirSync(dirs.config, { recursive: true });
  sqlite(dirs.dbFile, "CREATE TABLE future (x); INSERT INTO future VALUES ('kept'); PRAGMA user_version = 9;");
  // The shell's connection puts every database it opens into write-ahead mode,
  // which rewrites two bytes of the header; what the file holds is compared.
  const contents = () => `${sqlite(dirs.dbFile, 'PRAGMA user_version')}\n${sqlite(dirs.dbFile, '.dump')}`;
  const before = contents();
  const app = await startApp({ profile: dirs.profile });
  try {
    assert.equal(await app.phase(), 'failed');
    const error = await app.inPage('return s.store.bootError;');
    assert.match(error, /более новой версией программы \(схема 9/);
    assert.equal(await app.session.text(await app.session.find('.boot .message.error')), error);
    assert.equal(await app.invoke('plugin:window|is_visible'), true);
  } finally {
    await app.stop({ keepProfile: true });
  }
  try {
    assert.equal(contents(), before);
    assert.deepEqual(backupsIn(dirs.backups), []);
  } finally {
    rmSync(dirs.profile, { recursive: true, force: true });
  }
});

test('a refused first start fails with the service message; the retry succeeds once the service is back', async () => {
  const standin = await startStandin({
    faults: Object.fromEntries(REFERENCE_ENDPOINTS.map((e) => [e, { kind: 'status', status: 503 }])),
  });
  const dirs = profileDirs();
  const app = await startApp({ profile: dirs.profile, standin });
  try {
    assert.equal(await app.phase(), 'failed');
    const expected = await app.inPage("return s.model.uexErrorMessage(new s.service.UexError('http', 'x', 503));");
    assert.equal(await app.inPage('return s.store.bootError;'), expected);
    assert.match(app.logText(), /\[WARN\] \[app\] start failed \{"reason":/);
    assert.ok(standin.requests().length > 0);

    standin.clearFaults();
    // The player's own click on the boot screen's button.
    await app.session.click(await app.session.find('.boot .hv-btn--primary'));
    await waitFor('the retried start', async () => (await app.phase()) === 'ready', 60000);
    assert.ok(Number(await app.inPage('return s.store.reference.terminals.size;')) > 0);
    const log = app.logText();
    assert.match(log, /\[INFO\] \[ui\] retry start/);
    assert.equal(log.split('\n').filter((l) => l.includes('[app] start {')).length, 1, 'the services started once');
    assert.equal(log.split('\n').filter((l) => l.includes('[db] opening database')).length, 1, 'the database opened once');
    assert.deepEqual(backupsIn(dirs.backups), []);
  } finally {
    await app.stop();
    await standin.close();
    rmSync(dirs.profile, { recursive: true, force: true });
  }
});

test('a trade made after another SQLite program read the database reaches the file and outlives a restart', async () => {
  const standin = await startStandin();
  const dirs = profileDirs();
  const events = "SELECT count(*) FROM run_event WHERE type = 'buy'";
  try {
    const first = await startApp({ profile: dirs.profile, standin });
    await first.stop({ keepProfile: true });

    // This start makes a backup; a copy taken outside SQLite would leave the
    // program's connection without its locks, and the outside reader below
    // would take the journal away from under it.
    const second = await startApp({ profile: dirs.profile, standin });
    let shown;
    try {
      assert.match(second.logText(), /\[backup\] created holvane-\d{8}-\d{6}\.db/);
      assert.equal(sqlite(dirs.dbFile, events), '0');
      assert.equal(await startRun(second), null);
      shown = await second.inPage('return s.store.activeRun?.events.length ?? null;');
      // Still running: the trade is in the database another program sees.
      assert.equal(sqlite(dirs.dbFile, events), '1');
    } finally {
      await second.stop({ keepProfile: true });
    }
    assert.equal(shown, 1);

    const third = await startApp({ profile: dirs.profile, standin });
    try {
      assert.equal(await third.inPage('return s.store.activeRun?.events.length ?? null;'), 1);
    } finally {
      await third.stop({ keepProfile: true });
    }
    assert.equal(sqlite(dirs.dbFile, events), '1');
  } finally {
    await standin.close();
    rmSync(dirs.profile, { recursive: true, force: true });
  }
});

test('an emptied database keeps the backups that hold the journal and says where they are', async () => {
  const standin = await startStandin();
  const dirs = profileDirs();
  try {
    const first = await startApp({ profile: dirs.profile, standin });
    await first.stop({ keepProfile: true });
    sqlite(
      dirs.dbFile,
      "INSERT INTO run (vehicle_id, scu_capacity, started_at, ended_at, status) VALUES (NULL, 96, 1000, 2000, 'done');" +
        "INSERT INTO run_event (run_id, ts, type, terminal_id, commodity_id, scu, price) VALUES (last_insert_rowid(), 1500, 'buy', 1, 1, 4, 100);",
    );
    mkdirSync(dirs.backups, { recursive: true });
    const kept = [1, 2, 3, 4, 5].map((d) => `holvane-2020010${d}-000000.db`);
    // Through SQLite: the program may still hold the database, its journal unmerged.
    for (const name of kept) sqlite(dirs.dbFile, `VACUUM INTO '${path.join(dirs.backups, name)}'`);
    for (const f of ['', '-wal', '-shm']) rmSync(dirs.dbFile + f, { force: true });
    writeFileSync(dirs.dbFile, '');

    // The emptied file starts as a new database; the next start backs it up.
    for (const start of ['new', 'backed up']) {
      const app = await startApp({ profile: dirs.profile, standin });
      try {
        assert.equal(await app.phase(), 'ready', start);
        const notice = await waitFor('the notice of the kept backups', async () => {
          const text = await app.inPage('return s.store.notice?.text ?? null;');
          return text?.startsWith('Журнал пуст') ? text : null;
        });
        assert.match(notice, /^Журнал пуст, а в резервных копиях есть рейсы \(1\)\./, start);
        assert.ok(notice.includes(dirs.backups), start);
      } finally {
        await app.stop({ keepProfile: true });
      }
    }
    const left = backupsIn(dirs.backups);
    for (const name of kept) assert.ok(left.includes(name), name);
    assert.equal(left.length, kept.length + 1);
  } finally {
    await standin.close();
    rmSync(dirs.profile, { recursive: true, force: true });
  }
});
