// A minimal WebDriver client for WebKitWebDriver: sessions, scripts, elements.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import net from 'node:net';

export async function freePort() {
  const srv = net.createServer();
  srv.listen(0, '127.0.0.1');
  await once(srv, 'listening');
  const { port } = srv.address();
  srv.close();
  await once(srv, 'close');
  return port;
}

export async function startDriver(env) {
  const port = await freePort();
  const proc = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 200; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) break;
    } catch {
      /* not listening yet */
    }
    await new Promise((res) => setTimeout(res, 50));
  }
  return {
    base,
    stderr: () => stderr,
    async stop() {
      if (proc.exitCode === null) {
        proc.kill('SIGTERM');
        await once(proc, 'exit').catch(() => {});
      }
    },
  };
}

async function call(base, method, path, body, timeoutMs) {
  const r = await fetch(`${base}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: timeoutMs === undefined ? undefined : AbortSignal.timeout(timeoutMs),
  }).catch((e) => {
    throw e.name === 'TimeoutError' ? new Error(`WebDriver ${method} ${path}: no answer in ${timeoutMs} ms`) : e;
  });
  const json = await r.json().catch(() => ({}));
  if (!r.ok) {
    const v = json.value ?? {};
    throw new Error(`WebDriver ${method} ${path}: ${v.error ?? r.status}: ${v.message ?? ''}`);
  }
  return json.value;
}

export async function newSession(driver, binary, args = ['--automation']) {
  // The driver waits for ever for a browser that ended before it connected.
  const value = await call(
    driver.base,
    'POST',
    '/session',
    { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } } },
    60_000,
  );
  const id = value.sessionId;
  const s = `/session/${id}`;
  return {
    id,
    execute: (script, args = []) => call(driver.base, 'POST', `${s}/execute/sync`, { script, args }),
    executeAsync: (script, args = []) => call(driver.base, 'POST', `${s}/execute/async`, { script, args }),
    setTimeouts: (t) => call(driver.base, 'POST', `${s}/timeouts`, t),
    url: () => call(driver.base, 'GET', `${s}/url`),
    find: async (css) => {
      const v = await call(driver.base, 'POST', `${s}/element`, { using: 'css selector', value: css });
      return Object.values(v)[0];
    },
    text: (el) => call(driver.base, 'GET', `${s}/element/${el}/text`),
    click: (el) => call(driver.base, 'POST', `${s}/element/${el}/click`, {}),
    /** Real input through the driver: a list of input sources with their ticks (WebDriver actions). */
    actions: (sources) => call(driver.base, 'POST', `${s}/actions`, { actions: sources }),
    releaseActions: () => call(driver.base, 'DELETE', `${s}/actions`),
    close: () => call(driver.base, 'DELETE', s).catch(() => {}),
  };
}
