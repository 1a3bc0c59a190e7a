// A route lookup as the player starts it, and the terminal table after a price
// note, in the real engine of the running program:
//   - the store's runLookup from a terminal, over the full recorded catalogue and
//     prices of the HTTPS stand-in, with own notes on a tenth of the price cells:
//     the time to the preliminary answer (cached distances) and to the refined
//     one (distances fetched from the stand-in, paced as the service asks), on
//     the first lookup from each terminal and on a repeated one; against a plain
//     nested-loop evaluation of every (commodity, destination) of the same
//     market in the same page (no reads, no index), timed in the same run.
//   - a price note through the store (recordPrice: written, market reloaded) to
//     the store's terminal rows rebuilt, and to the terminal table's markup
//     changing when the table is shown; against building the same rows with the
//     pure row model alone.
//
// Run by hand, from the repository root, after ./scripts/build:
//   node bench/player_lookup.bench.mjs [terminals]       (default 8 origins)
import { cpus } from 'node:os';
import { startApp, waitFor } from '../e2e/lib/app.mjs';
import { median } from './lib/procs.mjs';

const origins = Number(process.argv[2] ?? 8);
if (!Number.isInteger(origins) || origins < 1) {
  console.error(`terminals must be a whole number above 0, got ${process.argv[2]}`);
  process.exit(2);
}

const app = await startApp({ wm: true, standin: true });
try {
  await app.session.setTimeouts({ script: 600000 });
  if ((await app.phase()) !== 'ready') throw new Error('the program did not start');
  await waitFor('the first price pass', () => app.logText().includes('[INFO] [sync] prices sync finished'), 180000, 200);

  // Own notes on every tenth price cell, a little off the service's price,
  // through the same table the page writes its notes to.
  const setup = await app.inPage(`
    const db = s.store.serviceContext().db;
    const rows = await db.select('SELECT terminal_id, commodity_id, buy_last, sell_last FROM uex_price ORDER BY terminal_id, commodity_id');
    const now = Math.floor(Date.now() / 1000);
    let noted = 0;
    await db.execute('BEGIN');
    for (let i = 0; i < rows.length; i += 10) {
      const r = rows[i];
      const side = r.buy_last > 0 ? 'buy' : 'sell';
      const base = side === 'buy' ? r.buy_last : r.sell_last;
      if (!(base > 0)) continue;
      await db.execute('INSERT INTO observation (ts, terminal_id, commodity_id, side, price, scu) VALUES (?, ?, ?, ?, ?, ?)',
        [now - 600 - (i % 3600), r.terminal_id, r.commodity_id, side, Math.round(base * (0.95 + (i % 10) / 100)), 100 + (i % 900)]);
      noted++;
    }
    await db.execute('COMMIT');
    const hold = await s.store.updateSetting('scuCapacity', 500);
    if (hold !== null) throw new Error(hold);
    await s.store.reloadMarket();
    const counted = await db.select('SELECT count(DISTINCT terminal_id) AS t, count(*) AS n FROM uex_price WHERE buy_last > 0');
    const busiest = await db.select('SELECT terminal_id AS id, count(*) AS n FROM uex_price WHERE buy_last > 0 GROUP BY terminal_id ORDER BY n DESC, id LIMIT ?', [args.origins]);
    return { prices: rows.length, noted, buyTerminals: counted[0].t, terminals: s.store.reference.terminals.size, commodities: s.store.reference.commodities.size, origins: busiest.map((b) => b.id) };`,
    { origins },
  );

  // Every assignment to the store's lookup is stamped, so both phases are timed
  // where the page shows them.
  const lookups = await app.inPage(
    `
    const store = s.store;
    const proto = (() => { let p = Object.getPrototypeOf(store); while (p && !Object.getOwnPropertyDescriptor(p, 'lookup')) p = Object.getPrototypeOf(p); return p; })();
    const d = Object.getOwnPropertyDescriptor(proto, 'lookup');
    let stamps = [];
    Object.defineProperty(store, 'lookup', { configurable: true, get() { return d.get.call(this); }, set(v) { stamps.push({ t: performance.now(), preliminary: v.preliminary, loading: v.loading, n: v.options.length, progress: v.progress !== null }); d.set.call(this, v); } });
    const m = s.model;
    const nested = (originId) => {
      const ctx = store.routeCtx();
      const index = store.market;
      const trace = m.newTrace();
      const kept = [];
      const terminals = [...store.reference.terminals.keys()];
      for (const c of store.reference.commodities.keys()) {
        const buy = m.resolveCell(index, originId, c, 'buy', ctx);
        if (!buy || !(buy.price > 0)) continue;
        for (const dest of terminals) {
          if (dest === originId) continue;
          const sell = m.resolveCell(index, dest, c, 'sell', ctx);
          if (!sell) continue;
          const o = m.evaluateOption(trace, ctx, originId, c, originId, buy, dest, sell);
          if (o) kept.push(o);
        }
      }
      return kept.sort(m.optionOrder(ctx.settings.sort)).slice(0, ctx.settings.topN);
    };
    const out = [];
    for (const terminalId of args.origins) {
      for (const pass of ['first', 'again']) {
        stamps = [];
        const t0 = performance.now();
        await store.runLookup({ kind: 'from', terminalId, commodityId: null, price: null });
        const end = performance.now();
        const pre = stamps.find((x) => !x.loading && x.preliminary);
        const fin = [...stamps].reverse().find((x) => !x.loading && !x.preliminary && !x.progress);
        out.push({ terminalId, pass, preliminary: pre ? pre.t - t0 : null, refined: fin ? fin.t - t0 : end - t0, options: fin ? fin.n : 0, error: store.lookup.error });
      }
      // Whole milliseconds again: the loop is timed over twenty evaluations.
      let plain = nested(terminalId);
      const b0 = performance.now();
      for (let k = 0; k < 20; k++) plain = nested(terminalId);
      out.push({ terminalId, pass: 'nested', ms: (performance.now() - b0) / 20, options: plain.length });
    }
    delete store.lookup;
    return out;`,
    { origins: setup.origins },
  );

  // The terminal table after a note: the busiest origin's table, a note on its first row.
  const table = await app.inPage(
    `
    const store = s.store;
    const terminalId = args.terminalId;
    store.closeLookup();
    store.showTerminal(terminalId);
    // The panel may have folded itself while the lookups ran: the table shows only in it.
    await store.expand('bench');
    for (let i = 0; i < 100 && !document.querySelector('[role="table"][aria-label="Что можно купить"], [role="table"][aria-label="Что можно продать"]'); i++)
      await new Promise((r) => setTimeout(r, 50));
    await new Promise((r) => requestAnimationFrame(() => r()));
    const out = [];
    for (let i = 0; i < 12; i++) {
      const rows = store.terminalRows;
      const row = rows.find((r) => r.commodityId !== undefined) ?? rows[0];
      const commodityId = row.commodityId;
      const side = 'buy';
      const price = 1000 + i;
      const shown = document.querySelector('[role="table"][aria-label="Что можно купить"], [role="table"][aria-label="Что можно продать"]');
      let domAt = null;
      const mo = shown ? new MutationObserver(() => { if (domAt === null) domAt = performance.now(); }) : null;
      mo?.observe(shown, { subtree: true, childList: true, characterData: true, attributes: true });
      const t0 = performance.now();
      const refused = await store.recordPrice({ terminalId, commodityId, side, price, scu: null });
      if (refused !== null) throw new Error(refused);
      const after = store.terminalRows;
      const rowsAt = performance.now();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      mo?.disconnect();
      const settings = store.settings;
      // The page's clock ticks in whole milliseconds: the model is timed over many builds.
      const b0 = performance.now();
      for (let k = 0; k < 50; k++)
        s.model.buildTerminalRows(store.market, store.reference, terminalId, {
          now: store.rowsNow,
          thresholds: { hotMin: settings.hotMin, warmMin: settings.warmMin, coolingMin: settings.coolingMin },
          serverChangedAt: settings.serverChangedAt,
          refillFullMin: settings.refillFullMin,
        });
      const model = (performance.now() - b0) / 50;
      out.push({ rows: after.length, changed: after !== rows, toRows: rowsAt - t0, toDom: domAt === null ? null : domAt - t0, model });
    }
    return { shown: !!document.querySelector('[role="table"][aria-label^="Что можно"]'), out };`,
    { terminalId: setup.origins[0] },
  );

  const ms = (v) => (v === null || v === undefined ? 'n/a' : `${v.toFixed(2)} ms`);
  const pick = (pass, key) => lookups.filter((l) => l.pass === pass && typeof l[key] === 'number').map((l) => l[key]);
  const nestedMs = median(pick('nested', 'ms'));
  const errors = lookups.filter((l) => l.error);
  console.log(`machine: ${cpus()[0]?.model ?? 'unknown'}, ${cpus().length} threads; Xvfb with openbox`);
  console.log(`catalogue: ${setup.terminals} terminals, ${setup.commodities} commodities, ${setup.prices} price cells (${setup.buyTerminals} terminals selling), own notes on ${setup.noted}`);
  console.log(`route lookup from ${setup.origins.length} terminals (the busiest), hold 500 SCU, medians:`);
  for (const pass of ['first', 'again']) {
    const pre = pick(pass, 'preliminary');
    const fin = pick(pass, 'refined');
    console.log(`  ${pass === 'first' ? 'first from a terminal' : 'repeated            '}: preliminary ${ms(median(pre))} (ratio to the nested loop ${(median(pre) / nestedMs).toFixed(1)}), refined ${ms(median(fin))}`);
  }
  console.log(`  plain nested loop over the same market: ${ms(nestedMs)} (evaluation only)`);
  if (errors.length) console.log(`  lookups that answered an error: ${errors.map((e) => `${e.terminalId}: ${e.error}`).join('; ')}`);
  const t = table.out.slice(2); // the first notes warm the paths
  console.log(`terminal table after a price note (${t[0]?.rows ?? 0} rows, ${t.length} notes), medians:`);
  console.log(`  note to the store's rows rebuilt: ${ms(median(t.map((x) => x.toRows)))}`);
  console.log(
    table.shown
      ? `  note to the table's markup changed: ${ms(median(t.filter((x) => x.toDom !== null).map((x) => x.toDom)))}`
      : '  the table is not shown by any view yet: markup not measured',
  );
  const model = median(t.map((x) => x.model));
  console.log(`  the row model alone (buildTerminalRows): ${ms(model)}; ratio note-to-rows / model ${(median(t.map((x) => x.toRows)) / model).toFixed(1)}`);
} finally {
  await app.stop();
}
