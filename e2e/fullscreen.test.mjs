// The overlay over a full-screen game under a window manager (openbox): a
// focused full-screen window is stacked above every "keep above" window, so
// the strip must stay visible by other means, without taking the focus from
// the game, with the trigger keys firing and the keyboard hand-over working.
// An xterm filled with pure green stands in for the game; the screen is read
// back with xwd. With HOLVANE_E2E_SHOTS set to a folder, the shots are kept there as PNG.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { activateWindow, xrun } from './lib/x11.mjs';
import { xGeometry } from './lib/overlay.mjs';
import { rootShot, savePng, share } from './lib/screen.mjs';

let app;
let game;
let gameId;
let overlayId;

const x = (cmd, ...args) => xrun(app.x.display, cmd, args);
const activeWindow = () => Number(/# (0x[0-9a-f]+)/.exec(x('xprop', '-root', '_NET_ACTIVE_WINDOW'))?.[1] ?? 0);
const isGreen = ([r, g, b]) => r < 16 && g > 240 && b < 16;

const geometry = (id) => xGeometry(app.x.display, String(id));

// The overlay's rectangle on the screen shows the overlay, not the game.
async function expectOverlayShown(what) {
  const rect = geometry(overlayId);
  // Below the overlay, towards the middle of the screen from whichever corner the page put it in.
  const left = rect.x + rect.width / 2 > 640 ? Math.max(0, rect.x - 220) : rect.x + rect.width + 20;
  const beside = { x: left, y: rect.y + rect.height + 20, width: 200, height: 100 };
  const shot = await waitFor(`the overlay on the screen ${what}`, () => {
    const s = rootShot(app.x.display);
    return share(s, rect, isGreen) < 0.02 ? s : null;
  });
  if (process.env.HOLVANE_E2E_SHOTS) savePng(shot, path.join(process.env.HOLVANE_E2E_SHOTS, `fullscreen-${what.replace(/\W+/g, '-')}.png`));
  assert.ok(share(shot, beside, isGreen) > 0.99, 'the game fills the rest of the screen');
}

before(async () => {
  app = await startApp({ wm: true });
  game = spawn('xterm', ['-fullscreen', '-bg', '#00ff00', '-fg', '#00ff00', '-title', 'holvane-e2e-game'], {
    env: { ...process.env, DISPLAY: app.x.display },
    stdio: 'ignore',
  });
  gameId = Number(await waitFor('the stand-in game window', () => x('xdotool', 'search', '--name', '^holvane-e2e-game$').trim().split('\n')[0]));
  await waitFor('the game full screen', () => geometry(gameId).width === 1280);
  await activateWindow(app.x.display, gameId);
  await waitFor('the game in front', () => activeWindow() === gameId);
  await app.invoke('plugin:window|show');
  overlayId = Number(await waitFor('the overlay window', () => x('xdotool', 'search', '--onlyvisible', '--name', '^Holvane$').trim().split('\n')[0]));
  await app.listen('input://trigger');
  await app.listen('window://press-held-elsewhere');
});

after(async () => {
  if (game && game.exitCode === null) {
    game.kill('SIGTERM');
    await once(game, 'exit').catch(() => {});
  }
  await app?.stop();
});

test('the strip shows over the focused full-screen game, which keeps the keyboard and the trigger keys', async () => {
  await expectOverlayShown('after it is shown');
  assert.equal(activeWindow(), gameId, 'showing the overlay took the focus from the game');
  assert.equal(await app.invoke('panel_is_foreground'), false);

  assert.deepEqual(await app.invoke('set_trigger_keys', { panel: 'Ctrl+F5', depart: '', arrive: '' }), [null, null, null]);
  const fired = async () => (await app.events()).filter((e) => e.event === 'input://trigger').length;
  const before = await fired();
  x('xdotool', 'key', '--delay', '20', 'ctrl+F5');
  await waitFor('the trigger', async () => (await fired()) > before);
  assert.equal(activeWindow(), gameId);

  // The game asking to be raised (its frame, as a program outside the window
  // manager would): the manager restacks it, and the overlay stays above.
  const frame = Number(/Parent window id: (0x[0-9a-f]+)/.exec(x('xwininfo', '-tree', '-id', String(gameId)))[1]);
  x('xdotool', 'windowraise', String(frame));
  await expectOverlayShown('after the game was raised above it');
  assert.equal(activeWindow(), gameId);
});

test('a press gives the overlay the focus only while it accepts the focus', async () => {
  const rect = geometry(overlayId);
  const click = () => x('xdotool', 'mousemove', '--sync', String(rect.x + 5), String(rect.y + 5), 'click', '1');
  await app.invoke('plugin:window|set_focusable', { value: false });
  click();
  await sleep(300);
  assert.equal(await app.invoke('panel_is_foreground'), false);
  assert.equal(activeWindow(), gameId);

  await app.invoke('remember_foreground', {});
  await app.invoke('plugin:window|set_focusable', { value: true });
  click();
  await waitFor('the overlay with the focus', () => app.invoke('panel_is_foreground'));
  assert.equal(await app.invoke('restore_foreground'), true);
  assert.equal(activeWindow(), gameId);
  await app.invoke('plugin:window|set_focusable', { value: false });
  await expectOverlayShown('after a click');
  // The window got these presses itself: none counts as one another program took.
  const elsewhere = (await app.events()).filter((e) => e.event === 'window://press-held-elsewhere');
  assert.deepEqual(elsewhere, []);
});

test('the panel takes the keyboard from the full-screen game, receives the keys and gives them back', async () => {
  await app.inPage(`window.__e2eKeys = []; addEventListener('keydown', (e) => window.__e2eKeys.push(e.key), true);`);
  await app.invoke('remember_foreground', {});
  await app.invoke('plugin:window|set_focusable', { value: true });
  assert.equal(await app.invoke('take_foreground'), true);
  assert.equal(await app.invoke('panel_is_foreground'), true);
  await expectOverlayShown('while it has the keyboard');
  x('xdotool', 'key', '--delay', '20', 'q');
  await waitFor('the key in the page', () => app.session.execute('return window.__e2eKeys.includes("q");'));

  await app.invoke('plugin:window|set_focusable', { value: false });
  assert.equal(await app.invoke('restore_foreground'), true);
  assert.equal(activeWindow(), gameId);
  assert.equal(await app.invoke('panel_is_foreground'), false);
  await expectOverlayShown('after the game got the keyboard back');
  const log = app.logText();
  assert.match(log, /\[INFO\] \[focus\] the window manager made the panel the foreground window \(asked: true\)\n/);
  assert.match(log, new RegExp(`\\[INFO\\] \\[focus\\] restored foreground window 0x${gameId.toString(16)}\\n`));
});

test('under a compositing manager the strip still shows over the full-screen game', async () => {
  const compositor = spawn('xcompmgr', [], { env: { ...process.env, DISPLAY: app.x.display }, stdio: 'ignore' });
  try {
    // It redirects every window once it runs; it ends at once when it cannot.
    await sleep(1000);
    assert.equal(compositor.exitCode, null, 'xcompmgr did not start');
    await activateWindow(app.x.display, gameId);
    await waitFor('the game in front', () => activeWindow() === gameId);
    await expectOverlayShown('under a compositor');
    assert.equal(activeWindow(), gameId);
  } finally {
    compositor.kill('SIGTERM');
    await once(compositor, 'exit').catch(() => {});
  }
});

// Some games draw their full-screen picture in a window no window manager
// manages, mapped above everything; the strip goes back above it. (A small
// unmanaged window, a menu, is left above the strip: the x11 suite shows that.)
test('an unmanaged full-screen window mapped over the strip sends the strip back to the top', async () => {
  const cover = spawn('xterm', ['-fullscreen', '-bg', '#00ff00', '-fg', '#00ff00', '-title', 'holvane-e2e-cover'], {
    env: { ...process.env, DISPLAY: app.x.display },
    stdio: 'ignore',
  });
  try {
    const id = await waitFor('the covering window', () => x('xdotool', 'search', '--name', '^holvane-e2e-cover$').trim().split('\n')[0]);
    await waitFor('the covering window full screen', () => geometry(id).width === 1280);
    await activateWindow(app.x.display, gameId);
    await waitFor('the game in front', () => activeWindow() === gameId);
    // Taken out of the manager's hands: shown again as an override-redirect window, on top of everything.
    // The manager gives it back its size from before full screen; unmanaged, it is sized again.
    x('xdotool', 'windowunmap', '--sync', id);
    x('xdotool', 'set_window', '--overrideredirect', '1', id);
    x('xdotool', 'windowmove', id, '0', '0', 'windowsize', id, '1280', '1024');
    x('xdotool', 'windowmap', '--sync', id);
    x('xdotool', 'windowraise', id);
    await waitFor('the window unmanaged over the whole screen', () => {
      const g = geometry(id);
      return g.x === 0 && g.y === 0 && g.width === 1280 && g.height === 1024;
    });
    assert.match(x('xwininfo', '-id', id), /Override Redirect State: yes/);
    await expectOverlayShown('after an unmanaged full-screen window was mapped over it');
    x('xdotool', 'windowraise', id);
    await expectOverlayShown('after the unmanaged full-screen window was raised again');
    assert.equal(activeWindow(), gameId);
  } finally {
    cover.kill('SIGTERM');
    await once(cover, 'exit').catch(() => {});
  }
});

// Xvfb changes its screen's size through RandR only to a mode added to its
// one output; the window, idle, is placed again on the new size.
test('a change of the screen size places the window again, with nothing else changed', async () => {
  const right = (g) => g.x + g.width;
  const start = geometry(overlayId);
  assert.equal(right(start), 1280 - 16, 'the strip starts at the right edge');
  const randr = (...args) => x('xrandr', ...args);
  randr('--newmode', 'holvane-small', '63.5', '1024', '1072', '1176', '1328', '768', '771', '775', '798', '-hsync', '+vsync');
  randr('--addmode', 'screen', 'holvane-small');
  try {
    randr('--output', 'screen', '--mode', 'holvane-small');
    const small = await waitFor('the window on the smaller screen', () => {
      const g = geometry(overlayId);
      return right(g) === 1024 - 16 ? g : null;
    });
    assert.equal(small.y, start.y);
  } finally {
    randr('--output', 'screen', '--mode', '1280x1024');
  }
  await waitFor('the window back at the right edge', () => right(geometry(overlayId)) === 1280 - 16);
});
