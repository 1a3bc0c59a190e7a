// The keyboard hand-over in the real program, under openbox with an xterm
// standing in for the game: the overlay takes clicks but not the keyboard,
// takes the keyboard for a press on a field and gives it back on Escape, on
// nothing being edited and after 15 s without a key; keys the player holds in
// the game never type into the field.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { xrun } from './lib/x11.mjs';
import {
  activeId,
  activeWindow,
  click,
  ENTER,
  ESCAPE,
  held,
  keys,
  mainWindowId,
  putFixture,
  screenCenter,
  setUpHandOver,
  startGame,
  waitInFront,
} from './lib/overlay.mjs';
import { KEY } from './lib/keys.mjs';

let app;
let game;
let overlayId;

// Presses a key through XTest and keeps it down until release(): xdotool can
// only hold a key for a time fixed beforehand.
function holdKey(display, keysym) {
  const script = `
import ctypes, sys
x, t = ctypes.CDLL('libX11.so.6'), ctypes.CDLL('libXtst.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
d = ctypes.c_void_p(x.XOpenDisplay(None))
code = x.XKeysymToKeycode(d, x.XStringToKeysym(sys.argv[1].encode()))
t.XTestFakeKeyEvent(d, code, 1, 0); x.XFlush(d)
sys.stdin.read()
t.XTestFakeKeyEvent(d, code, 0, 0); x.XSync(d, 0)
`;
  const child = spawn('python3', ['-c', script, keysym], { env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'ignore', 'inherit'] });
  const exited = once(child, 'exit');
  return {
    async release() {
      child.stdin.end();
      const [code] = await exited;
      assert.equal(code, 0, 'the key holder ended cleanly');
    },
  };
}

const layout = { corner: 'top-right', offset: { dx: 16, dy: 16 }, showMini: true, opacity: 1 };
const xdo = (...args) => xrun(app.x.display, 'xdotool', args);

before(async () => {
  app = await startApp({ wm: true });
  await app.invoke('set_log_level', { level: 'debug' });
  game = await startGame(app.x.display);
  await setUpHandOver(app, { layout, content: { width: 480, height: 360 } });
  overlayId = mainWindowId(app.x.display);
  await waitFor('the overlay on screen', () => /IsViewable/.test(xrun(app.x.display, 'xwininfo', ['-id', overlayId])));
});

after(async () => {
  await game?.stop();
  await app?.stop();
});

const FIELDS = `
  <div id="blank" style="height:40px">nothing to type into here</div>
  <input id="name" style="width:200px">
  <input id="search" data-select-on-focus value="Hurston" style="width:200px">
  <button id="open-quick" data-opens-entry="quick">+ цена</button>
  <button id="open-never" data-opens-entry="never">never</button>
  <div id="quick-host"></div>
  <input id="cell" data-cell="7:12:buy" value="100" style="width:80px">
`;

beforeEach(async () => {
  // Every test starts with the game in front and the keyboard with it.
  await app.inPage('await window.__hv.holder.release("field"); document.activeElement?.blur?.();');
  await putFixture(app, FIELDS);
  await game.activate();
  await waitInFront(app.x.display, game.id, 'the game in front');
});

const logSince = (start) => app.logText().slice(start);

test('a click on the overlay next to a field leaves the game in front, and typed keys reach the game', async () => {
  const p = await screenCenter(app, '#blank');
  xdo('mousemove', '--sync', String(p.x), String(p.y));
  await sleep(500);
  xdo('click', '1');
  await sleep(500);
  assert.equal(activeWindow(app.x.display), game.id);
  const before = game.typed().length;
  xdo('type', '--delay', '30', 'abc');
  await waitFor('the keys in the game', () => game.typed().slice(before) === 'abc');
  assert.equal(await held(app), false);
});

test('a press on a field brings the overlay to the front and the keys into the field; Escape gives them back', async () => {
  const start = app.logText().length;
  const p = await screenCenter(app, '#name');
  xdo('mousemove', '--sync', String(p.x), String(p.y));
  await waitFor('armed', async () => (await app.inPage('return window.__hv.holder.state;')) === 'armed');
  xdo('click', '1');
  await waitInFront(app.x.display, overlayId, 'the overlay in front');
  assert.equal(await held(app), true);
  assert.equal(await activeId(app), 'name');
  const before = game.typed().length;
  xdo('type', '--delay', '30', 'Crusader');
  await waitFor('the text in the field', async () => (await app.session.execute("return document.getElementById('name').value;")) === 'Crusader');
  assert.equal(game.typed().length, before);

  xdo('key', 'Escape');
  await waitInFront(app.x.display, game.id, 'the game in front again');
  assert.equal(await held(app), false);
  xdo('type', '--delay', '30', 'xy');
  await waitFor('the keys in the game', () => game.typed().slice(before) === 'xy');
  const log = logSince(start);
  assert.match(log, /\[DEBUG\] \[ui\] field pressed, the window needs the keyboard \{"field":"name","armed":true\}/);
  assert.match(log, /\[INFO\] \[window\] keyboard taken \{"foreground":true\}/);
  assert.match(log, /\[INFO\] \[ui\] escape: the keyboard goes back to the game/);
  assert.match(log, /\[INFO\] \[window\] keyboard given \{"restore":true,"restored":true\}/);
});

test('a key held down in the game types nothing into the field; pressed again after its release it does', async () => {
  const start = app.logText().length;
  const p = await screenCenter(app, '#name');
  xdo('mousemove', '--sync', String(p.x), String(p.y));
  await sleep(300);
  // One XTest client holds W, with the server's auto-repeat on, as a player
  // flying forward, until the checks are done (the server forgets a faked key
  // when its client leaves, so the client stays till then).
  const holding = holdKey(app.x.display, 'w');
  try {
    const before = game.typed().length;
    await waitFor('repeats in the game', () => game.typed().slice(before).length >= 3);
    await click(app, '#name');
    await waitInFront(app.x.display, overlayId, 'the overlay in front');
    await sleep(1000); // some 25 repeats arrive while the overlay has the keyboard
    assert.equal(await app.session.execute("return document.getElementById('name').value;"), '');
    assert.equal(await held(app), true);
  } finally {
    await holding.release();
  }
  xdo('key', 'w');
  await waitFor('w typed', async () => (await app.session.execute("return document.getElementById('name').value;")) === 'w');
  assert.match(logSince(start), /\[DEBUG\] \[focus\] keys held down at focus-in, their presses are dropped until released: 25\n/);
});

test("Escape in a field gives the keyboard back after the field's own Escape handler", async () => {
  await app.inPage(`
    const box = document.getElementById('search');
    box.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape') return;
      box.value = '';
      window.__hv.order.push('field escape, held: ' + window.__hv.holder.held);
    });
    window.__hv.order.length = 0;`);
  await click(app, '#search');
  await waitFor('held', () => held(app));
  await keys(app, [ESCAPE]);
  await waitFor('released', async () => !(await held(app)));
  assert.deepEqual(await app.inPage('return window.__hv.order;'), ['held', 'field escape, held: true', 'released']);
  assert.equal(await app.session.execute('return document.activeElement === document.body;'), true);
});

test('an entry button takes the keyboard and puts the cursor into its entry once it renders; one that never renders is logged', async () => {
  await app.inPage(`
    document.getElementById('open-quick').addEventListener('click', () => {
      // The entry renders a little later, as a view would.
      setTimeout(() => {
        document.getElementById('quick-host').innerHTML =
          '<form data-entry-field="quick"><label>Цена <input id="quick-price"></label></form>';
      }, 100);
    });`);
  const start = app.logText().length;
  await click(app, '#open-quick');
  await waitFor('the cursor in the entry', async () => (await activeId(app)) === 'quick-price');
  assert.equal(await held(app), true);
  await app.logCaughtUp();
  assert.match(logSince(start), /\[DEBUG\] \[ui\] entry button pressed, the window needs the keyboard \{"entry":"quick","armed":/);
  assert.match(logSince(start), /\[DEBUG\] \[ui\] the cursor goes into the entry \{"entry":"quick"\}/);

  await app.inPage('await window.__hv.holder.release("field"); document.activeElement?.blur?.();');
  const again = app.logText().length;
  await click(app, '#open-never');
  await waitFor('held', () => held(app));
  await waitFor('the did-not-open line', () =>
    /\[DEBUG\] \[ui\] the entry did not open: there is no field to put the cursor into \{"entry":"never"\}/.test(logSince(again)),
  );
  // Nothing is being edited: the next poll gives the keyboard back.
  await waitFor('released', async () => !(await held(app)));
  await app.logCaughtUp();
  assert.match(logSince(again), /\[DEBUG\] \[ui\] no field is being edited, the keyboard goes back to the game/);
});

test('select-on-focus selects the whole text on the first click, a second click only moves the cursor', async () => {
  const selection = async () =>
    JSON.stringify(await app.session.execute("const b = document.getElementById('search'); return [b.selectionStart, b.selectionEnd];"));
  await click(app, '#search');
  await waitFor('held', () => held(app));
  await waitFor('all selected', async () => (await selection()) === '[0,7]');
  // Later than a double click, which would select the word.
  await sleep(800);
  assert.equal(await selection(), '[0,7]');
  // Inside the text: clicked inside a selection, the engine collapses it only after the click.
  await click(app, '#search', { x: -80 });
  await waitFor('a bare cursor inside the text', async () => {
    const [from, to] = JSON.parse(await selection());
    return from === to && from > 0 && from < 7;
  });
});

test('a pending table-cell edit keeps the keyboard past 15 s; once settled it goes back 15 s after the last key', async () => {
  await click(app, '#cell');
  await waitFor('held', () => held(app));
  await keys(app, ['5']);
  assert.equal(await app.session.execute("return document.getElementById('cell').value;"), '1005');
  // The listeners' clock is moved ahead rather than waited out.
  await app.inPage('window.__hv.skew += 16000;');
  await sleep(1000); // two polls
  assert.equal(await held(app), true, 'the typed value is not saved yet: the keyboard stays');

  const start = app.logText().length;
  await keys(app, [ENTER]); // the cell settles and keeps the cursor
  assert.equal(await activeId(app), 'cell');
  // 10 s after the last key by that clock, and the seconds the check itself takes.
  await app.inPage('window.__hv.skew += 10000;');
  await sleep(1000); // two polls
  assert.equal(await held(app), true);
  await app.inPage('window.__hv.skew += 5000;');
  await waitFor('released 15 s after the last key', async () => !(await held(app)));
  await app.logCaughtUp();
  assert.match(logSince(start), /\[INFO\] \[ui\] the keyboard was not used for 15 s: it goes back to the game\n/);
  assert.deepEqual(await app.inPage('return window.__hv.gone;'), [true]);
  await waitInFront(app.x.display, game.id, 'the game in front');
});

test('what keeps the keyboard past 15 s without a key, with the listeners\' clock moved ahead', async () => {
  const BACKSPACE = KEY.Backspace;
  const cases = [
    { name: 'a form field typed back to its text', html: '<form><input id="t" value="12"></form>', type: ['3', BACKSPACE], keeps: false },
    { name: 'a form field with a changed text', html: '<form><input id="t" value="12"></form>', type: ['3'], keeps: true },
    { name: 'a refused value not typed into', html: '<input id="t" value="abc" aria-invalid="true">', type: [], keeps: true },
    { name: 'a refused blank value', html: '<input id="t" value="" aria-invalid="true">', type: [], keeps: false },
    { name: 'a field that saves when left, after Enter', html: '<div data-saves-on-leave><input id="t" value="5"></div>', type: ['7', ENTER], keeps: false },
    {
      name: 'a cell whose other field is refused, after Enter',
      html: '<input id="t" data-cell="1:2:buy" value="5"><input id="u" data-cell="1:2:buy" value="x" aria-invalid="true">',
      type: ['7', ENTER],
      keeps: true,
    },
    { name: 'a field nobody typed into', html: '<input id="t" value="Lorville">', type: [], keeps: false },
  ];
  for (const c of cases) {
    await app.inPage('await window.__hv.holder.release("field"); document.activeElement?.blur?.();');
    await putFixture(app, c.html);
    await click(app, '#t');
    await waitFor(`${c.name}: held`, () => held(app));
    if (c.type.length) await keys(app, c.type);
    await app.inPage('window.__hv.skew += 16000;');
    if (c.keeps) {
      await sleep(1000); // two polls
      assert.equal(await held(app), true, `${c.name} keeps the keyboard`);
    } else {
      await waitFor(`${c.name}: given back`, async () => !(await held(app)));
      assert.equal((await app.inPage('return window.__hv.gone;')).at(-1), true, `${c.name}: the gone sign`);
    }
  }
  // The next press on a field hides the gone sign.
  await click(app, '#t');
  await waitFor('the gone sign hidden', async () => (await app.inPage('return window.__hv.gone;')).at(-1) === false);
});
