// Starts the real program (the automation build) under an X server of the
// test's own, with a fresh profile, and drives its page through WebKitWebDriver.
import { mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startXvfb } from './x11.mjs';
import { startDriver, newSession } from './webdriver.mjs';
import { startStandin } from '../standin/server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const buildDir = process.env.HOLVANE_BUILD_DIR ? path.resolve(process.env.HOLVANE_BUILD_DIR) : path.join(root, 'build');
export const automationBinary = path.join(buildDir, 'holvane-automation');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, fn, timeoutMs = 15000, stepMs = 50) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(stepMs);
  }
}

/** What points the program at a stand-in price service (e2e/standin) and has it trust its certificate. */
export const standinEnv = (standin) => ({ HOLVANE_UEX_BASE: standin.url, HOLVANE_CA_FILE: standin.caFile });

/** Runs `fn(standin)` with a stand-in price service of its own (with `faults`), closed afterwards. */
export async function withStandin(fn, faults = {}) {
  const standin = await startStandin({ faults });
  try {
    return await fn(standin);
  } finally {
    await standin.close();
  }
}

/**
 * A running run: the hold set to 64 SCU and 4 SCU of the catalogue's first
 * commodity bought at its first terminal. Answers the refusal, or null.
 */
export const startRun = (app) =>
  app.inPage(`
    const r = s.store.reference;
    const terminalId = [...r.terminals.keys()][0];
    const commodityId = [...r.commodities.keys()][0];
    const hold = await s.store.updateSetting('scuCapacity', 64);
    if (hold !== null) return hold;
    return await s.store.buy({ terminalId, commodityId, scu: 4, price: 100, knownScu: null });`);

/** The environment of a program with a profile folder of its own, on the X server `display`. */
export const profileEnv = (profile, display) => ({
  ...process.env,
  DISPLAY: display,
  HOME: profile,
  XDG_CONFIG_HOME: path.join(profile, 'config'),
  XDG_DATA_HOME: path.join(profile, 'data'),
  XDG_CACHE_HOME: path.join(profile, 'cache'),
  XDG_RUNTIME_DIR: path.join(profile, 'runtime'),
});

/**
 * options: {wm, env, standin (the price service to use, or true for one of its
 *   own, closed by stop), profile (reuse a folder), x (reuse an X server), binary,
 *   waitForStart (default true: answer once the page's own start has ended)}
 * Answers {session, x, standin, profile, env, invoke, events, logText, status, stop}.
 */
export async function startApp(options = {}) {
  const ownStandin = options.standin === true ? await startStandin() : null;
  const standin = ownStandin ?? options.standin ?? null;
  const x = options.x ?? (await startXvfb({ wm: options.wm ?? false }));
  const profile = options.profile ?? mkdtempSync(path.join(tmpdir(), 'holvane-e2e-'));
  const statusFile = path.join(profile, `status-${Date.now()}-${Math.random().toString(16).slice(2)}`);
  const env = {
    ...profileEnv(profile, x.display),
    HOLVANE_E2E_BINARY: options.binary ?? automationBinary,
    HOLVANE_E2E_STATUS: statusFile,
    // A closed local port: a test that brings no price service of its own never
    // reaches the real one, and the page's first start fails at once.
    HOLVANE_UEX_BASE: 'https://127.0.0.1:9/2.0',
    ...(standin ? standinEnv(standin) : {}),
    ...(options.env ?? {}),
  };
  delete env.WAYLAND_DISPLAY;
  const driver = await startDriver(env);
  let session;
  try {
    session = await newSession(driver, path.join(here, 'run-app.sh'));
  } catch (e) {
    await driver.stop();
    if (!options.x) await x.stop();
    await ownStandin?.close();
    throw new Error(`${e.message}\n${driver.stderr()}`);
  }
  try {
    await session.setTimeouts({ script: 30000 });
    await waitFor('the page', () =>
      session.execute(
        "return document.readyState === 'complete' && !!window.webkit?.messageHandlers?.holvane && typeof globalThis[Symbol.for('holvane.event')] === 'function';",
      ),
    );
    // Record every event the shell delivers, then hand it on to the page.
    await session.execute(`
      const k = Symbol.for('holvane.event');
      const page = globalThis[k];
      window.__e2eEvents = [];
      globalThis[k] = (event, payload, ids) => {
        window.__e2eEvents.push({ event, payload: JSON.parse(payload), ids });
        return page(event, payload, ids);
      };`);
  } catch (e) {
    // The driver and the X server are child processes: left running, they keep
    // the test file from ever ending.
    await session.close();
    await driver.stop();
    if (!options.x) await x.stop();
    await ownStandin?.close();
    throw e;
  }

  const logFile = path.join(env.XDG_DATA_HOME, 'com.holvane.app', 'logs', 'holvane.log');
  let logMarkers = 0;
  const phaseScript = "return globalThis[Symbol.for('holvane.automation')]?.store?.phase ?? null;";
  const app = {
    /** The store's start phase: booting, ready or failed. */
    phase: () => session.execute(phaseScript),
    /** Waits until a price sync has ended with prices noted (the start's own, against a stand-in). */
    waitForPriceSync: (timeoutMs = 90000) =>
      waitFor('the price sync to end', () => app.inPage('return s.store.pricesSyncedAt !== null && !s.store.priceSync.running;'), timeoutMs),
    /**
     * Waits until the page's start has ended and the window it shows has stopped
     * moving (a failed start still expands and fits it); answers how the start
     * ended (ready or failed).
     */
    async waitForStart(timeoutMs = 30000) {
      const phase = await waitFor('the page to start', async () => {
        const p = await session.execute(phaseScript);
        return p === 'ready' || p === 'failed' ? p : null;
      }, timeoutMs);
      // Still for a whole second: under load the page's queued window steps
      // may lie some hundred milliseconds apart.
      await app.settled(1000, timeoutMs);
      return phase;
    },
    /** Waits until the window has kept its place and size for `stillMs`. */
    async settled(stillMs = 1000, timeoutMs = 30000) {
      const geometry = async () =>
        JSON.stringify([await app.invoke('plugin:window|outer_position'), await app.invoke('plugin:window|outer_size')]);
      let last = await geometry();
      let stillSince = Date.now();
      await waitFor('the window to settle', async () => {
        await sleep(100);
        const now = await geometry();
        if (now !== last) stillSince = Date.now();
        last = now;
        return Date.now() - stillSince >= stillMs;
      }, timeoutMs);
    },
    /**
     * Waits until the page's viewport has the window's size and shows the whole
     * root, and nothing of it has moved for `stillMs`: the window follows a
     * change of the content a moment later, and the viewport follows the
     * window later still, so a press aimed before then may fall outside the
     * page. And a window that shrinks towards its corner moves: the driver's
     * press and release keep their place in the page, not on the screen, so a
     * click made across that move reads as a drag.
     */
    async viewFitted(timeoutMs = 15000, stillMs = 300) {
      let last = null;
      let stillSince = 0;
      await waitFor('the page fitted to the window', async () => {
        const view = await session.execute(
          "const b = document.querySelector('.hv-root')?.getBoundingClientRect(); return b ? [innerWidth, innerHeight, b.left, b.top, b.right, b.bottom] : null;",
        );
        const size = await app.invoke('plugin:window|outer_size');
        const at = await app.invoke('plugin:window|outer_position');
        const fits = view && view[0] === size.width && view[1] === size.height && view[4] <= view[0] + 0.5 && view[5] <= view[1] + 0.5;
        const now = JSON.stringify([view, size, at]);
        if (!fits || now !== last) stillSince = Date.now();
        last = now;
        return fits && Date.now() - stillSince >= stillMs;
      }, timeoutMs);
    },
    session,
    x,
    standin,
    profile,
    env,
    logFile,
    /** Calls a command the way the page does; answers the reply {ok} or {err} (a large one parsed from its text). */
    call: (cmd, args = {}) =>
      session.executeAsync(
        `const [cmd, args, done] = arguments;
         window.webkit.messageHandlers.holvane.postMessage({ cmd, args })
           .then((r) => done(typeof r === 'string' ? JSON.parse(r) : r), (e) => done({ bridgeError: String(e) }));`,
        [cmd, args],
      ),
    /** Like call, but throws on {err}. */
    async invoke(cmd, args = {}) {
      const r = await app.call(cmd, args);
      if (r && 'err' in r) throw new Error(r.err);
      if (r && 'bridgeError' in r) throw new Error(r.bridgeError);
      return r?.ok ?? null;
    },
    /**
     * Runs an async script body in the page with `s` (the page's modules, see
     * front/src/automation_surface.ts) and `args` in scope; answers its value.
     */
    async inPage(body, args = {}) {
      const r = await session.executeAsync(
        `const [args, done] = arguments; const s = globalThis[Symbol.for('holvane.automation')];
         (async () => { ${body} })().then((v) => done({ ok: v }), (e) => done({ err: String(e) + (e && e.stack ? ' ' + e.stack : '') }));`,
        [args],
      );
      if ('err' in r) throw new Error(r.err);
      return r.ok;
    },
    /** Listens through the event plugin; events land in app.events(). */
    listen: (event) => app.invoke('plugin:event|listen', { event }),
    events: () => session.execute('return window.__e2eEvents;'),
    logText: () => (existsSync(logFile) ? readFileSync(logFile, 'utf8') : ''),
    /**
     * Waits until every line the page has logged so far is in the file. The page
     * sends its lines without waiting, in order, so a marker line sent after
     * them lands after them.
     */
    async logCaughtUp() {
      const line = `log marker ${++logMarkers}`;
      await app.inPage('s.logger.info("e2e", args.line);', { line });
      await waitFor('the log to catch up', () => app.logText().includes(`[INFO] [e2e] ${line}\n`));
    },
    status: () => (existsSync(statusFile) ? Number(readFileSync(statusFile, 'utf8').trim()) : null),
    async waitForExit(timeoutMs = 15000) {
      return waitFor('the program to exit', () => (app.status() === null ? null : { code: app.status() }), timeoutMs).then((r) => r.code);
    },
    async stop({ keepProfile = false } = {}) {
      await session.close();
      // The program may still be writing its last files into the profile.
      await waitFor('the program to end', () => app.status() !== null, 5000).catch(() => {});
      await driver.stop();
      if (!options.x) await x.stop();
      await ownStandin?.close();
      if (!keepProfile && !options.profile) rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
    },
  };
  // The page starts by itself (database, settings, catalogue); tests begin once
  // that start has ended, so that their own work never interleaves with it.
  if (options.waitForStart !== false) {
    try {
      await app.waitForStart();
    } catch (e) {
      // Stopped, as above; the profile stays, for its log.
      const status = app.status();
      await app.stop({ keepProfile: true });
      const ended = status === null ? 'was still running' : `had ended with status ${status}`;
      throw new Error(`${e.message}; the program ${ended}; its log: ${logFile}`, { cause: e });
    }
  }
  return app;
}
