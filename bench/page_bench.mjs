// Helpers of the benchmarks that drive the real program: the rounds option,
// medians, and a script run in the page with its modules (`s`) and `args`.

/** The value of `--rounds N` (1 to `max`), or `fallback` without one. */
export function parseRounds(argv, fallback = 3, max = 50) {
  const i = argv.indexOf('--rounds');
  if (i < 0) return fallback;
  const n = Number(argv[i + 1]);
  if (!Number.isInteger(n) || n < 1 || n > max) throw new Error(`--rounds takes a whole number from 1 to ${max}`);
  return n;
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

export const ms = (x) => `${x.toFixed(2)} ms`;

/** Runs an async script body in the page; answers its value or throws its error. */
export async function inPage(app, body, args = {}) {
  const script = `const [args, done] = arguments; const s = globalThis[Symbol.for('holvane.automation')];
    (async () => { ${body} })().then((v) => done({ ok: v }), (e) => done({ err: String((e && e.message) || e) + ' ' + String(e && e.stack) }));`;
  const r = await app.session.executeAsync(script, [args]);
  if ('err' in r) throw new Error(r.err);
  return r.ok;
}
