// What a program costs the machine, read from /proc: the process and all its
// descendants (the UI process, WebKit's web and network processes and their
// sandbox helpers), their anonymous and proportional memory, the CPU time they
// used and how often their threads went to sleep (each sleep is a later wake-up).
import { readdirSync, readFileSync } from 'node:fs';

const TICKS_PER_SECOND = 100; // USER_HZ on Linux

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The command name may hold spaces and parentheses: split after the last ')'.
    const close = text.lastIndexOf(')');
    const name = text.slice(text.indexOf('(') + 1, close);
    const fields = text.slice(close + 2).split(' ');
    return { pid, name, ppid: Number(fields[1]), utime: Number(fields[11]), stime: Number(fields[12]) };
  } catch {
    return null; // ended meanwhile
  }
}

/** The process and every descendant alive now. */
export function processTree(rootPid) {
  const all = readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .map((d) => stat(Number(d)))
    .filter(Boolean);
  const byParent = new Map();
  for (const p of all) {
    if (!byParent.has(p.ppid)) byParent.set(p.ppid, []);
    byParent.get(p.ppid).push(p);
  }
  const tree = [];
  const root = all.find((p) => p.pid === rootPid);
  if (!root) return tree;
  const stack = [root];
  while (stack.length) {
    const p = stack.pop();
    tree.push(p);
    stack.push(...(byParent.get(p.pid) ?? []));
  }
  return tree;
}

function rollup(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
    return { pss: field('Pss'), anon: field('Anonymous') };
  } catch {
    return { pss: 0, anon: 0 };
  }
}

/**
 * Summed memory of the tree in MiB, with each process's share: `mib` the PSS,
 * `anonMib` the anonymous memory, which no other process on the machine
 * shares; PSS moves with whatever else maps the same library pages.
 */
export function treePss(rootPid) {
  const parts = processTree(rootPid).map((p) => {
    const r = rollup(p.pid);
    return { name: p.name, pid: p.pid, mib: r.pss / 1024, anonMib: r.anon / 1024 };
  });
  return { mib: parts.reduce((a, p) => a + p.mib, 0), anonMib: parts.reduce((a, p) => a + p.anonMib, 0), parts };
}

/** Voluntary context switches so far of every thread of the tree, keyed by thread. */
export function treeSleeps(rootPid) {
  const byTask = new Map();
  for (const p of processTree(rootPid)) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${p.pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tasks) {
      try {
        const m = /^voluntary_ctxt_switches:\s+(\d+)/m.exec(readFileSync(`/proc/${p.pid}/task/${tid}/status`, 'utf8'));
        if (m) byTask.set(`${p.pid}/${tid}`, { name: p.name, count: Number(m[1]) });
      } catch {
        // ended meanwhile
      }
    }
  }
  return byTask;
}

/** Sleeps between two readings, over the threads alive at the second, by process name. */
export function sleepsBetween(before, after) {
  let count = 0;
  const byName = new Map();
  for (const [task, a] of after) {
    const used = a.count - (before.get(task)?.count ?? 0);
    count += used;
    byName.set(a.name, (byName.get(a.name) ?? 0) + used);
  }
  return { count, byName };
}

/** CPU seconds used so far by the tree's living processes, keyed by pid. */
export function treeCpu(rootPid) {
  const byPid = new Map();
  for (const p of processTree(rootPid)) byPid.set(p.pid, { name: p.name, seconds: (p.utime + p.stime) / TICKS_PER_SECOND });
  return byPid;
}

/** CPU seconds used between two readings, over the processes alive at both. */
export function cpuBetween(before, after) {
  let seconds = 0;
  const parts = [];
  for (const [pid, a] of after) {
    const b = before.get(pid);
    const used = a.seconds - (b ? b.seconds : 0);
    seconds += used;
    parts.push({ name: a.name, pid, seconds: used });
  }
  return { seconds, parts };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Waits until the tree has used under `quietTicks` clock ticks in each of two
 * windows of one second in a row (the boot, the first price pass and the first
 * layout have ended), or `maxMs`; answers the milliseconds waited.
 */
export async function settle(rootPid, { quietTicks = 3, maxMs = 45000 } = {}) {
  const start = Date.now();
  let quiet = 0;
  let last = treeCpu(rootPid);
  while (Date.now() - start < maxMs && quiet < 2) {
    await sleep(1000);
    const now = treeCpu(rootPid);
    const used = cpuBetween(last, now).seconds * TICKS_PER_SECOND;
    quiet = used < quietTicks ? quiet + 1 : 0;
    last = now;
  }
  return Date.now() - start;
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
