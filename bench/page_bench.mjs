// Helpers of the benchmarks that drive the real program: the rounds option,
// medians, and the program on a stand-in price service.
import { startApp } from '../e2e/lib/app.mjs';
import { startStandin } from '../e2e/standin/server.mjs';

export { median } from './lib/procs.mjs';

/** The value of `--rounds N` (1 to `max`), or `fallback` without one. */
export function parseRounds(argv, fallback = 3, max = 50) {
  const i = argv.indexOf('--rounds');
  if (i < 0) return fallback;
  const n = Number(argv[i + 1]);
  if (!Number.isInteger(n) || n < 1 || n > max) throw new Error(`--rounds takes a whole number from 1 to ${max}`);
  return n;
}

export const ms = (x) => `${x.toFixed(2)} ms`;

/**
 * Runs `bench(app, standin)` with the program on a stand-in price service, and
 * ends both afterwards; an error is printed and ends the process with status 1.
 * The program's own start would sync the prices from the stand-in beside the
 * benchmark: its first request fails, so the start ends there.
 */
export async function onStandin(bench) {
  let standin;
  let app;
  try {
    standin = await startStandin({ faults: { star_systems: { kind: 'status', status: 503 } } });
    app = await startApp({ standin });
    standin.clearFaults();
    await bench(app, standin);
  } catch (err) {
    console.error(err?.stack ?? err);
    process.exitCode = 1;
  } finally {
    await app?.stop();
    await standin?.close();
  }
}
