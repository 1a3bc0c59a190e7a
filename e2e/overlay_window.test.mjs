// Placing and dragging the overlay in the real program, read back from the X
// server; and binding the trigger keys through the real shell.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { xrun } from './lib/x11.mjs';
import { mainWindowId, putFixture, screenCenter, xGeometry } from './lib/overlay.mjs';

// The test's X server is 1280 x 1024.
const bottomRight = { corner: 'bottom-right', offset: { dx: 16, dy: 16 }, showMini: true, opacity: 0.9 };

let app;
before(async () => {
  app = await startApp({ wm: true });
});
after(async () => {
  await app?.stop();
});

const geometry = (a) => xGeometry(a.x.display, mainWindowId(a.x.display));
const show = (a, layout) => a.inPage('return await s.overlay.showOverlay(args.layout, s.logger);', { layout });
const fit = (a, content, layout) => a.inPage('await s.overlay.fitOverlay(args.content, args.layout, s.logger);', { content, layout });

test('showOverlay and fitOverlay put the window into the bottom-right corner', async () => {
  const max = await show(app, bottomRight);
  assert.deepEqual(max, { width: 1248, height: 992 });
  const id = mainWindowId(app.x.display);
  await waitFor('the window on screen', () => /IsViewable/.test(xrun(app.x.display, 'xwininfo', ['-id', id])));
  await waitFor('the mini bar in the corner', () => JSON.stringify(geometry(app)) === JSON.stringify({ x: 1024, y: 982, width: 240, height: 26 }));
  assert.match(xrun(app.x.display, 'xprop', ['-id', id, 'WM_HINTS']), /Client accepts input or input focus: False/);
  assert.deepEqual(
    await app.session.execute(
      "const st = document.documentElement.style; return ['--overlay-opacity', '--hv-max-w', '--hv-max-h'].map((k) => st.getPropertyValue(k));",
    ),
    ['0.9', '1248px', '992px'],
  );

  await fit(app, { width: 400, height: 300 }, bottomRight);
  await waitFor('the fitted window', () => JSON.stringify(geometry(app)) === JSON.stringify({ x: 864, y: 708, width: 400, height: 300 }));
  assert.deepEqual(await app.inPage('return s.overlay.currentPlacement();'), {
    rect: { x: 864, y: 708, width: 400, height: 300 },
    monitor: { width: 1280, height: 1024 },
  });
});

test('a drag by the pointer on a data-drag grip moves the X window, and end receives the final rectangle', async () => {
  await show(app, bottomRight);
  await fit(app, { width: 400, height: 300 }, bottomRight);
  await putFixture(
    app,
    '<div id="grip" data-drag style="width:120px;height:40px;background:#789">grip</div>',
    `window.__drag = { moves: 0, ends: [] };
     window.__drag.stop = s.overlay.installDrag({
       begin: () => s.overlay.currentPlacement(),
       move: async (rect) => { window.__drag.moves += 1; await s.overlay.moveOverlay(rect, s.logger); },
       end: (rect) => { window.__drag.ends.push(rect); },
     });`,
  );
  await waitFor('the fitted window', () => geometry(app).x === 864);
  const p = await screenCenter(app, '#grip');
  // One XTest client for the whole gesture: the button stays down between the steps.
  const steps = [];
  for (let i = 0; i < 10; i++) steps.push('mousemove_relative', '--', '-30', '-20', 'sleep', '0.05');
  xrun(app.x.display, 'xdotool', ['mousemove', '--sync', String(p.x), String(p.y), 'mousedown', '1', 'sleep', '0.1', ...steps, 'sleep', '0.2', 'mouseup', '1']);
  const ends = await waitFor('the end of the drag', async () => {
    const e = await app.inPage('return window.__drag.ends;');
    return e.length ? e : null;
  });
  assert.deepEqual(ends, [{ x: 564, y: 508, width: 400, height: 300 }]);
  await waitFor('the moved window', () => JSON.stringify(geometry(app)) === JSON.stringify({ x: 564, y: 508, width: 400, height: 300 }));
  assert.ok((await app.inPage('return window.__drag.moves;')) >= 1, 'the window followed the pointer');
  await app.inPage('window.__drag.stop();');
});

test('a click on the grip without movement ends with null and moves nothing', async () => {
  await putFixture(
    app,
    '<div id="grip" data-drag style="width:120px;height:40px;background:#789">grip</div>',
    `window.__drag = { ends: [] };
     window.__drag.stop = s.overlay.installDrag({
       begin: () => s.overlay.currentPlacement(),
       move: (rect) => s.overlay.moveOverlay(rect, s.logger),
       end: (rect) => { window.__drag.ends.push(rect); },
     });`,
  );
  const before = geometry(app);
  const p = await screenCenter(app, '#grip');
  // The pointer may rest there already, where a synced move would wait for a motion that never comes.
  xrun(app.x.display, 'xdotool', ['mousemove', String(p.x), String(p.y), 'sleep', '0.2', 'click', '1']);
  await waitFor('the end of the drag', async () => (await app.inPage('return window.__drag.ends.length;')) === 1);
  assert.deepEqual(await app.inPage('return window.__drag.ends;'), [null]);
  assert.deepEqual(geometry(app), before);
  await app.inPage('window.__drag.stop();');
});

test('removing the drag mid-way ends it with the last moved rectangle; a press with another button starts nothing', async () => {
  await putFixture(
    app,
    '<div id="grip" data-drag style="width:120px;height:40px;background:#789">grip</div>',
    `window.__drag = { ends: [], moved: null, begins: 0 };
     window.__drag.stop = s.overlay.installDrag({
       begin: () => { window.__drag.begins += 1; return s.overlay.currentPlacement(); },
       move: async (rect) => { await s.overlay.moveOverlay(rect, s.logger); window.__drag.moved = rect; },
       end: (rect) => { window.__drag.ends.push(rect); },
     });
     document.addEventListener('pointerdown', (e) => { window.__drag.prevented = e.defaultPrevented; });`,
  );
  let p = await screenCenter(app, '#grip');
  xrun(app.x.display, 'xdotool', ['mousemove', String(p.x), String(p.y), 'sleep', '0.2', 'click', '2']);
  assert.equal(await waitFor('the press in the page', () => app.inPage('return window.__drag.prevented ?? null;').then((v) => (v === null ? null : String(v)))), 'false');
  assert.equal(await app.inPage('return window.__drag.begins;'), 0);

  p = await screenCenter(app, '#grip');
  const gesture = spawn(
    'xdotool',
    ['mousemove', '--sync', String(p.x + 5), String(p.y), 'mousedown', '1', 'sleep', '0.1', 'mousemove_relative', '--', '40', '30', 'sleep', '3', 'mouseup', '1'],
    { env: { ...process.env, DISPLAY: app.x.display }, stdio: 'ignore' },
  );
  const done = once(gesture, 'exit');
  try {
    const moved = await waitFor('the first move', () => app.inPage('return window.__drag.moved;'));
    await app.inPage('window.__drag.stop();');
    assert.deepEqual(await app.inPage('return window.__drag.ends;'), [moved]);
  } finally {
    await done;
  }
  await sleep(200);
  assert.equal((await app.inPage('return window.__drag.ends;')).length, 1, 'the release after the removal ends nothing');
});

test('bindTriggers: per-key Russian reasons from the shell; a second bind replaces the listener', async () => {
  const first = await app.inPage(
    `window.__calls = [];
     const h = (tag) => ({ panel: () => window.__calls.push(tag + ':panel'), depart: () => window.__calls.push(tag + ':depart'), arrive: () => window.__calls.push(tag + ':arrive') });
     window.__h = h;
     return await s.overlay.bindTriggers({ panel: 'Ctrl+F5', depart: '', arrive: 'Shift+A' }, h('first'), s.logger);`,
  );
  assert.deepEqual(first, { errors: { panel: null, depart: null, arrive: 'нужен Ctrl или Alt' }, reached: true });
  await app.logCaughtUp();
  assert.match(app.logText(), /\[INFO\] \[trigger\] bound \{"assigned":\["panel"\],"rejected":\["arrive"\]\}\n/);

  const second = await app.inPage(
    "return await s.overlay.bindTriggers({ panel: 'Ctrl+F5', depart: 'Alt+2', arrive: '' }, window.__h('second'), s.logger);",
  );
  assert.deepEqual(second, { errors: { panel: null, depart: null, arrive: null }, reached: true });
  const events = async () => (await app.events()).filter((e) => e.event === 'input://trigger').length;
  const before = await events();
  xrun(app.x.display, 'xdotool', ['key', 'alt+2']);
  await waitFor('the call', async () => (await app.inPage('return window.__calls.length;')) > 0);
  await sleep(400);
  assert.deepEqual(await app.inPage('return window.__calls;'), ['second:depart']);
  assert.equal((await events()) - before, 1);
  await app.inPage("await s.overlay.bindTriggers({ panel: '', depart: '', arrive: '' }, window.__h('none'), s.logger);");
});

test('with GDK_SCALE=2 the window is placed in physical pixels', async () => {
  const scaled = await startApp({ wm: true, env: { GDK_SCALE: '2' } });
  try {
    const max = await show(scaled, bottomRight);
    // A 1280 x 1024 screen is 640 x 512 logical pixels.
    assert.deepEqual(max, { width: 608, height: 480 });
    await waitFor('the mini bar in the corner', () => JSON.stringify(geometry(scaled)) === JSON.stringify({ x: 768, y: 940, width: 480, height: 52 }));
    await fit(scaled, { width: 200, height: 100 }, bottomRight);
    await waitFor('the fitted window', () => JSON.stringify(geometry(scaled)) === JSON.stringify({ x: 848, y: 792, width: 400, height: 200 }));
  } finally {
    await scaled.stop();
  }
});
