// A page call may reach the shell as the object {cmd, args} or as its JSON text
// (the page's bridge sends large calls as text). Both forms take the same road:
// the same access list, the same plugins and commands, the same answers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor, sleep } from './lib/app.mjs';

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.stop();
});

/** Posts `message` exactly as given (object or text); answers the raw reply. */
const post = (message) =>
  app.session.executeAsync(
    `const [message, done] = arguments;
     window.webkit.messageHandlers.holvane.postMessage(message).then(done, (e) => done({ bridgeError: String(e) }));`,
    [message],
  );

test('a call as JSON text is answered as the same call as an object', async () => {
  const cases = [
    [{ cmd: 'plugin:app|version', args: {} }, { ok: '1.1.1' }],
    [{ cmd: 'plugin:os|hostname', args: {} }, { err: /not allowed/ }],
    [{ cmd: 'BACKUP_DB', args: {} }, { err: /not found/ }],
    [{ cmd: 'remember_foreground', args: { quiet: 'yes' } }, { err: /`quiet`/ }],
    [{ cmd: 'panel_is_foreground' }, { ok: false }],
  ];
  for (const [call, expected] of cases) {
    for (const message of [call, JSON.stringify(call)]) {
      const r = await post(message);
      const what = `${typeof message} ${call.cmd}`;
      if ('ok' in expected) assert.deepEqual(r, expected, what);
      else assert.match(r.err, expected.err, what);
    }
  }
});

test('a batch of 100 rows sent as text is written with its 2,800 values', async () => {
  const db = 'sqlite:bridge.db';
  assert.deepEqual(await post(JSON.stringify({ cmd: 'plugin:sql|load', args: { db } })), { ok: db });
  const cols = Array.from({ length: 28 }, (_, i) => `c${i}`);
  const create = `CREATE TABLE t (${cols.map((c) => `${c} REAL`).join(', ')})`;
  assert.ok('ok' in (await post(JSON.stringify({ cmd: 'plugin:sql|execute', args: { db, query: create, values: [] } }))));
  const group = `(${cols.map(() => '?').join(', ')})`;
  const values = Array.from({ length: 2800 }, (_, i) => i + 0.5);
  const insert = `INSERT INTO t VALUES ${Array(100).fill(group).join(', ')}`;
  const r = await post(JSON.stringify({ cmd: 'plugin:sql|execute', args: { db, query: insert, values } }));
  assert.equal(r.ok?.rowsAffected, 100);
  const sums = await post(JSON.stringify({ cmd: 'plugin:sql|select', args: { db, query: 'SELECT count(*) AS n, sum(c0) AS first, sum(c27) AS last FROM t', values: [] } }));
  // Row k holds k*28 + 0.5 ... k*28 + 27.5.
  assert.deepEqual(sums.ok, [{ n: 100, first: 28 * 4950 + 50, last: 28 * 4950 + 27 * 100 + 50 }]);
});

test('text or a value that is no call object is refused', async () => {
  for (const message of ['not json', '[1, 2]', '"plugin:app|version"', '{"cmd": 5, "args": {}}', '{"args": {}}', '']) {
    const r = await post(message);
    assert.deepEqual(r, { err: 'a call must be an object {cmd, args}' }, JSON.stringify(message));
  }
  for (const message of [5, true, null]) {
    const r = await post(message);
    assert.deepEqual(r, { err: 'a call must be an object {cmd, args}' }, String(message));
  }
});

test('no frame loads anything but the shell\'s own pages, so no foreign content reaches the bridge', async () => {
  // A frame of foreign content would find the bridge like the page does and ask it.
  await app.session.execute(`
    window.__e2eFrameAnswers = [];
    window.addEventListener('message', (ev) => window.__e2eFrameAnswers.push(String(ev.data)));
    const foreign = document.createElement('iframe');
    foreign.src = 'data:text/html,<script>window.webkit.messageHandlers.holvane.postMessage({cmd: "plugin:app|version", args: {}}).then((r) => parent.postMessage("foreign " + JSON.stringify(r), "*"), (e) => parent.postMessage("foreign rejected", "*"));</script>';
    document.body.append(foreign);
    // An empty frame the page fills itself is the page's own content.
    const own = document.createElement('iframe');
    document.body.append(own);
    own.contentWindow.webkit.messageHandlers.holvane.postMessage({ cmd: 'plugin:app|version', args: {} })
      .then((r) => window.__e2eFrameAnswers.push('own ' + JSON.stringify(r)));
    return null;`);
  await waitFor('the refusal in the log', () => app.logText().includes('[WARN] refused to load data:text/html,'));
  await waitFor('the own frame\'s answer', () => app.session.execute('return window.__e2eFrameAnswers.includes(\'own {"ok":"1.1.1"}\');'));
  await sleep(500);
  const answers = await app.session.execute('return window.__e2eFrameAnswers;');
  assert.deepEqual(answers.filter((a) => a.startsWith('foreign')), []);

  // The page itself cannot be replaced by a foreign one either.
  await app.session.execute("location.href = 'data:text/html,<p>elsewhere</p>'; return null;");
  await waitFor('the second refusal', () => app.logText().split('refused to load data:text/html,').length === 3);
  assert.match(await app.session.execute('return location.href;'), /^holvane:\/\/localhost\//);
  assert.deepEqual(await post({ cmd: 'plugin:app|version', args: {} }), { ok: '1.1.1' });
});

test('an eventId beyond an int is refused, not cut to another listener\'s id', async () => {
  const id = await app.listen('e2e://probe');
  for (const eventId of [id + 2 ** 32, -(2 ** 32) + id, 2 ** 63]) {
    const r = await post({ cmd: 'plugin:event|unlisten', args: { event: 'e2e://probe', eventId } });
    assert.match(r.err ?? JSON.stringify(r), /`eventId`/, String(eventId));
  }
  await app.invoke('plugin:event|emit', { event: 'e2e://probe', payload: { n: 1 } });
  const heard = await waitFor('the probe event', async () => (await app.events()).find((e) => e.event === 'e2e://probe'));
  assert.deepEqual(heard.ids, [id]);
  assert.deepEqual(await post({ cmd: 'plugin:event|unlisten', args: { event: 'e2e://probe', eventId: id } }), { ok: null });
});

test('a refusal quotes a huge value only in part', async () => {
  const huge = 'Ж'.repeat(8 << 20);
  const cases = [
    [{ cmd: huge, args: {} }, /^command Ж+… \(16777216 bytes\) not found$/],
    [{ cmd: `plugin:${huge}|x`, args: {} }, /not allowed/],
    [{ cmd: 'place_window', args: { x: huge, y: 0, width: 10, height: 10 } }, /`x`.*got "Ж+… \(16777218 bytes\)/],
    [{ cmd: 'set_log_level', args: { level: huge } }, /unknown log level: Ж+…/],
    [{ cmd: 'plugin:sql|load', args: { db: `sqlite:${huge}-wal` } }, /^database "sqlite:Ж+… \(\d+ bytes\)" ends in -wal/],
  ];
  for (const [call, expected] of cases) {
    const r = await post(JSON.stringify(call));
    assert.ok('err' in r, call.cmd.slice(0, 40));
    assert.ok(r.err.length < 400, `${r.err.length} characters: ${r.err.slice(0, 80)}`);
    assert.match(r.err, expected);
  }
  const keys = await app.invoke('set_trigger_keys', { panel: `Ctrl+${huge}`, depart: '', arrive: '' });
  assert.ok(keys[0].length < 400, `${keys[0].length} characters`);
  assert.match(keys[0], /^неизвестная клавиша: Ж+…/);
});
