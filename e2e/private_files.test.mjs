// What the program writes is the player's own: its folders and files are
// readable by him alone, and it never follows a link that another program
// planted where its log goes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, statSync, symlinkSync, writeFileSync, readFileSync, readdirSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startApp, automationBinary, waitFor, profileEnv } from './lib/app.mjs';
import { startXvfb } from './lib/x11.mjs';

const mode = (p) => (statSync(p).mode & 0o777).toString(8);

test('the folders and files the program leaves are readable by their owner only', async () => {
  const app = await startApp();
  try {
    const copy = await app.invoke('backup_db');
    assert.equal(typeof copy, 'string', 'a copy was made');
    const config = path.join(app.env.XDG_CONFIG_HOME, 'com.holvane.app');
    const data = path.join(app.env.XDG_DATA_HOME, 'com.holvane.app');
    await waitFor('the journal files of the database', () => existsSync(path.join(config, 'holvane.db-shm')));
    const expected = {
      [config]: '700',
      [path.join(config, 'holvane.db')]: '600',
      [path.join(config, 'holvane.db-wal')]: '600',
      [path.join(config, 'holvane.db-shm')]: '600',
      [path.join(config, 'backups')]: '700',
      [path.join(config, 'backups', copy)]: '600',
      [data]: '700',
      [path.join(data, 'logs')]: '700',
      [path.join(data, 'logs', 'holvane.log')]: '600',
    };
    const seen = Object.fromEntries(Object.keys(expected).map((p) => [p, existsSync(p) ? mode(p) : 'missing']));
    assert.deepEqual(seen, expected);
  } finally {
    await app.stop();
  }
});

test('a link planted where the log goes is not followed: the start fails and says why', async () => {
  const x = await startXvfb();
  try {
    const plants = [
      {
        what: 'a link at holvane.log',
        plant: (logs, elsewhere) => {
          mkdirSync(logs, { recursive: true });
          symlinkSync(path.join(elsewhere, 'precious'), path.join(logs, 'holvane.log'));
        },
        reason: /cannot open \S+\/logs\/holvane\.log: it is a symbolic link/,
      },
      {
        what: 'a link in place of the log folder',
        plant: (logs, elsewhere) => {
          mkdirSync(path.dirname(logs), { recursive: true });
          symlinkSync(elsewhere, logs);
        },
        reason: /the log folder \S+\/logs is a symbolic link, not a folder/,
      },
    ];
    for (const { what, plant, reason } of plants) {
      const profile = mkdtempSync(path.join(tmpdir(), 'holvane-e2e-plant-'));
      try {
        const elsewhere = path.join(profile, 'elsewhere');
        mkdirSync(elsewhere);
        writeFileSync(path.join(elsewhere, 'precious'), 'keep me\n');
        const logs = path.join(profile, 'data', 'com.holvane.app', 'logs');
        plant(logs, elsewhere);
        const env = { ...profileEnv(profile, x.display), HOLVANE_UEX_BASE: 'https://127.0.0.1:9/2.0' };
        delete env.WAYLAND_DISPLAY;
        const r = spawnSync(automationBinary, [], { env, timeout: 30000, encoding: 'utf8' });
        assert.equal(r.status, 101, `${what}: ${r.stderr}`);
        assert.match(r.stderr, reason, what);
        assert.equal(readFileSync(path.join(elsewhere, 'precious'), 'utf8'), 'keep me\n', what);
        assert.deepEqual(readdirSync(elsewhere), ['precious'], `${what}: nothing was made elsewhere`);
      } finally {
        rmSync(profile, { recursive: true, force: true });
      }
    }
  } finally {
    await x.stop();
  }
});
