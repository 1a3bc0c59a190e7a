// A full price pass of the recorded catalogue through the real program, against
// the raw transfer of the same answers.
//
// Run from the repository root, after building holvane-automation:
//   HOLVANE_BUILD_DIR=build node bench/price_pass.bench.mjs [--rounds N]
//
// The program runs under its own Xvfb with the stand-in price service as its
// service (HOLVANE_UEX_BASE, HOLVANE_CA_FILE). Its page fills a fresh database
// with a reference pass, then runs N price passes with the pacing gap set to 0:
// each batch is the page's client and transport, the shell's HTTP plugin over
// TLS, reading the rows and writing them through the SQL plugin. A batch's time
// is the time between two progress reports of the pass. The baseline, measured
// in the same run, fetches the very addresses the pass asked for with curl
// (--cacert, one fresh connection per address, as the plugin makes) and takes
// curl's own transfer time, so process start-up is not counted. Medians of all
// rounds are printed with their ratio; nothing is asserted.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { median, ms, onStandin, parseRounds } from './page_bench.mjs';

const run = promisify(execFile);

async function curlTransfer(url, caFile) {
  const { stdout } = await run('curl', [
    '--silent', '--show-error', '--fail', '--cacert', caFile,
    '--header', 'Accept: application/json', '--output', '/dev/null',
    '--write-out', '%{time_total} %{size_download}', url,
  ]);
  const [seconds, bytes] = stdout.trim().split(' ').map(Number);
  return { ms: seconds * 1000, bytes };
}

const rounds = parseRounds(process.argv.slice(2));

await onStandin(async (app, standin) => {
  await app.session.setTimeouts({ script: 300_000 });
  await app.inPage(
    `const db = await s.data.openDatabase(s.logger);
     await s.data.migrate(db, s.logger);
     const uex = s.service.createUexClient(s.service.httpGetJson, s.logger, () => Date.now(),
       { ...s.service.defaultPacing(), minGapMs: 0 });
     globalThis.__benchSync = { db, uex, log: s.logger, now: () => Math.floor(Date.now() / 1000) };
     await s.service.syncReference(globalThis.__benchSync);
     return null;`,
  );

  const batchMs = [];
  let urls = null;
  let batches = 0;
  for (let r = 0; r < rounds; r++) {
    standin.clearRequests();
    const pass = await app.inPage(
      `const ctx = globalThis.__benchSync;
       const stamps = [];
       const result = await s.service.syncPrices(ctx, () => stamps.push(performance.now()));
       return { result, stamps };`,
    );
    if (pass.result.failed !== 0) throw new Error(`price pass ${r + 1} failed: ${JSON.stringify(pass.result)}`);
    batches = pass.result.batches;
    for (let i = 1; i < pass.stamps.length; i++) batchMs.push(pass.stamps[i] - pass.stamps[i - 1]);
    urls ??= standin.requests().map((q) => `${standin.origin}${q.path}`);
  }
  if (!urls || urls.length !== batches) throw new Error(`expected ${batches} requests per pass, saw ${urls?.length}`);

  const curlMs = [];
  let bytes = 0;
  for (let r = 0; r < rounds; r++) {
    for (const url of urls) {
      const t = await curlTransfer(url, standin.caFile);
      curlMs.push(t.ms);
      if (r === 0) bytes += t.bytes;
    }
  }

  const page = median(batchMs);
  const raw = median(curlMs);
  console.log(`price pass: ${batches} batches of 2 terminals, ${(bytes / 1024).toFixed(0)} KiB of answers, ${rounds} round(s)`);
  console.log(`page + plugin per batch (median): ${ms(page)}`);
  console.log(`curl transfer per batch (median): ${ms(raw)}`);
  console.log(`ratio page+plugin / curl: ${(page / raw).toFixed(2)}`);
});
