// The overlay's page modules wired the way the store wires them, a fixture of
// fields put into the page, and pointer and key actions on them: for the
// end-to-end tests of placement, dragging and the keyboard hand-over.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { waitFor } from './app.mjs';
import { activateWindow, xrun } from './x11.mjs';
import { KEY } from './keys.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

/** The holder with the real backend, the page listeners and the focus watch, then the window shown and fitted. */
export async function setUpHandOver(app, { layout, content }) {
  await app.inPage(
    `await s.unmountRoot(); // see putFixture
     const o = s.overlay, log = s.logger;
     const backend = {
       arm: () => o.armKeyboard(log),
       disarm: () => o.disarmKeyboard(log),
       take: async () => { o.resetKeyboardTracking(); return o.takeKeyboard(log); },
       give: (restore) => o.giveKeyboard(log, restore),
       remember: () => o.refreshRememberedWindow(log),
       isForeground: () => o.isOverlayForeground(log),
     };
     // skew moves the listeners' clock ahead, for the idle rules without waiting them out.
     const hv = (window.__hv = { gone: [], order: [], skew: 0 });
     const holder = o.createKeyboardHolder(backend, (held) => hv.order.push(held ? 'held' : 'released'), { settleMs: 500 });
     hv.holder = holder;
     hv.stopListeners = o.installKeyboardListeners(holder, log, (on) => hv.gone.push(on), {
       now: () => performance.now() + hv.skew,
     });
     hv.stopFocus = await o.watchFocus(() => 'expanded', log,
       () => { holder.drop().catch(() => {}); },
       () => { holder.focusGained().catch(() => {}); });
     await o.showOverlay(args.layout, log);
     await o.fitOverlay(args.content, args.layout, log);`,
    { layout, content },
  );
}

/**
 * Replaces the page's body by `html` on a plain background. The page's own root
 * goes first: it wires the store's holder, listeners and drag to the same document.
 */
export async function putFixture(app, html, script = '') {
  await app.inPage(
    `await s.unmountRoot();
     document.body.replaceChildren();
     document.body.style.cssText = 'margin:0;background:#f4f4f4;font:14px sans-serif';
     document.body.insertAdjacentHTML('beforeend', args.html);
     ${script}`,
    { html },
  );
}

export const held = (app) => app.inPage('return window.__hv.holder.held;');
export const activeId = (app) => app.session.execute('return document.activeElement && document.activeElement.id;');

/** A primary-button click on the element (at an offset from its centre), by WebDriver pointer actions. */
export async function click(app, css, { x = 0, y = 0 } = {}) {
  const el = await app.session.find(css);
  await app.session.actions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: { [ELEMENT]: el }, x, y, duration: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ],
    },
  ]);
  await app.session.releaseActions();
}

/** Key strokes by WebDriver key actions: each entry is a character or a WebDriver key code. */
export async function keys(app, strokes) {
  const actions = [];
  for (const k of strokes) actions.push({ type: 'keyDown', value: k }, { type: 'keyUp', value: k });
  await app.session.actions([{ type: 'key', id: 'keyboard', actions }]);
  await app.session.releaseActions();
}
export const ESCAPE = KEY.Escape;
export const ENTER = KEY.Enter;

export function mainWindowId(display) {
  return xrun(display, 'xdotool', ['search', '--name', '^Holvane$']).trim().split('\n').filter(Boolean)[0];
}

/** The X window's position and size as the server has it (physical pixels). */
export function xGeometry(display, id) {
  const info = xrun(display, 'xwininfo', ['-id', id]);
  const n = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: n('Absolute upper-left X'), y: n('Absolute upper-left Y'), width: n('Width'), height: n('Height') };
}

/** The screen point (physical pixels) at the centre of a page element. */
export async function screenCenter(app, css) {
  const r = await app.session.execute(
    `const b = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: b.left + b.width / 2, y: b.top + b.height / 2, dpr: window.devicePixelRatio };`,
    [css],
  );
  const g = xGeometry(app.x.display, mainWindowId(app.x.display));
  return { x: Math.round(g.x + r.x * r.dpr), y: Math.round(g.y + r.y * r.dpr) };
}

// The overlay is a window no window manager manages: while it has the focus,
// the manager has no active window, and the focus tells.
export function activeWindow(display) {
  const focused = xrun(display, 'xdotool', ['getwindowfocus']).trim();
  if (/Override Redirect State: yes/.test(xrun(display, 'xwininfo', ['-id', focused]))) return focused;
  return xrun(display, 'xdotool', ['getactivewindow']).trim();
}

/** The window in front as activeWindow tells it, named for a failure message. */
export function describeFront(display) {
  let id;
  try {
    id = activeWindow(display);
  } catch (e) {
    return `nothing tells (${e.message.trim()})`;
  }
  const info = xrun(display, 'xwininfo', ['-id', id]);
  const name = /xwininfo: Window id: \S+ (.*)/.exec(info)?.[1] ?? '';
  return `${id} ${name}${/Override Redirect State: yes/.test(info) ? ', override-redirect' : ''}`;
}

/** Waits until `id` is in front; a timeout names the window in front instead. */
export async function waitInFront(display, id, what, timeoutMs) {
  try {
    return await waitFor(what, () => activeWindow(display) === id, timeoutMs);
  } catch (e) {
    throw new Error(`${e.message}; in front: ${describeFront(display)}, wanted ${id}`, { cause: e });
  }
}

/**
 * Waits until the page holds no keyboard and every take has its give-back
 * written: a give-back puts the window remembered at the take in front, so
 * one still on its way would take the foreground from whatever a test brings
 * in front next.
 */
export async function keyboardGivenBack(app) {
  await waitFor('the keyboard given back', async () => {
    if (await app.inPage('return s.store.keyboardHeld;')) return false;
    await app.logCaughtUp();
    const log = app.logText();
    const count = (re) => (log.match(re) ?? []).length;
    return count(/\[window\] keyboard taken /g) === count(/\[window\] keyboard given /g);
  });
}

/**
 * An xterm standing in for the game: whatever it receives is written to a file
 * at once (no line editing), so a test can tell which keys reached it.
 */
export async function startGame(display) {
  const dir = mkdtempSync(path.join(tmpdir(), 'holvane-game-'));
  const file = path.join(dir, 'typed');
  const proc = spawn(
    'xterm',
    ['-T', 'holvane-e2e-game', '-geometry', '100x40+0+0', '-e', 'sh', '-c', `stty raw -echo; exec cat > '${file}'`],
    { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' },
  );
  const id = await waitFor('the stand-in game window', () =>
    xrun(display, 'xdotool', ['search', '--name', '^holvane-e2e-game$']).trim().split('\n').filter(Boolean)[0],
  );
  await waitFor('the game typing file', () => existsSync(file));
  const game = {
    id,
    typed: () => (existsSync(file) ? readFileSync(file, 'utf8') : ''),
    activate: () => activateWindow(display, id),
    async stop() {
      if (proc.exitCode === null) {
        proc.kill('SIGTERM');
        await once(proc, 'exit').catch(() => {});
      }
    },
  };
  return game;
}
