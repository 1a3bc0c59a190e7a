// A trigger key pressed in the game, to the page: the time from the XTest press
// (bench/key_inject.cpp, stamped on the wall clock once flushed) to the
// `input://trigger` event in the page's listener, to the store's strip model
// changing (seen at the first animation frame after it), and to the mini bar's
// phase label changing in the page's markup, against the bare XInput2 listener of
// bench/hook_bench.cpp measured in the same run.
//
// Run by hand, from the repository root, after ./scripts/build:
//   node bench/trigger.bench.mjs [presses]      (default 40)
// The program runs under Xvfb with openbox, an xev window holding the keyboard.
// The depart and arrive keys alternate, so that every press changes the strip.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import path from 'node:path';
import { cpus } from 'node:os';
import { startApp, startRun, buildDir, waitFor, sleep } from '../e2e/lib/app.mjs';
import { startGameWindow } from '../e2e/lib/x11.mjs';
import { median } from './lib/procs.mjs';

const presses = Number(process.argv[2] ?? 40);
if (!Number.isInteger(presses) || presses < 2) {
  console.error(`presses must be a whole number above 1, got ${process.argv[2]}`);
  process.exit(2);
}
const injectBinary = path.join(buildDir, 'bench', 'key_inject');
const hookBench = path.join(buildDir, 'bench', 'hook_bench');
for (const f of [injectBinary, hookBench]) {
  if (!existsSync(f)) {
    console.error(`missing ${f}; run ./scripts/build first`);
    process.exit(2);
  }
}

const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.round(p * (s.length - 1)))];
};

// The baseline first, on its own X server, before the program loads the machine.
const hookOut = execFileSync(hookBench, { encoding: 'utf8' });
const bareMatch = /bare XInput2 listener: median\s+([\d.]+) us\s+p99\s+([\d.]+) us/.exec(hookOut);
const oursMatch = /our listener \+ hook:\s+median\s+([\d.]+) us/.exec(hookOut);
if (!bareMatch) throw new Error(`hook_bench printed no bare figure:\n${hookOut}`);
const bareUs = Number(bareMatch[1]);

const app = await startApp({ wm: true, standin: true });
const game = await startGameWindow(app.x.display);
const inject = spawn(injectBinary, [], { env: { ...process.env, DISPLAY: app.x.display }, stdio: ['pipe', 'pipe', 'inherit'] });
const injected = createInterface({ input: inject.stdout });
const stamps = [];
injected.on('line', (l) => stamps.push(l));

async function press(key) {
  const before = stamps.length;
  inject.stdin.write(`${key}\n`);
  const line = await waitFor('the injector', () => stamps[before], 5000, 1);
  if (!line.startsWith('pressed ')) throw new Error(line);
  return Number(line.slice(8)) / 1000;
}

try {
  if ((await app.phase()) !== 'ready') throw new Error('the program did not start');
  const bought = await startRun(app);
  if (bought !== null) throw new Error(`the purchase was refused: ${bought}`);
  for (const [k, v] of [['hotkeyDepart', 'Ctrl+F7'], ['hotkeyArrive', 'Ctrl+F8']]) {
    const r = await app.inPage('return await s.store.updateSetting(args.k, args.v);', { k, v });
    if (r !== null) throw new Error(`${k}: ${r}`);
  }
  await waitFor('the keys bound', () => /trigger keys assigned: panel=-, depart=Ctrl\+F7, arrive=Ctrl\+F8/.test(app.logText()));

  // The page's watchers: the trigger event, the strip model (per frame) and the markup.
  await app.inPage(`
    const w = (window.__bench = { trigger: [], strip: [], dom: [] });
    const now = () => performance.timeOrigin + performance.now();
    await s.shell.listen('input://trigger', () => w.trigger.push(now()));
    let last = s.store.strip;
    const frame = () => {
      const strip = s.store.strip;
      if (strip !== last) { last = strip; w.strip.push(now()); }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    // The phase label of the strip, not any change: its timers tick every second.
    let shown = document.querySelector('.strip .phase')?.textContent ?? null;
    new MutationObserver(() => {
      const text = document.querySelector('.strip .phase')?.textContent ?? null;
      if (text !== shown) { shown = text; w.dom.push(now()); }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    return null;`);

  const toTrigger = [];
  const toStrip = [];
  const toDom = [];
  const firstAfter = (xs, t) => xs.find((v) => v >= t - 1);
  for (let i = 0; i < presses; i++) {
    const key = i % 2 === 0 ? 'ctrl+F7' : 'ctrl+F8';
    const phase = i % 2 === 0 ? 'flight' : 'unloading';
    const t = await press(key);
    await waitFor(`the strip in ${phase}`, async () => (await app.inPage('return s.store.strip.phase;')) === phase, 5000, 5);
    await sleep(100);
    const w = await app.inPage('return window.__bench;');
    const trig = firstAfter(w.trigger, t);
    const strip = firstAfter(w.strip, t);
    const dom = firstAfter(w.dom, t);
    if (trig !== undefined) toTrigger.push(trig - t);
    if (strip !== undefined) toStrip.push(strip - t);
    if (dom !== undefined) toDom.push(dom - t);
    await app.inPage('window.__bench.trigger.length = 0; window.__bench.strip.length = 0; window.__bench.dom.length = 0; return null;');
  }
  const keysSeen = game.output().split(/\n(?=\S)/).filter((b) => b.startsWith('KeyPress event') && /, F[78]\)/.test(b)).length;

  const ms = (v) => `${v.toFixed(2)} ms`;
  const row = (name, xs) =>
    xs.length
      ? `  ${name}: median ${ms(median(xs))}  p90 ${ms(percentile(xs, 0.9))}  (${xs.length} presses)  ratio to bare ${(median(xs) / (bareUs / 1000)).toFixed(1)}`
      : `  ${name}: not seen`;
  console.log(`machine: ${cpus()[0]?.model ?? 'unknown'}, ${cpus().length} threads; Xvfb with openbox`);
  console.log('key press (XTest) to:');
  console.log(`  bare XInput2 listener (hook_bench): median ${ms(bareUs / 1000)}  p99 ${ms(Number(bareMatch[2]) / 1000)}` + (oursMatch ? `; the program's listener + hook there: median ${ms(Number(oursMatch[1]) / 1000)}` : ''));
  // The page's clock counts whole milliseconds, so a figure under one is told
  // only as that bound.
  const resolved = (xs) => (xs.length ? `  input://trigger in the page: within ${Math.max(1, Math.ceil(median(xs)))} ms at the page clock's resolution of 1 ms (median ${ms(median(xs))}, p90 ${ms(percentile(xs, 0.9))}, ${xs.length} presses)` : '  input://trigger in the page: not seen');
  console.log(resolved(toTrigger));
  console.log(toDom.length ? row('the strip\'s phase label changed in the page', toDom) + '  (goal <= 4 ms)' : '  the strip\'s phase label: not seen (the mini bar is not shown)');
  console.log(row('the next frame after the strip changed', toStrip) + '  (goal <= 8 ms)');
  console.log(`  the game window saw ${keysSeen} of ${presses} presses`);
} finally {
  inject.stdin.end();
  await game.stop();
  await app.stop();
}
