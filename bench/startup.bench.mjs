// What the program costs at start and at rest, against the bare engine showing
// the same built page (bench/bare_engine.cpp: one GTK window, one WebKit view,
// the page's files from build/front-dist, nothing else), in the same run:
//   - start-up: from process start to the page's start ended ("[app] ready" in
//     the log: database opened, journal merged, backup made, settings, cached
//     catalogue and prices loaded, the strip drawable) against the bare engine's
//     load event of the same page; rounds alternate, medians compared. Goal <= 1.1.
//   - memory: summed anonymous memory of every process of each (UI, web, network
//     and sandbox helpers) once the start has settled. Goal <= 1.0. Anonymous
//     memory is the process's own; PSS (printed too) divides shared library
//     pages among whoever maps them, so it moves with every other WebKit process
//     on the machine (by up to x1.8 here while other programs ran).
//   - idle CPU: all those processes over the idle window with the strip shown and
//     nothing happening. Goal < 0.3 % of one core and below the bare engine.
//   - wake-ups at idle: voluntary context switches of all their threads per
//     second over the same window (each is a sleep ended by a wake-up). Goal <=
//     the bare engine.
// The bare engine runs twice per round: with the engine's default settings and
// with hardware acceleration off, so that neither side is compared against an
// engine set up to cost more than it has to. The three alternate within a
// round, in an order that turns from round to round.
//
// Run by hand, from the repository root, after ./scripts/build:
//   node bench/startup.bench.mjs [--rounds N] [--rest-rounds R] [--idle-seconds S] [--before DIR]
// (defaults 5 rounds, of which the last 1 also measure memory and idle, 60 s),
// HOLVANE_BUILD_DIR=<build folder> if not build/. --before DIR adds the program
// of another build folder (an earlier commit's) as a fourth side of every round,
// on the same profile, so that a change is measured before and after in one run.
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
import { buildDir, waitFor, sleep, standinEnv, profileEnv } from '../e2e/lib/app.mjs';
import { startXvfb } from '../e2e/lib/x11.mjs';
import { startStandin } from '../e2e/standin/server.mjs';
import { treePss, treeCpu, cpuBetween, treeSleeps, sleepsBetween, settle, median } from './lib/procs.mjs';

const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '5' },
    'rest-rounds': { type: 'string', default: '1' },
    'idle-seconds': { type: 'string', default: '60' },
    before: { type: 'string' },
  },
});
const rounds = Number(values.rounds);
const restRounds = Number(values['rest-rounds']);
const idleSeconds = Number(values['idle-seconds']);
if (!Number.isInteger(rounds) || rounds < 1 || !Number.isInteger(restRounds) || restRounds < 1 || restRounds > rounds || !(idleSeconds > 0)) {
  console.error('--rounds must be a whole number above 0, --rest-rounds one from 1 to the rounds, --idle-seconds above 0');
  process.exit(2);
}

const programBinary = path.join(buildDir, 'holvane');
const beforeBinary = values.before ? path.join(path.resolve(values.before), 'holvane') : null;
const bareBinary = path.join(buildDir, 'bench', 'bare_engine');
const pageDir = path.join(buildDir, 'front-dist');
for (const f of [programBinary, bareBinary, path.join(pageDir, 'index.html'), ...(beforeBinary ? [beforeBinary] : [])]) {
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
  const env = { ...profileEnv(profile, display), ...standinEnv(standin) };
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
async function startProgram(display, binary = programBinary) {
  const before = readyLines().length;
  const t0 = Date.now();
  const child = spawn(binary, [], { env: envFor(display), stdio: 'ignore' });
  const line = await waitFor('the program to start', () => readyLines()[before] ?? null, 60000, 5);
  const pageMs = Number(/"ms":(\d+)/.exec(line)?.[1]);
  return { child, ms: lineEpoch(line) - t0, pageMs };
}

/** Starts the bare engine; answers {child, ms: process start to the page's load event}. */
async function startBare(display, flags = []) {
  const t0 = Date.now();
  const child = spawn(bareBinary, [pageDir, '420', '40', ...flags], { env: envFor(display), stdio: ['ignore', 'pipe', 'ignore'] });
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

  // The three sides, each started and (in the last rounds) measured at rest
  // under a screen of its own.
  const sides = {
    ours: { name: 'holvane', starts: [], pageMs: [], rest: [] },
    bare: { name: 'bare engine, default settings', flags: [], starts: [], rest: [] },
    bareOff: { name: 'bare engine, acceleration off', flags: ['--no-acceleration'], starts: [], rest: [] },
    ...(beforeBinary ? { before: { name: 'holvane, the --before build', binary: beforeBinary, starts: [], pageMs: [], rest: [] } } : {}),
  };
  const runProgram = (side) => async (measure) => {
    const passes = passesDone();
    const syncs = syncLines().length;
    await withScreen(async (x) => {
      const s = await startProgram(x.display, side.binary);
      side.starts.push(s.ms);
      side.pageMs.push(s.pageMs);
      if (measure) {
        // A start begins a price pass when the cached prices are old; the rest
        // is measured after it.
        const due = await waitFor('the background sync of this start', () => syncLines()[syncs] ?? null, 30000, 100);
        if (due.includes('"prices":true')) await waitFor('the price pass of this start', () => passesDone() > passes, 180000, 200);
        side.rest.push(await atRest(s.child));
      }
      await stopChild(s.child);
    });
  };
  const runOurs = runProgram(sides.ours);
  const runBare = (side) => async (measure) => {
    await withScreen(async (x) => {
      const s = await startBare(x.display, side.flags);
      side.starts.push(s.ms);
      if (measure) side.rest.push(await atRest(s.child));
      await stopChild(s.child);
    });
  };
  const order = [runOurs, runBare(sides.bare), runBare(sides.bareOff), ...(sides.before ? [runProgram(sides.before)] : [])];
  for (let round = 0; round < rounds; round++) {
    const measure = round >= rounds - restRounds;
    for (let i = 0; i < order.length; i++) await order[(round + i) % order.length](measure);
  }
  const rest = {};
  for (const [key, side] of Object.entries(sides)) rest[key] = restMedian(side.rest);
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
  const ratio = (a, b) => (b > 0 ? fmt(a / b, 2) : 'n/a');
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(`machine: ${cpus()[0]?.model ?? 'unknown'}, ${cpus().length} threads; Xvfb with openbox; load average at the end ${load}`);
  console.log(`start-up (process start to ready), ${rounds} rounds, medians:`);
  for (const side of [sides.bare, sides.bareOff]) console.log(`  ${side.name.padEnd(31)} ${fmt(median(side.starts), 0)} ms   (${side.starts.map((v) => fmt(v, 0)).join(', ')})`);
  const ours = median(sides.ours.starts);
  console.log(`  holvane, full start:            ${fmt(ours, 0)} ms   (${sides.ours.starts.map((v) => fmt(v, 0)).join(', ')}; of it in the page ${fmt(median(sides.ours.pageMs), 0)} ms)`);
  console.log(`  ratio ${ratio(ours, median(sides.bare.starts))} to the default engine, ${ratio(ours, median(sides.bareOff.starts))} to the engine with acceleration off (goal <= 1.1)`);
  if (sides.before) {
    const was = median(sides.before.starts);
    console.log(`  the --before build:             ${fmt(was, 0)} ms   (${sides.before.starts.map((v) => fmt(v, 0)).join(', ')}; of it in the page ${fmt(median(sides.before.pageMs), 0)} ms); ratio ${ratio(was, median(sides.bare.starts))} to the default engine; this build / before ${ratio(ours, was)}`);
  }
  const parts = (r) => r.pss.parts.filter((p) => p.anonMib > 0.05).map((p) => `${p.name} ${fmt(p.anonMib)}`).join(', ');
  console.log(`memory after the start settled, all processes, median of ${restRounds} round(s): anonymous (PSS)`);
  const programs = sides.before ? ['ours', 'before'] : ['ours'];
  for (const key of ['bare', 'bareOff', ...programs]) console.log(`  ${sides[key].name.padEnd(31)} ${fmt(rest[key].pss.anonMib)} MiB (${fmt(rest[key].pss.mib)})   [${parts(rest[key])}]`);
  console.log(`  ratio ${ratio(rest.ours.pss.anonMib, rest.bare.pss.anonMib)} to the default engine, ${ratio(rest.ours.pss.anonMib, rest.bareOff.pss.anonMib)} to the engine with acceleration off (goal <= 1.0); the engine with an empty page: ${fmt(rest.empty.pss.anonMib)} MiB (${fmt(rest.empty.pss.mib)})`);
  const chromium = ['chromium', 'chromium-browser'].find((c) => spawnSync('which', [c]).status === 0);
  console.log(chromium ? `  (a Chromium tab: ${chromium} is installed but not measured by this script)` : '  (no Chromium installed: no tab to compare with)');
  const busy = (r) => r.cpu.parts.filter((p) => p.seconds > 0).map((p) => `${p.name} ${fmt(p.seconds, 2)} s`).join(', ') || 'none';
  console.log(`idle over ${idleSeconds} s with the mini bar shown, all processes: CPU share of one core, wake-ups per second`);
  for (const key of ['bare', 'bareOff', ...programs, 'empty']) {
    const name = key === 'empty' ? 'the engine with an empty page' : sides[key].name;
    console.log(`  ${name.padEnd(31)} ${fmt(rest[key].cpuPercent, 3)} %   ${fmt(rest[key].wakeups)}/s   (${busy(rest[key])})`);
  }
  console.log(`  CPU ratio ${ratio(rest.ours.cpuPercent, rest.bare.cpuPercent)} to the default engine, ${ratio(rest.ours.cpuPercent, rest.bareOff.cpuPercent)} with acceleration off (goal < 0.3 % and <= 1.0)`);
  console.log(`  wake-up ratio ${ratio(rest.ours.wakeups, rest.bare.wakeups)} to the default engine, ${ratio(rest.ours.wakeups, rest.bareOff.wakeups)} with acceleration off (goal <= 1.0)`);
  if (sides.before) {
    console.log(`the --before build, in the same rounds: memory ratio ${ratio(rest.before.pss.anonMib, rest.bare.pss.anonMib)}, CPU ratio ${ratio(rest.before.cpuPercent, rest.bare.cpuPercent)}, wake-up ratio ${ratio(rest.before.wakeups, rest.bare.wakeups)} to the default engine;`);
    console.log(`  this build / before: memory ${ratio(rest.ours.pss.anonMib, rest.before.pss.anonMib)}, CPU ${ratio(rest.ours.cpuPercent, rest.before.cpuPercent)}, wake-ups ${ratio(rest.ours.wakeups, rest.before.wakeups)}`);
  }
} finally {
  await standin.close();
  rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  rmSync(emptyDir, { recursive: true, force: true });
}

/** Memory, idle CPU and wake-ups of a started process tree, once it has settled. */
async function atRest(child) {
  await settle(child.pid);
  const pss = treePss(child.pid);
  const before = treeCpu(child.pid);
  const slept = treeSleeps(child.pid);
  await sleep(idleSeconds * 1000);
  const cpu = cpuBetween(before, treeCpu(child.pid));
  const wakeups = sleepsBetween(slept, treeSleeps(child.pid)).count / idleSeconds;
  return { pss, cpu, cpuPercent: (cpu.seconds / idleSeconds) * 100, wakeups };
}

/** The rest figures of several rounds: each figure's median, the parts of the median round by memory. */
function restMedian(list) {
  const byAnon = [...list].sort((a, b) => a.pss.anonMib - b.pss.anonMib);
  const byCpu = [...list].sort((a, b) => a.cpuPercent - b.cpuPercent);
  const mid = (xs) => xs[(xs.length - 1) >> 1];
  return {
    pss: { ...mid(byAnon).pss, anonMib: median(list.map((r) => r.pss.anonMib)), mib: median(list.map((r) => r.pss.mib)) },
    cpu: mid(byCpu).cpu,
    cpuPercent: median(list.map((r) => r.cpuPercent)),
    wakeups: median(list.map((r) => r.wakeups)),
  };
}
