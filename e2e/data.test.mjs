// The page's database through the real SQL plugin: a fresh profile gets
// holvane.db at the latest schema, the journal's one-active-run rule holds in
// the file itself, and backup_db keeps the five newest copies.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, existsSync } from 'node:fs';
import path from 'node:path';
import { startApp } from './lib/app.mjs';

test('a fresh profile creates holvane.db at version 2; a second active run is refused; backups keep five', async () => {
  const app = await startApp();
  try {
    const dbFile = path.join(app.env.XDG_CONFIG_HOME, 'com.holvane.app', 'holvane.db');
    const version = await app.inPage(
      `const db = await s.data.openDatabase(s.logger);
       const v0 = await s.data.checkSchemaVersion(db, s.logger);
       const v = await s.data.migrate(db, s.logger);
       return { v0, v, uv: (await db.select('PRAGMA user_version'))[0].user_version };`,
    );
    // The page's own start has already migrated the new database.
    assert.deepEqual(version, { v0: 2, v: 2, uv: 2 });
    assert.ok(existsSync(dbFile));

    const second = await app.inPage(
      `const db = await s.data.openDatabase(s.logger);
       const a = await db.execute("INSERT INTO run (vehicle_id, scu_capacity, started_at, status) VALUES (NULL, 96, 1000, 'active')");
       try {
         await db.execute("INSERT INTO run (vehicle_id, scu_capacity, started_at, status) VALUES (NULL, 96, 1001, 'active')");
         return { first: a.lastInsertId, second: 'accepted' };
       } catch (e) {
         return { first: a.lastInsertId, second: String(e.message || e) };
       }`,
    );
    assert.equal(second.first, 1);
    assert.match(second.second, /UNIQUE constraint failed/);

    const backups = path.join(app.env.XDG_CONFIG_HOME, 'com.holvane.app', 'backups');
    const names = [];
    for (let i = 0; i < 7; i++) {
      const name = await app.invoke('backup_db');
      assert.match(name, /^holvane-\d{8}-\d{6}\.db$/);
      names.push(name);
      // Copies are named by the second; wait for the next one.
      await new Promise((r) => setTimeout(r, 1050));
    }
    const left = readdirSync(backups).filter((n) => n.endsWith('.db')).sort();
    assert.equal(left.length, 5);
    assert.deepEqual(left, [...names].sort().slice(-5));
  } finally {
    await app.stop();
  }
});

test('page SQL cannot reach the FTS tokenizer or make a virtual table, and the program lives on', async () => {
  const app = await startApp();
  try {
    const db = 'sqlite:holvane.db';
    assert.equal(await app.invoke('plugin:sql|load', { db }), db);
    const refused = [
      ["SELECT fts3_tokenizer('simple') AS p", []],
      ["SELECT fts3_tokenizer('evil', x'4141414141414141') AS p", []],
      ['SELECT fts3_tokenizer(?, ?) AS p', ['evil', 'AAAAAAAA']],
      ['CREATE VIRTUAL TABLE v USING fts3(tokenize=evil)', []],
    ];
    for (const [query, values] of refused) {
      for (const cmd of ['plugin:sql|select', 'plugin:sql|execute']) {
        const r = await app.call(cmd, { db, query, values });
        assert.match(r.err ?? JSON.stringify(r), /not authorized/, `${cmd} ${query}`);
      }
    }
    // The page's own start has made its tables; none of them is virtual.
    assert.deepEqual(
      await app.invoke('plugin:sql|select', { db, query: "SELECT count(*) AS n FROM sqlite_master WHERE sql LIKE '%VIRTUAL%'", values: [] }),
      { columns: ['n'], rows: [[0]] },
    );
    assert.equal(app.status(), null, 'the program still runs');
    assert.equal(await app.invoke('plugin:app|version'), '1.1.1');
  } finally {
    await app.stop();
  }
});
