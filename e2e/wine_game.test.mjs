// The overlay over a full-screen Windows game under Wine, under openbox. Wine
// confines the pointer to a full-screen window in front: it maps an input-only
// window over the whole screen and holds the pointer grabbed, so every press,
// one on the overlay included, goes to Wine. A click on a field of the panel
// must still take the keyboard for the field, and the keys go back to the game
// afterwards. The game is a small Win32 program of ours (e2e/wine/game.c) that
// writes every key and click it gets to a file. Wine's first start in a fresh
// prefix takes a while: this file starts it once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { root, sleep, startApp, waitFor } from './lib/app.mjs';
import { xrun } from './lib/x11.mjs';
import { activeWindow, describeFront, mainWindowId, screenCenter, waitInFront } from './lib/overlay.mjs';

const VK = { T: 84, R: 82, E: 69, X: 88 };

let app;
let dir;
let wine;
let logFile;
let gameId;

const xdo = (...args) => xrun(app.x.display, 'xdotool', args);
const gameLines = () => (existsSync(logFile) ? readFileSync(logFile, 'utf8').split('\n').filter(Boolean) : []);
const keysInGame = () => gameLines().filter((l) => l.startsWith('key ')).map((l) => Number(l.slice(4)));
const held = () => app.inPage('return s.store.keyboard.held;');
const LOCATION = '.location input';

// Wine's confinement: an input-only window of no window manager's, over the whole screen.
function confinement() {
  const tree = xrun(app.x.display, 'xwininfo', ['-root', '-children']);
  for (const [, id] of tree.matchAll(/^\s+(0x[0-9a-f]+) .*\s1280x1024\+0\+0/gm)) {
    const info = xrun(app.x.display, 'xwininfo', ['-id', id]);
    if (/Class: InputOnly/.test(info) && /Override Redirect State: yes/.test(info) && /Map State: IsViewable/.test(info)) return id;
  }
  return null;
}

before(async () => {
  dir = mkdtempSync(path.join(tmpdir(), 'holvane-wine-'));
  const exe = path.join(dir, 'game.exe');
  const cc = spawnSync('x86_64-w64-mingw32-gcc', ['-O2', '-mwindows', '-o', exe, path.join(root, 'e2e', 'wine', 'game.c')], {
    encoding: 'utf8',
  });
  assert.equal(cc.status, 0, `the Win32 stand-in did not build (scripts/setup installs the compiler): ${cc.stderr ?? cc.error}`);

  app = await startApp({ wm: true, standin: true });
  assert.equal(await app.waitForStart(), 'ready');
  await app.invoke('set_log_level', { level: 'debug' });
  await app.inPage("await s.store.expand('test');");
  await app.settled();

  logFile = path.join(dir, 'game.log');
  wine = spawn('wine', [exe, logFile], {
    env: {
      ...process.env,
      DISPLAY: app.x.display,
      WINEPREFIX: path.join(dir, 'prefix'),
      WINEDEBUG: '-all',
      // No offer to install Mono or Gecko on the first start.
      WINEDLLOVERRIDES: 'mscoree,mshtml=',
    },
    stdio: 'ignore',
  });
  await waitFor('the game under Wine', () => gameLines().includes('ready'), 120000, 200);
  gameId = await waitFor('the game window', () => xdo('search', '--name', '^holvane-e2e-wine-game$').trim().split('\n')[0]);
  await waitFor('Wine confining the pointer to the game', confinement, 30000);
});

after(async () => {
  if (wine && wine.exitCode === null) {
    wine.kill('SIGTERM');
    await once(wine, 'exit').catch(() => {});
  }
  // Wine's server for the prefix outlives the program by a few seconds; it goes with the prefix.
  spawnSync('wineserver', ['-k'], { env: { ...process.env, WINEPREFIX: path.join(dir, 'prefix') } });
  await app?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const focusLines = () => gameLines().filter((l) => l.startsWith('focus'));
const clicks = () => gameLines().filter((l) => l.startsWith('click')).length;

test('a click on a panel button over the confined game presses it, and the game keeps the keyboard', async () => {
  const before = focusLines().length;
  const clicked = clicks();
  const settings = await screenCenter(app, '.hv-bar button[title="Настройки"]');
  xdo('mousemove', '--sync', String(settings.x), String(settings.y));
  xdo('click', '1');
  await waitFor('the settings open', () => app.inPage("return s.store.view === 'settings';"));
  await waitFor('the click in the game too', () => clicks() > clicked);
  assert.equal(await held(), false);
  assert.deepEqual(focusLines().slice(before), [], 'the press moved the focus');
  assert.ok(confinement(), 'the pointer is still confined');
  await app.inPage('s.store.closeSettings();');
  await waitFor('the main view', () => app.inPage("return s.store.view === 'main';"));
  await app.settled();
});

test('a click on a panel field over the confined game takes the keyboard, and Escape gives it back to the game', async () => {
  const overlay = mainWindowId(app.x.display);

  const field = await screenCenter(app, LOCATION);
  xdo('mousemove', '--sync', String(field.x), String(field.y));
  xdo('click', '1');
  await waitFor('the keyboard taken for the field', held);
  await waitFor('the cursor in the field', () => app.session.execute(`return document.activeElement === document.querySelector('${LOCATION}');`));
  assert.equal(activeWindow(app.x.display), overlay);
  await waitFor('the keyboard sign in the header', () =>
    app.session.execute("return document.querySelector('.hv-bar .uex .keys')?.textContent.trim() === 'Esc — в игру';"),
  );

  xdo('type', '--delay', '60', 'tre');
  await waitFor('the letters in the field', () =>
    app.session.execute(`return document.querySelector('${LOCATION}').value.toLowerCase();`).then((v) => (v === 'tre' ? v : null)),
  );
  assert.deepEqual(keysInGame().filter((k) => [VK.T, VK.R, VK.E].includes(k)), [], 'letters reached the game');
  // A player's pause before Escape: Wine confines the pointer again only when
  // it let go of it more than a second before (see the README).
  await sleep(1500);

  // The letters opened the list of places: the first Escape closes it and the
  // keyboard stays with the field; the second gives it back.
  xdo('key', 'Escape');
  await waitFor('the list of places closed', () =>
    app.session.execute(`return document.querySelector('${LOCATION}').getAttribute('aria-expanded') !== 'true';`),
  );
  await waitFor('the Escape counted as the field\'s own', () => /escape handled by the field: the keyboard stays/.test(app.logText()));
  assert.equal(await held(), true, 'the keyboard stays after the Escape the list used');
  xdo('key', 'Escape');
  await waitFor('the keyboard given back', async () => !(await held()));
  await waitInFront(app.x.display, gameId, 'the game in front again');
  // Wine confines the pointer again at a move of the pointer over the game
  // that comes more than a second after it let go, counted from when Wine
  // itself saw the game come back, which a loaded machine delays: the pointer
  // keeps moving, as a player's does, until it does.
  let step = 0;
  await waitFor(
    'Wine confining the pointer again',
    () => {
      step += 1;
      xdo('mousemove', '--sync', String(640 + (step % 2) * 10), String(600 + (step % 2) * 10));
      return confinement();
    },
    30000,
    250,
  ).catch((e) => {
    throw new Error(`${e.message}; in front: ${describeFront(app.x.display)}; the game's last lines: ${gameLines().slice(-5).join(' | ')}`, {
      cause: e,
    });
  });
  xdo('key', 'x');
  await waitFor('the next key in the game', () => keysInGame().includes(VK.X));
  const log = app.logText();
  assert.match(log, /a press on a field went to the program holding the pointer: the window takes the keyboard/);
  const presses = (await app.events()).filter((e) => e.event === 'window://press-held-elsewhere');
  assert.equal(presses.length, 2, 'one for the button, one for the field');
});
