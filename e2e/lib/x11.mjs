// An X server of the test's own (Xvfb on a free display), optionally with a
// window manager, so tests never touch the developer's desktop.
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

/**
 * With `framebuffer`, the server keeps its screen in a file, answered as
 * `framebuffer`: the picture a compositor made, which reading the root window
 * (xwd -root) does not give, since the server builds that from the windows'
 * own contents, their transparency dropped.
 */
export async function startXvfb({ wm = false, size = '1280x1024x24', framebuffer = false } = {}) {
  const fbDir = framebuffer ? mkdtempSync(path.join(tmpdir(), 'holvane-fb-')) : null;
  const args = ['-displayfd', '1', '-screen', '0', size, '-nolisten', 'tcp', '+extension', 'XInputExtension'];
  if (fbDir) args.push('-fbdir', fbDir);
  const xvfb = spawn('Xvfb', args, {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let text = '';
  const display = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('Xvfb did not report a display')), 15000);
    xvfb.stdout.on('data', (d) => {
      text += d;
      const m = /^(\d+)\s*$/m.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve(`:${m[1]}`);
      }
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  let wmProc = null;
  if (wm) {
    try {
      wmProc = await startOpenbox(display);
    } catch (e) {
      xvfb.kill('SIGTERM');
      throw e;
    }
  }
  return {
    display,
    framebuffer: fbDir ? path.join(fbDir, 'Xvfb_screen0') : null,
    async stop() {
      for (const p of [wmProc, xvfb]) {
        if (p && p.exitCode === null) {
          p.kill('SIGTERM');
          await once(p, 'exit').catch(() => {});
        }
      }
      if (fbDir) rmSync(fbDir, { recursive: true, force: true });
    },
  };
}

// openbox manages the screen once it announces what it supports; on a busy
// machine that can take seconds. Now and then it ends at its start with
// status 1: it is started again, and what it said goes to the test's output.
async function startOpenbox(display, attempts = 3) {
  for (let attempt = 1; ; attempt++) {
    const proc = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'pipe'] });
    let said = '';
    for (const stream of [proc.stdout, proc.stderr]) stream.on('data', (d) => (said = (said + d).slice(-4000)));
    const end = Date.now() + 30000;
    while (!wmAnnounces(display, '_NET_ACTIVE_WINDOW') && proc.exitCode === null && Date.now() < end)
      await new Promise((res) => setTimeout(res, 50));
    if (proc.exitCode === null && wmAnnounces(display, '_NET_ACTIVE_WINDOW')) return proc;
    const how = proc.exitCode === null ? 'announced nothing within 30 s' : `exited with ${proc.exitCode}`;
    proc.kill('SIGTERM');
    // Its last words arrive after its exit.
    await Promise.race([once(proc, 'close'), new Promise((res) => setTimeout(res, 2000))]);
    const message = `openbox on ${display} ${how} at its start (attempt ${attempt} of ${attempts}): ${said.trim() || 'it said nothing'}`;
    if (attempt >= attempts) throw new Error(message);
    console.error(message);
  }
}

/** Whether the display's window manager announces `atom` in _NET_SUPPORTED. */
function wmAnnounces(display, atom) {
  const r = spawnSync('xprop', ['-root', '_NET_SUPPORTED'], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  return r.status === 0 && new RegExp(`\\b${atom}\\b`).test(r.stdout);
}

/**
 * Brings a window in front through the window manager. A manager that does not
 * announce _NET_ACTIVE_WINDOW at that moment (xdotool then refuses) is waited
 * for, with a bound, and asked again.
 */
export async function activateWindow(display, id) {
  const args = ['windowactivate', '--sync', String(id)];
  try {
    xrun(display, 'xdotool', args);
  } catch (e) {
    if (!/claims not to support _NET_ACTIVE_WINDOW/.test(e.message)) throw e;
    const end = Date.now() + 15000;
    while (!wmAnnounces(display, '_NET_ACTIVE_WINDOW')) {
      if (Date.now() > end) throw new Error(`the window manager of ${display} stopped announcing _NET_ACTIVE_WINDOW: ${e.message}`);
      await new Promise((res) => setTimeout(res, 50));
    }
    xrun(display, 'xdotool', args);
  }
}

/** Runs an X client command on the display and answers its standard output. */
export function xrun(display, cmd, args) {
  const r = spawnSync(cmd, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed: ${r.stderr}`);
  return r.stdout;
}

/**
 * Starts xev as the stand-in game, a window of another process, and gives it the
 * keyboard. Answers {child, output() (what xev printed so far), stop()}.
 */
export async function startGameWindow(display, name = 'holvane-e2e-game') {
  const child = spawn('xev', ['-event', 'keyboard', '-name', name], {
    env: { ...process.env, DISPLAY: display },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  const end = Date.now() + 15000;
  let id = '';
  while (!id) {
    if (Date.now() > end) throw new Error('timed out waiting for the stand-in game window');
    const r = spawnSync('xdotool', ['search', '--name', `^${name}$`], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    id = (r.stdout ?? '').trim().split('\n').filter(Boolean)[0] ?? '';
    if (!id) await new Promise((r2) => setTimeout(r2, 50));
  }
  xrun(display, 'xdotool', ['windowfocus', '--sync', id]);
  return {
    child,
    output: () => output,
    async stop() {
      if (child.exitCode !== null) return;
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
    },
  };
}
