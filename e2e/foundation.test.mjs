// The program starts as one hidden overlay window hosting its page, routes page
// calls through the access list and its own dispatcher, hands a second start to
// the running process, ends with status 0 when its window closes and with 101 when
// it cannot be built.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync, mkdirSync, chownSync, chmodSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startApp, waitFor, automationBinary } from './lib/app.mjs';
import { xrun } from './lib/x11.mjs';

let app;
before(async () => {
  app = await startApp({ wm: true });
});
after(async () => {
  await app?.stop();
});

// The environment of a profile of its own, on the test's X server.
function profileEnv(profile, runtime = path.join(profile, 'runtime')) {
  return {
    ...app.env,
    HOME: profile,
    XDG_CONFIG_HOME: path.join(profile, 'config'),
    XDG_DATA_HOME: path.join(profile, 'data'),
    XDG_RUNTIME_DIR: runtime,
  };
}

// Starts the program directly (no driver) and waits until it has gone past the
// single-instance step: its log is running. Answers the process and its standard
// error as it grows.
async function startPastSingleInstance(profile, runtime, args = []) {
  const program = spawn(automationBinary, args, { env: profileEnv(profile, runtime) });
  const started = { program, stderr: '' };
  let exited = null;
  program.stderr.on('data', (d) => (started.stderr += d));
  program.on('exit', (code) => (exited = code));
  const log = path.join(profile, 'data', 'com.holvane.app', 'logs', 'holvane.log');
  await waitFor('the program to start its log', () => exited !== null || existsSync(log));
  assert.equal(exited, null, `the program ended (status ${exited}) instead of starting:\n${started.stderr}`);
  return started;
}

function mainWindowId() {
  const ids = xrun(app.x.display, 'xdotool', ['search', '--name', '^Holvane$']).trim().split('\n').filter(Boolean);
  assert.ok(ids.length >= 1, 'the window main exists');
  return ids[0];
}

function xprop(id, prop) {
  return xrun(app.x.display, 'xprop', ['-id', id, prop]);
}

test('the window main is undecorated, keep-above and without a taskbar entry', async () => {
  const id = mainWindowId();
  // No frame: the motif hints ask for no decorations.
  assert.match(xprop(id, '_MOTIF_WM_HINTS'), /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/);

  // The page's own start shows the window (a failed start expands it).
  await app.invoke('plugin:window|show');
  await waitFor('the window to be mapped', () => /IsViewable/.test(xrun(app.x.display, 'xwininfo', ['-id', id])));
  const state = await waitFor('the window manager state', () => {
    const s = xprop(id, '_NET_WM_STATE');
    return /_NET_WM_STATE_ABOVE/.test(s) ? s : null;
  });
  assert.match(state, /_NET_WM_STATE_SKIP_TASKBAR/);
  assert.equal(await app.invoke('plugin:window|is_visible'), true);
  assert.equal(await app.invoke('plugin:window|is_decorated'), false);
  assert.equal(await app.invoke('plugin:window|is_resizable'), false);
  // Shown without taking the keyboard.
  assert.equal(await app.invoke('plugin:window|is_focused'), false);
  await app.invoke('plugin:window|hide');
});

test('a start leaves no X error in the log: errors the toolkit traps stay the toolkit\'s', async () => {
  // The web view's GL set-up traps one such error as the window is realised.
  assert.match(app.logText(), /\S/, 'the log is running');
  assert.doesNotMatch(app.logText(), /X error/);
});

test('plugin calls pass the access list; the application answers who it is', async () => {
  assert.equal(await app.invoke('plugin:app|version'), '1.1.1');
  assert.equal(await app.invoke('plugin:app|name'), 'Holvane');
  // The price service's address as the shell decided it: the harness's HOLVANE_UEX_BASE
  // (a closed local port, so that the page's own start never reaches the real service).
  const base = await app.inPage(`return document.querySelector('meta[name="holvane-uex-base"]')?.content ?? null;`);
  assert.equal(base, app.env.HOLVANE_UEX_BASE);
  for (const refused of ['plugin:window|set_position', 'plugin:window|set_size', 'plugin:opener|open_url', 'plugin:os|hostname']) {
    const r = await app.call(refused, {});
    assert.ok('err' in r, `${refused} is refused`);
    assert.match(r.err, /not allowed/);
  }
  const monitor = await app.invoke('plugin:window|primary_monitor');
  assert.equal(monitor.size.width, 1280);
  assert.equal(monitor.scaleFactor, 1);
});

test('unknown commands, also known ones in other letter case, are not found', async () => {
  for (const name of ['no_such_command', 'Place_window', 'BACKUP_DB']) {
    const r = await app.call(name, {});
    assert.ok('err' in r, name);
    assert.match(r.err, /not found/);
  }
});

test('place_window names the first missing or invalid argument', async () => {
  const cases = [
    [{ x: 0, y: 0, width: 10.5, height: 26 }, /`width`/],
    [{ x: 3000000000, y: 0, width: 240, height: 26 }, /`x`/],
    [{ y: 0, width: 10.5, height: 26 }, /`x`.*missing/],
  ];
  for (const [args, pattern] of cases) {
    const r = await app.call('place_window', args);
    assert.ok('err' in r, JSON.stringify(args));
    assert.match(r.err, pattern);
    assert.match(r.err, /place_window/);
  }
  const quiet = await app.call('remember_foreground', { quiet: 'yes' });
  assert.match(quiet.err, /`quiet`/);
  const keys = await app.call('set_trigger_keys', { panel: '', arrive: '' });
  assert.match(keys.err, /`depart`/);
});

test('a second start asks the running program for its panel and ends at once', async () => {
  // The page folds its panel away and, with the mini bar off, hides the window.
  await app.inPage("await s.store.collapse('test'); await s.store.updateSetting('showStrip', false); return null;");
  await waitFor('the window to be hidden', async () => (await app.invoke('plugin:window|is_visible')) === false);
  await app.listen('tray://show-panel');
  const second = spawnSync(automationBinary, ['--some', 'argument'], { env: app.env, timeout: 20000 });
  assert.equal(second.status, 0);
  const events = await waitFor('tray://show-panel', async () => {
    const all = await app.events();
    return all.some((e) => e.event === 'tray://show-panel') ? all : null;
  });
  assert.equal(events.filter((e) => e.event === 'tray://show-panel').length, 1);
  await waitFor('the single-instance line', () => app.logText().includes('[INFO] [single-instance] a second start asked for the panel'));
  // The page answers by showing itself.
  await waitFor('the window to be shown', () => app.invoke('plugin:window|is_visible'));
});

test('closing the window main ends the process with status 0', async () => {
  const closing = await startApp({ x: app.x });
  try {
    // The window may be gone before the driver hears back; only the exit status counts.
    await closing.session
      .execute("window.webkit.messageHandlers.holvane.postMessage({ cmd: 'plugin:window|close', args: {} }); return null;")
      .catch(() => {});
    assert.equal(await closing.waitForExit(), 0);
  } finally {
    await closing.stop();
  }
});

test('a start without a display is a failed build: status 101 and the panic report', () => {
  const env = { ...app.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const r = spawnSync(automationBinary, [], { env, timeout: 20000, encoding: 'utf8' });
  assert.equal(r.status, 101);
  assert.match(r.stderr, /panicked at [\w/]+\.cpp:\d+:\d+: error while building the application: cannot open the X display/);
});

test('a log folder that cannot be made fails the build: status 101 and the panic report', () => {
  const profile = mkdtempSync(path.join(tmpdir(), 'holvane-e2e-nolog-'));
  try {
    // The data folder is a file, so the log folder under it cannot be made.
    writeFileSync(path.join(profile, 'data'), '');
    const r = spawnSync(automationBinary, [], { env: profileEnv(profile), timeout: 20000, encoding: 'utf8' });
    assert.equal(r.status, 101);
    assert.match(r.stderr, /panicked at [\w/]+\.cpp:\d+:\d+: error while building the application: plugin log failed to start: cannot create the log folder /);
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
});

test('a socket of another user where the running instance would listen gets nothing, and the start goes on', async () => {
  const nobody = 65534;
  const profile = mkdtempSync(path.join(tmpdir(), 'holvane-e2e-foreign-'));
  chmodSync(profile, 0o755);
  const runtime = path.join(profile, 'runtime');
  const folder = path.join(runtime, 'com.holvane.app');
  mkdirSync(folder, { recursive: true });
  chownSync(runtime, nobody, nobody);
  chownSync(folder, nobody, nobody);
  const socketPath = path.join(folder, 'instance.sock');
  const script = [
    'import socket, sys',
    's = socket.socket(socket.AF_UNIX)',
    's.bind(sys.argv[1])',
    's.listen(1)',
    'print("ready", flush=True)',
    'c, _ = s.accept()',
    'data = b""',
    'while True:',
    '    part = c.recv(65536)',
    '    if not part: break',
    '    data += part',
    'print("got", len(data), flush=True)',
  ].join('\n');
  const listener = spawn('setpriv', [`--reuid=${nobody}`, `--regid=${nobody}`, '--clear-groups', '/usr/bin/python3', '-c', script, socketPath]);
  let heard = '';
  listener.stdout.on('data', (d) => (heard += d));
  let program;
  try {
    await waitFor('the other user\'s socket', () => heard.includes('ready'));
    const started = await startPastSingleInstance(profile, runtime, ['--secret-argument']);
    program = started.program;
    await waitFor('the refusal on standard error', () => started.stderr.includes(`single-instance: ${socketPath} is held by another user`));
    // The line may come in more than one piece.
    await waitFor('the listener to see the connection end', () => /got \d+\n/.test(heard));
    assert.match(heard, /got 0\n/);
  } finally {
    program?.kill('SIGKILL');
    listener.kill('SIGKILL');
    rmSync(profile, { recursive: true, force: true });
  }
});

test('a socket path too long for the system is told on standard error, and the start goes on', async () => {
  const profile = mkdtempSync(path.join(tmpdir(), 'holvane-e2e-longrun-'));
  const runtime = path.join(profile, 'r'.repeat(120));
  mkdirSync(runtime, { recursive: true });
  let program;
  try {
    const started = await startPastSingleInstance(profile, runtime);
    program = started.program;
    await waitFor('the reason on standard error', () => started.stderr.includes('single-instance: socket path too long, running without it: '));
  } finally {
    program?.kill('SIGKILL');
    rmSync(profile, { recursive: true, force: true });
  }
});
