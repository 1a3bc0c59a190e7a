// The page's commands through the real dispatcher: backup_db and a foreground
// request the window manager does not grant run beside the other commands
// instead of in front of them, an optional argument may be left
// out or be null, and an empty trigger key is no key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startApp, waitFor, root } from './lib/app.mjs';
import { activateWindow, xrun } from './lib/x11.mjs';

const Database = createRequire(path.join(root, 'front', 'package.json'))('better-sqlite3');

// A database of some tens of MB in the profile's configuration folder, so that
// its copy takes long enough to be seen from the page.
function profileWithLargeDatabase(megabytes) {
  const profile = mkdtempSync(path.join(tmpdir(), 'holvane-e2e-'));
  const dir = path.join(profile, 'config', 'com.holvane.app');
  mkdirSync(dir, { recursive: true });
  const db = new Database(path.join(dir, 'holvane.db'));
  db.exec('CREATE TABLE filler (b BLOB NOT NULL)');
  const insert = db.prepare('INSERT INTO filler (b) VALUES (randomblob(1048576))');
  db.transaction(() => {
    for (let i = 0; i < megabytes; i++) insert.run();
  })();
  db.close();
  return { profile, dbFile: path.join(dir, 'holvane.db'), backups: path.join(dir, 'backups') };
}

// Calls `cmd` from the page and, until it answers, panel_is_foreground over and
// over; answers {value, ms (until cmd answered), during (the answers that came
// before it)}. All in the page, so that no driver round trip sits between the calls.
const answersMeanwhile = (app, cmd) =>
  app.inPage(
    `const invoke = s.shell.invoke;
     let done = null;
     const started = performance.now();
     const call = invoke(args.cmd).then((value) => (done = { value, at: performance.now() }));
     const answers = [];
     while (done === null) {
       const v = await invoke('panel_is_foreground');
       answers.push({ v, at: performance.now() });
     }
     await call;
     return { value: done.value, ms: done.at - started, during: answers.filter((a) => a.at < done.at) };`,
    { cmd },
  );

test('backup_db answers once the copy is made; panel_is_foreground calls made meanwhile are answered at once', async () => {
  const { profile, dbFile, backups } = profileWithLargeDatabase(96);
  const app = await startApp({ profile });
  try {
    const seen = await answersMeanwhile(app, 'backup_db');
    // The copy is whole when the answer arrives: the database as SQLite sees
    // it, the pages still in the write-ahead journal included.
    assert.match(seen.value, /^holvane-\d{8}-\d{6}\.db$/);
    const copy = path.join(backups, seen.value);
    const contents = (file) => {
      const db = new Database(file, { readonly: true });
      try {
        return {
          check: db.pragma('integrity_check', { simple: true }),
          filler: db.prepare('SELECT count(*) AS n, sum(length(b)) AS bytes FROM filler').get(),
          tables: db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").all(),
          version: db.pragma('user_version', { simple: true }),
        };
      } finally {
        db.close();
      }
    };
    assert.deepEqual(contents(copy), contents(dbFile));
    assert.deepEqual(contents(copy).filler, { n: 96, bytes: 96 * 1048576 });
    await waitFor('the backup line', () => app.logText().includes(`[INFO] [backup] created ${seen.value}\n`));

    // Had the copy held up the shell, no call made after it could be answered before it.
    assert.ok(seen.during.length >= 3, `only ${seen.during.length} answers during a ${seen.ms.toFixed(1)} ms backup`);
    for (const a of seen.during) assert.equal(a.v, false, 'the hidden panel is not in front');
  } finally {
    await app.stop();
    rmSync(profile, { recursive: true, force: true });
  }
});

test('remember_foreground runs as not quiet without arguments or with quiet null; only quiet true keeps it silent', async () => {
  const app = await startApp();
  try {
    // Nothing is in front on the bare server: each call that is not quiet says so.
    const line = '[DEBUG] [focus] foreground window 0x0 not remembered, keeping 0x0\n';
    const count = () => app.logText().split(line).length - 1;
    const cases = [
      [{}, 1],
      [{ quiet: null }, 1],
      [{ quiet: false }, 1],
      [{ quiet: true }, 0],
      [{ quiet: null, other: 'ignored' }, 1],
    ];
    for (const [args, lines] of cases) {
      const before = count();
      assert.deepEqual(await app.call('remember_foreground', args), { ok: null }, JSON.stringify(args));
      // A marker call that logs one line orders the log: whatever the call under
      // test wrote is in the file before it.
      assert.deepEqual(await app.call('remember_foreground', {}), { ok: null });
      await waitFor('the marker line', () => count() >= before + lines + 1);
      assert.equal(count() - before, lines + 1, JSON.stringify(args));
    }
  } finally {
    await app.stop();
  }
});

test('set_trigger_keys with depart set to the empty text answers null for depart and assigns no key there', async () => {
  const app = await startApp();
  try {
    // The answer entries that are texts are the parser's reasons; only their place matters here.
    const cases = [
      [{ panel: 'Ctrl+F6', depart: '', arrive: 'Alt+F7' }, [null, null, null], 'trigger keys assigned: panel=Ctrl+F6, depart=-, arrive=Alt+F7'],
      [{ panel: 'Ctrl+Nope', depart: '', arrive: '' }, ['reason', null, null], 'no trigger keys assigned'],
      [{ panel: '', depart: '', arrive: 'Ctrl+F8' }, [null, null, null], 'trigger keys assigned: panel=-, depart=-, arrive=Ctrl+F8'],
    ];
    for (const [args, answer, line] of cases) {
      const before = app.logText().length;
      const r = await app.call('set_trigger_keys', args);
      assert.ok('ok' in r, `${JSON.stringify(args)}: ${r.err}`);
      assert.deepEqual(r.ok.map((e) => (typeof e === 'string' ? 'reason' : e)), answer, JSON.stringify(args));
      await waitFor(line, () => app.logText().slice(before).includes(`[INFO] [hook] ${line}\n`));
    }
  } finally {
    await app.stop();
  }
});

test('a refused restore_foreground waits for the window manager without holding up other calls', async () => {
  const app = await startApp({ wm: true });
  const game = spawn('xterm', ['-title', 'holvane-e2e-game'], { env: { ...process.env, DISPLAY: app.x.display }, stdio: 'ignore' });
  try {
    const id = await waitFor('the stand-in game window', () =>
      xrun(app.x.display, 'xdotool', ['search', '--name', '^holvane-e2e-game$']).trim().split('\n').filter(Boolean)[0],
    );
    await activateWindow(app.x.display, id);
    await app.invoke('remember_foreground', { quiet: true });
    // Withdrawn, the window still exists, but the window manager will not activate it.
    xrun(app.x.display, 'xdotool', ['windowunmap', '--sync', id]);
    const hexId = `0x${Number(id).toString(16)}`;
    await waitFor('the window manager to let go of it', () => !xrun(app.x.display, 'xprop', ['-root', '_NET_CLIENT_LIST']).includes(hexId));
    const seen = await answersMeanwhile(app, 'restore_foreground');
    assert.equal(seen.value, false);
    assert.ok(seen.ms >= 190, `answered after ${seen.ms.toFixed(1)} ms, before the wait was over`);
    // Calls made after it and answered before it: a wait that held up the
    // shell would have answered none (how many depends on the machine's load).
    assert.ok(seen.during.length >= 2, `only ${seen.during.length} calls answered during a ${seen.ms.toFixed(1)} ms wait`);
    await waitFor('the refusal line', () => app.logText().includes(`[WARN] [focus] _NET_ACTIVE_WINDOW refused for window ${hexId}\n`));
  } finally {
    game.kill('SIGTERM');
    await app.stop();
  }
});
