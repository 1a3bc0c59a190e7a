// What the program costs at start and at rest, against the bare engine showing
// the same built page (bench/bare_engine.cpp: one GTK window, one WebKit view,
// the page's files from build/front-dist, nothing else), in the same run:
//   - start-up: from process start to the page's start ended ("[app] ready" in
//     the log: database opened, journal merged, backup made, settings, cached
//     catalogue and prices loaded, the strip drawable) against the bare engine's
//     load event of the same page; rounds alternate, medians compared. Goal <= 1.1.
//   - memory: summed PSS of every process of each (UI, web, network and sandbox
//     helpers) once the start has settled. Goal <= 1.0.
//   - idle CPU: all those processes over the idle window with the strip shown and
//     nothing happening (the page's 1 s and 15 s clocks running). Goal < 0.3 % of
//     one core.
//
// Run by hand, from the repository root, after ./scripts/build:
//   node bench/startup.bench.mjs [--rounds N] [--idle-seconds S]
// (defaults 5 rounds, 60 s), HOLVANE_BUILD_DIR=<build folder> if not build/.
// Each side runs under an X server of its own with openbox, over an xterm
// standing in for the game; the program gets the HTTPS stand-in of the price
// service with the recorded answers and a profile whose catalogue and prices
// are already cached (a first start fills it and is not counted).
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir, cpus } from 'node:os';
import path from 'node:path';
import { once } from 'node:events';
import { parseArgs } from 'node:util';
import { buildDir, waitFor, sleep, standinEnv } from '../e2e/lib/app.mjs';
import { startXvfb } from '../e2e/lib/x11.mjs';
import { startStandin } from '../e2e/standin/server.mjs';
import { treePss, treeCpu, cpuBetween, settle, median } from './lib/procs.mjs';

const { values } = parseArgs({ options: { rounds: { type: 'string', default: '5' }, 'idle-seconds': { type: 'string', default: '60' } } });
const rounds = Number(values.rounds);
const idleSeconds = Number(values['idle-seconds']);
if (!Number.isInteger(rounds) || rounds < 1 || !(idleSeconds > 0)) {
  console.error('--rounds must be a whole number above 0 and --idle-seconds above 0');
  process.exit(2);
}

const programBinary = path.join(buildDir, 'holvane');
const bareBinary = path.join(buildDir, 'bench', 'bare_engine');
const pageDir = path.join(buildDir, 'front-dist');
for (const f of [programBinary, bareBinary, path.join(pageDir, 'index.html')]) {
  if (!existsSync(f)) {
    console.error(`missing ${f}; run ./scripts/build first`);
    process.exit(2);
  }
}

const standin = await startStandin();
const emptyDir = mkdtempSync(path.join(tmpdir(), 'holvane-bench-empty-'));
writeFileSync(path.join(emptyDir, 'index.html'), '<!doctype html><html><body></body></html>');
const profile = mkdtempSync(path.join(tmpdir(), 'holvane-bench-'));
const logFile = path.join(profile, 'data', 'com.holvane.app', 'logs', 'holvane.log');

function envFor(display) {
  const env = {
    ...process.env,
    DISPLAY: display,
    HOME: profile,
    XDG_CONFIG_HOME: path.join(profile, 'config'),
    XDG_DATA_HOME: path.join(profile, 'data'),
    XDG_CACHE_HOME: path.join(profile, 'cache'),
    XDG_RUNTIME_DIR: path.join(profile, 'runtime'),
    ...standinEnv(standin),
  };
  delete env.WAYLAND_DISPLAY;
  return env;
}

async function withScreen(fn) {
  const x = await startXvfb({ wm: true });
  const game = spawn('xterm', ['-geometry', '160x60+0+0'], { env: { ...process.env, DISPLAY: x.display }, stdio: 'ignore' });
  await sleep(300);
  try {
    return await fn(x);
  } finally {
    game.kill('SIGTERM');
    await x.stop();
  }
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const ended = await Promise.race([once(child, 'exit').then(() => true), sleep(10000).then(() => false)]);
  if (!ended) {
    child.kill('SIGKILL');
    await once(child, 'exit');
  }
}

const logText = () => (existsSync(logFile) ? readFileSync(logFile, 'utf8') : '');
const passesDone = () => logText().split('\n').filter((l) => l.includes('[INFO] [sync] prices sync finished')).length;
const syncLines = () => logText().split('\n').filter((l) => l.includes('[INFO] [ui] background sync '));
const readyLines = () => logText().split('\n').filter((l) => l.includes('[INFO] [app] ready'));
// The log's clock is the machine's local time.
const lineEpoch = (line) => new Date(line.slice(0, 23).replace(' ', 'T')).getTime();

/** Starts the program; answers {child, ms: process start to ready, pageMs}. */
async function startProgram(display) {
  const before = readyLines().length;
  const t0 = Date.now();
  const child = spawn(programBinary, [], { env: envFor(display), stdio: 'ignore' });
  const line = await waitFor('the program to start', () => readyLines()[before] ?? null, 60000, 5);
  const pageMs = Number(/"ms":(\d+)/.exec(line)?.[1]);
  return { child, ms: lineEpoch(line) - t0, pageMs };
}

/** Starts the bare engine; answers {child, ms: process start to the page's load event}. */
async function startBare(display) {
  const t0 = Date.now();
  const child = spawn(bareBinary, [pageDir, '420', '40'], { env: envFor(display), stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  const drawn = await waitFor('the bare engine to draw', () => /drawn ([\d.]+)/.exec(out), 60000, 5);
  return { child, ms: Number(drawn[1]) - t0 };
}

try {
  // The first start fetches the catalogue and prices into the profile; the
  // rounds then start as a player's evening does, from the cached data.
  await withScreen(async (x) => {
    const { child } = await startProgram(x.display);
    await waitFor('the first price pass', () => passesDone() > 0, 180000, 200);
    await settle(child.pid);
    await stopChild(child);
  });

  const ours = [];
  const bare = [];
  const pageMs = [];
  let rest = null;
  for (let round = 0; round < rounds; round++) {
    const last = round === rounds - 1;
    const passes = passesDone();
    const syncs = syncLines().length;
    const r1 = await withScreen(async (x) => {
      const s = await startProgram(x.display);
      ours.push(s.ms);
      pageMs.push(s.pageMs);
      let measured = null;
      if (last) {
        // A start begins a price pass when the cached prices are old; the rest
        // is measured after it.
        const due = await waitFor('the background sync of this start', () => syncLines()[syncs] ?? null, 30000, 100);
        if (due.includes('"prices":true')) await waitFor('the price pass of this start', () => passesDone() > passes, 180000, 200);
        measured = await atRest(s.child);
      }
      await stopChild(s.child);
      return measured;
    });
    const r2 = await withScreen(async (x) => {
      const s = await startBare(x.display);
      bare.push(s.ms);
      let measured = null;
      if (last) measured = await atRest(s.child);
      await stopChild(s.child);
      return measured;
    });
    if (last) rest = { ours: r1, bare: r2 };
  }
  // What the engine costs with nothing in it: an empty page, at rest.
  rest.empty = await withScreen(async (x) => {
    const child = spawn(bareBinary, [emptyDir, '420', '40'], { env: envFor(x.display), stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    await waitFor('the empty page', () => out.includes('drawn'), 60000, 5);
    const measured = await atRest(child);
    await stopChild(child);
    return measured;
  });

  const fmt = (n, d = 1) => n.toFixed(d);
  console.log(`machine: ${cpus()[0]?.model ?? 'unknown'}, ${cpus().length} threads; Xvfb with openbox`);
  console.log(`start-up (process start to ready), ${rounds} rounds, medians:`);
  console.log(`  bare engine, same page:   ${fmt(median(bare), 0)} ms   (${bare.map((v) => fmt(v, 0)).join(', ')})`);
  console.log(`  holvane, full start:      ${fmt(median(ours), 0)} ms   (${ours.map((v) => fmt(v, 0)).join(', ')}; of it in the page ${fmt(median(pageMs), 0)} ms)`);
  console.log(`  ratio ${fmt(median(ours) / median(bare), 2)} (goal <= 1.1)`);
  const parts = (r) => r.pss.parts.filter((p) => p.mib > 0.05).map((p) => `${p.name} ${fmt(p.mib)}`).join(', ');
  console.log('memory (summed PSS after the start settled):');
  console.log(`  bare engine: ${fmt(rest.bare.pss.mib)} MiB   (${parts(rest.bare)})`);
  console.log(`  holvane:     ${fmt(rest.ours.pss.mib)} MiB   (${parts(rest.ours)})`);
  console.log(`  ratio ${fmt(rest.ours.pss.mib / rest.bare.pss.mib, 2)} (goal <= 1.0); the engine with an empty page: ${fmt(rest.empty.pss.mib)} MiB`);
  const chromium = ['chromium', 'chromium-browser'].find((c) => spawnSync('which', [c]).status === 0);
  console.log(chromium ? `  (a Chromium tab: ${chromium} is installed but not measured by this script)` : '  (no Chromium installed: no tab to compare with)');
  const busy = (r) => r.cpu.parts.filter((p) => p.seconds > 0).map((p) => `${p.name} ${fmt(p.seconds, 2)} s`).join(', ') || 'none';
  console.log(`idle CPU over ${idleSeconds} s, all processes, share of one core:`);
  console.log(`  bare engine: ${fmt(rest.bare.cpuPercent, 3)} %   (${busy(rest.bare)})`);
  console.log(`  holvane:     ${fmt(rest.ours.cpuPercent, 3)} %   (${busy(rest.ours)})`);
  console.log(`  the engine with an empty page: ${fmt(rest.empty.cpuPercent, 3)} %   (${busy(rest.empty)})`);
  console.log(`  goal < 0.3 %; ratio to the bare engine ${rest.bare.cpu.seconds > 0 ? fmt(rest.ours.cpu.seconds / rest.bare.cpu.seconds, 2) : 'n/a (bare used nothing)'}`);
} finally {
  await standin.close();
  rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  rmSync(emptyDir, { recursive: true, force: true });
}

/** Memory and idle CPU of a started process tree, once it has settled. */
async function atRest(child) {
  await settle(child.pid);
  const pss = treePss(child.pid);
  const before = treeCpu(child.pid);
  await sleep(idleSeconds * 1000);
  const cpu = cpuBetween(before, treeCpu(child.pid));
  return { pss, cpu, cpuPercent: (cpu.seconds / idleSeconds) * 100 };
}
