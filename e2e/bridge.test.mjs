// A page call may reach the shell as the object {cmd, args} or as its JSON text
// (the page's bridge sends large calls as text). Both forms take the same road:
// the same access list, the same plugins and commands, the same answers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { startStandin } from './standin/server.mjs';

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
  assert.deepEqual(sums.ok, { columns: ['n', 'first', 'last'], rows: [[100, 28 * 4950 + 50, 28 * 4950 + 27 * 100 + 50]] });
});

test('a large reply crosses as its JSON text, a small one as a value, and both read the same', async () => {
  const db = 'sqlite:bridge.db';
  const select = (query) => ({ cmd: 'plugin:sql|select', args: { db, query, values: [] } });
  const all = await post(select('SELECT * FROM t ORDER BY c0'));
  assert.equal(typeof all, 'string', 'the rows of 100 x 28 values come as text');
  // Column names once, each row's values in their order.
  const answer = JSON.parse(all).ok;
  assert.deepEqual(answer.columns, Array.from({ length: 28 }, (_, i) => `c${i}`));
  assert.equal(answer.rows.length, 100);
  assert.deepEqual(answer.rows[99], Array.from({ length: 28 }, (_, i) => 99 * 28 + i + 0.5));
  const one = await post(select('SELECT * FROM t WHERE c0 = 0.5'));
  assert.equal(typeof one, 'object', 'a reply of one row stays a value');
  assert.deepEqual(one.ok, { columns: answer.columns, rows: [answer.rows[0]] });
  // The page's own bridge hands either form over as the same value.
  const viaPage = await app.inPage(`return s.shell.invoke('plugin:sql|select', args.call.args);`, { call: select('SELECT * FROM t ORDER BY c0') });
  assert.deepEqual(viaPage, answer);
  const failed = await post(select(`SELECT * FROM missing_${'x'.repeat(5000)}`));
  assert.match((typeof failed === 'string' ? JSON.parse(failed) : failed).err, /no such table/);
  const refusal = await app.inPage(`return s.shell.invoke('plugin:sql|select', args.call.args).then(() => 'answered', (e) => e.message);`, {
    call: select(`SELECT * FROM missing_${'x'.repeat(5000)}`),
  });
  assert.match(refusal, /no such table/);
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

test('no frame but the top one is answered, and no frame loads foreign content', async () => {
  await app.session.execute(`
    window.__e2eFrameAnswers = [];
    window.addEventListener('message', (ev) => window.__e2eFrameAnswers.push(String(ev.data)));
    const ask = 'window.webkit.messageHandlers.holvane.postMessage({cmd: "plugin:app|version", args: {}}).then((r) => parent.postMessage("KIND " + JSON.stringify(r), "*"), (e) => parent.postMessage("KIND rejected", "*"));';
    // Foreign content, and a sandboxed frame of the page's making: neither may ask.
    const foreign = document.createElement('iframe');
    foreign.src = 'data:text/html,<script>' + ask.replaceAll('KIND', 'foreign') + '</script>';
    document.body.append(foreign);
    const sandboxed = document.createElement('iframe');
    sandboxed.sandbox = 'allow-scripts';
    sandboxed.srcdoc = '<script>' + ask.replaceAll('KIND', 'srcdoc') + '</script>';
    document.body.append(sandboxed);
    // An empty frame's own bridge, used by the page itself: still not the top frame.
    const own = document.createElement('iframe');
    document.body.append(own);
    own.contentWindow.webkit.messageHandlers.holvane.postMessage({ cmd: 'plugin:app|version', args: {} })
      .then((r) => window.__e2eFrameAnswers.push('own ' + JSON.stringify(r)), (e) => window.__e2eFrameAnswers.push('own rejected ' + e));
    return null;`);
  await waitFor('the own frame\'s refusal', () =>
    app.session.execute(`return window.__e2eFrameAnswers.includes('own {"err":"calls are accepted only from the application\\'s own page"}');`),
  );
  await waitFor('the refusal in the log', () => app.logText().includes('[WARN] refused a call from a frame of the page that is not its top frame'));
  await sleep(1000);
  const answers = await app.session.execute('return window.__e2eFrameAnswers;');
  assert.deepEqual(answers.filter((a) => !a.startsWith('own')), [], 'no other frame got an answer or even asked');

  // The page itself cannot be replaced by a foreign one either.
  await app.session.execute("location.href = 'data:text/html,<p>elsewhere</p>'; return null;");
  await waitFor('the navigation refusal', () => app.logText().includes('refused to load data:text/html,'));
  assert.match(await app.session.execute('return location.href;'), /^holvane:\/\/localhost\//);
  assert.deepEqual(await post({ cmd: 'plugin:app|version', args: {} }), { ok: '1.1.1' });

  // The top frame's bridge outlives the engine's collections of garbage.
  await app.session.execute('let a = []; for (let i = 0; i < 40; i++) a.push(new Array(1e6).fill(i)); a = null; return null;');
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
    [{ cmd: 'place_window', args: { x: huge, y: 0, width: 10, height: 10 } }, /`x`.*got "Ж+… \(16777216 bytes\)/],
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

test('the page reaches no other host by itself, and runs only what the shell serves', async () => {
  const standin = await startStandin();
  try {
    const outcome = await app.inPage(
      `const other = args.origin + '/2.0/star_systems';
       const violations = [];
       document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
       const loaded = (el) => new Promise((resolve) => {
         el.onload = () => resolve('loaded');
         el.onerror = () => resolve('refused');
         setTimeout(() => resolve('no answer'), 10000);
       });
       const script = document.createElement('script');
       script.src = other + '.js';
       const scriptLoad = loaded(script);
       document.head.append(script);
       const img = new Image();
       const imgLoad = loaded(img);
       img.src = other + '.png';
       let fetched;
       try { await fetch(other); fetched = 'loaded'; } catch (e) { fetched = 'refused'; }
       // Inline code and inline style sheets are not the shell's either.
       const inline = document.createElement('script');
       inline.textContent = 'window.__e2eInline = true;';
       document.head.append(inline);
       const sheet = document.createElement('style');
       sheet.textContent = 'body { --e2e-probe: inline; }';
       document.head.append(sheet);
       // What the page is built of still works: its style sheet, style attributes, its script.
       const probe = document.createElement('div');
       probe.innerHTML = '<span style="color: rgb(1, 2, 3)">x</span>';
       document.body.append(probe);
       const result = {
         script: await scriptLoad, img: await imgLoad, fetched,
         inlineRan: window.__e2eInline === true,
         inlineSheet: getComputedStyle(document.body).getPropertyValue('--e2e-probe').trim(),
         styleAttribute: getComputedStyle(probe.firstChild).color,
         ownSheet: [...document.styleSheets].some((sheet) => (sheet.href ?? '').startsWith('holvane://localhost/assets/') && sheet.cssRules.length > 0),
         rendered: document.getElementById('app').children.length > 0,
         version: await s.shell.invoke('plugin:app|version'),
       };
       probe.remove();
       await new Promise((r) => setTimeout(r, 200));
       return { ...result, violations: [...new Set(violations)].sort() };`,
      { origin: standin.origin },
    );
    assert.deepEqual(outcome, {
      script: 'refused',
      img: 'refused',
      fetched: 'refused',
      inlineRan: false,
      inlineSheet: '',
      styleAttribute: 'rgb(1, 2, 3)',
      ownSheet: true,
      rendered: true,
      version: '1.1.1',
      violations: ['connect-src', 'img-src', 'script-src-elem', 'style-src-elem'],
    });
    assert.equal(standin.connections(), 0, 'the other host saw no connection');
  } finally {
    await standin.close();
  }
});
