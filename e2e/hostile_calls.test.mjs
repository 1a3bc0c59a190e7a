// The shell under calls a page should never send and under a price service
// that never answers: every call is answered, the program lives on, and the
// database does not wait for the network.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor } from './lib/app.mjs';
import { startStandin } from './standin/server.mjs';

let app;
let standin;
before(async () => {
  // The page's own first start is refused, so that it starts no price pass of its own.
  standin = await startStandin({ faults: { star_systems: { kind: 'status', status: 503 } } });
  app = await startApp({ standin });
  standin.clearFaults();
});
after(async () => {
  await app?.stop();
  await standin?.close();
});

/** Posts the message the page script `make` builds (an object or its text); answers the reply, parsed. */
const post = (make) =>
  app.session.executeAsync(
    `const done = arguments[0];
     const message = (() => { ${make} })();
     window.webkit.messageHandlers.holvane.postMessage(message)
       .then((r) => done(typeof r === 'string' ? JSON.parse(r) : r), (e) => done({ bridgeError: String(e) }));`,
  );

const tooDeep = { err: 'a call may nest arrays and objects at most 64 levels deep' };
const nest = (levels) => `'['.repeat(${levels}) + ']'.repeat(${levels})`;

test('hostile call shapes are answered with a refusal or their plain answer, and the program lives on', async () => {
  const half = "'🚀'.slice(0, 1)";
  const cases = [
    ['place_window with x nested 60,000 deep, as text',
      `return '{"cmd":"place_window","args":{"x":' + ${nest(60000)} + '}}';`, tooDeep],
    ['an event payload nested 60,000 deep, as text',
      `return '{"cmd":"plugin:event|emit","args":{"event":"e2e://x","payload":' + ${nest(60000)} + '}}';`, tooDeep],
    ['an extra key of sql load nested 60,000 deep, as text',
      `return '{"cmd":"plugin:sql|load","args":{"db":"sqlite:e2e.db","extra":' + ${nest(60000)} + '}}';`, tooDeep],
    ['unclosed brackets only, as text', `return '{"cmd":"x","args":' + '['.repeat(200000);`, tooDeep],
    ['a value nested 65 deep, as an object',
      'let v = 0; for (let i = 0; i < 63; i++) v = [v]; return { cmd: "place_window", args: { x: v } };', tooDeep],
    ['a value at the limit, as an object',
      'let v = 0; for (let i = 0; i < 62; i++) v = [v]; return { cmd: "place_window", args: { x: v } };',
      { err: /^invalid args `x` for command `place_window`: invalid type: expected i32, got \[\[\[/ }],
    ['half an emoji in a log line, as an object',
      `return { cmd: 'plugin:log|log', args: { level: 3, message: 'e2e half ' + ${half} + ' emoji' } };`, { ok: null }],
    ['half an emoji in a log line, as text',
      `return JSON.stringify({ cmd: 'plugin:log|log', args: { level: 3, message: 'e2e text half ' + ${half} } });`,
      { ok: null }],
    ['a lone low surrogate in a command name',
      `return { cmd: 'place' + '🚀'.slice(1), args: {} };`, { err: 'command place\uFFFD not found' }],
  ];
  for (const [what, make, expected] of cases) {
    const r = await post(make);
    if (expected.err instanceof RegExp) assert.match(r.err ?? JSON.stringify(r), expected.err, what);
    else assert.deepEqual(r, expected, what);
  }
  await waitFor('both log lines', () => {
    const t = app.logText();
    return t.includes('[INFO] e2e half \uFFFD emoji\n') && t.includes('[INFO] e2e text half \uFFFD\n');
  });

  // An insert carrying half an emoji writes the replacement character.
  const rows = await app.inPage(`
    const db = 'sqlite:e2e.db';
    await s.shell.invoke('plugin:sql|load', { db });
    await s.shell.invoke('plugin:sql|execute', { db, query: 'CREATE TABLE IF NOT EXISTS notes (t TEXT)', values: [] });
    await s.shell.invoke('plugin:sql|execute', { db, query: 'INSERT INTO notes VALUES (?)', values: ['note ' + ${half}] });
    return s.shell.invoke('plugin:sql|select', { db, query: 'SELECT t FROM notes', values: [] });`);
  assert.deepEqual(rows, { columns: ['t'], rows: [['note \uFFFD']] });
  assert.deepEqual(await post("return { cmd: 'plugin:app|version', args: {} };"), { ok: '1.1.1' });
  assert.equal(app.status(), null, 'the program still runs');
});

test('requests hanging at the price service hold up no statement of the database', async (t) => {
  standin.setFault('commodities', { kind: 'stall' });
  const hanging = 8; // twice the workers that statements run on
  await app.inPage(`
    window.__e2eHanging = { settled: 0 };
    for (let i = 0; i < ${hanging}; i++)
      s.http.httpFetch(args.url + '?n=' + i, { timeoutMs: 120000 })
        .then((r) => r.text()).finally(() => { window.__e2eHanging.settled += 1; }).catch(() => {});
    return null;`, { url: `${standin.url}/commodities` });
  // Every one of them has reached the stand-in, which holds it: none waits
  // for a worker that a statement might need as well.
  await waitFor(`all ${hanging} requests at the stand-in at once`, () =>
    standin.requests().filter((r) => r.path.startsWith('/2.0/commodities?n=')).length === hanging, 30000);

  const answer = await app.inPage(`
    const start = performance.now();
    const rows = await s.shell.invoke('plugin:sql|select', { db: 'sqlite:holvane.db', query: 'SELECT 1 AS one', values: [] });
    return { rows, ms: performance.now() - start, settled: window.__e2eHanging.settled };`);
  t.diagnostic(`the select answered in ${answer.ms.toFixed(1)} ms with ${hanging} requests hanging`);
  assert.deepEqual(answer.rows, { columns: ['one'], rows: [[1]] });
  assert.equal(answer.settled, 0, 'the select answered while every request still hung');
  standin.clearFaults();
});
