// A player's evening in the real program, end to end: first start on a fresh
// profile, the panel key, the location, price notes, a route, a purchase, the
// flight by the trigger keys, the sale that closes the run, the panel folding
// away, quitting, and a second start on the same profile. Under Xvfb with
// openbox, the HTTPS stand-in serving every recorded terminal, commodity and
// price, an xterm standing in for the game and holding the keyboard; only
// pointer and key actions in the page (WebDriver) and XTest keys outside it.
//
// Each step checks the database file (read by its own connection, not through
// the page) as well as the screen, and saves a screenshot of the moment it
// failed (into HOLVANE_E2E_SHOTS when set, else a temporary folder named in the
// failure). A step whose view has not been built yet is skipped, naming it;
// the steps after one that did not run are skipped too, as they build on it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { startXvfb, xrun } from './lib/x11.mjs';
import { startGame, activeWindow, screenCenter, keys, waitInFront } from './lib/overlay.mjs';
import { rootShot, savePng } from './lib/screen.mjs';
import { startStandin } from './standin/server.mjs';
import { KEY } from './lib/keys.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const shotsDir = process.env.HOLVANE_E2E_SHOTS ?? path.join(tmpdir(), 'holvane-evening-shots');

let standin;
let x;
let app;
let game;
let profile;
let dbFile;

before(async () => {
  standin = await startStandin();
  x = await startXvfb({ wm: true });
  game = await startGame(x.display);
  profile = mkdtempSync(path.join(tmpdir(), 'holvane-evening-'));
  dbFile = path.join(profile, 'config', 'com.holvane.app', 'holvane.db');
});

after(async () => {
  await app?.stop({ keepProfile: true }).catch(() => {});
  await game?.stop();
  await x?.stop();
  await standin?.close();
  if (profile) rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
});

/** Rows of the database file, read by a connection of the test's own. */
function db(sql, params = []) {
  const script = `import json, sqlite3, sys
con = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True, timeout=5)
con.row_factory = sqlite3.Row
print(json.dumps([dict(r) for r in con.execute(sys.argv[2], json.loads(sys.argv[3]))]))`;
  const r = spawnSync('python3', ['-c', script, dbFile, sql, JSON.stringify(params)], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`reading the database: ${r.stderr}`);
  return JSON.parse(r.stdout);
}
/** A setting as saved: its value is JSON text. */
const setting = (key) => {
  const row = db('SELECT value FROM setting WHERE key = ?', [key])[0];
  return row ? JSON.parse(row.value) : null;
};

// --- the page, through WebDriver -------------------------------------------

/** The element the page expression names, once it exists; a WebDriver reference. */
async function element(what, expr, timeoutMs = 10000) {
  return waitFor(what, async () => {
    const r = await app.session.execute(`const e = (${expr}); return e || null;`);
    return r && r[ELEMENT] ? r : null;
  }, timeoutMs);
}
const q = (css) => `document.querySelector(${JSON.stringify(css)})`;
const byText = (css, text) => `[...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.trim() === ${JSON.stringify(text)})`;
const byLabel = (label) => `document.querySelector('[aria-label=${JSON.stringify(label)}]')`;
const card = (title) => `[...document.querySelectorAll('.card')].find((c) => c.querySelector('.title')?.textContent.trim() === ${JSON.stringify(title)})`;
const exists = (expr) => app.session.execute(`return !!(${expr});`);
const textOf = (expr) => app.session.execute(`const e = (${expr}); return e ? e.textContent.replace(/\\s+/g, ' ').trim() : null;`);

/** A primary-button click at the element's centre, by pointer actions. */
async function click(what, expr) {
  // A click lands where the window is: never while the store is still fitting it.
  for (let attempt = 1; ; attempt++) {
    await settled();
    try {
      await pointAndPress(await element(what, expr));
      return;
    } catch (err) {
      // The window may have been refitted between the wait and the press.
      if (attempt >= 3 || !/out of bounds/.test(err.message)) {
        err.message = `${what}: ${err.message}`;
        throw err;
      }
    }
  }
}

async function pointAndPress(el) {
  // As a player scrolls a long panel to what they want to press.
  await app.session.execute("arguments[0].scrollIntoView({ block: 'nearest' });", [el]);
  await app.session.actions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: { [ELEMENT]: el[ELEMENT] }, x: 0, y: 0, duration: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ],
    },
  ]);
  await app.session.releaseActions();
}

/** Key strokes by key actions: characters of a text, or WebDriver key codes. */
const type = (strokes) => keys(app, strokes);

/** Ctrl+A, then the text: replaces what a field holds. */
async function retype(text) {
  await app.session.actions([
    { type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: KEY.Control }, { type: 'keyDown', value: 'a' }, { type: 'keyUp', value: 'a' }, { type: 'keyUp', value: KEY.Control }] },
  ]);
  await app.session.releaseActions();
  await type([...text]);
}

/** Waits until the window has kept its place and size for half a second (the store fits it after a change). */
const settled = () => app.settled(500, 15000);

/** Waits for the mode, then for the window fitted to it. */
async function inMode(wanted, what = `the ${wanted} mode`, timeoutMs = 15000) {
  await waitFor(what, async () => (await mode()) === wanted, timeoutMs);
  await settled();
}

/** Opens the settings groups one by one until the element shows. */
async function reveal(css) {
  for (let i = 0; i < 8 && !(await exists(q(css))); i++) {
    const closed = await app.session.execute("return [...document.querySelectorAll('.groups .card:not(.open) .toggle')].length;");
    if (!closed) break;
    await click('a closed settings group', "document.querySelector('.groups .card:not(.open) .toggle')");
    await sleep(100);
  }
  return element(css, q(css));
}

/** An XTest key press in whatever window has the keyboard (the game's). */
const xkey = (key) => xrun(x.display, 'xdotool', ['key', key]);

const mode = () => app.session.execute("return document.querySelector('.hv-root')?.getAttribute('data-mode') ?? null;");
const flashText = () => textOf(q('.strip .flash'));

// --- steps ------------------------------------------------------------------

/** Views a step needs: a name for the skip message and how the page shows it is there. */
const VIEW = {
  root: ['the root with its mode (AppRoot)', () => exists(q('.hv-root[data-mode]'))],
  mini: ['the mini bar (MiniBar, Strip)', () => exists(q('.hv-root[data-mode="mini"] .strip'))],
  header: ['the header bar (HeaderBar)', () => exists(q('.bar .location'))],
  settings: ['the settings view (SettingsView)', () => exists(q('.groups[data-saves-on-leave]'))],
  terminal: ['the terminal table (TerminalSection)', () => exists('[...document.querySelectorAll(".card .title")].some((e) => e.textContent.trim() === "Терминал")')],
  options: ['the options section (OptionsSection)', () => exists('[...document.querySelectorAll(".card .title")].some((e) => e.textContent.trim() === "Варианты")')],
  run: ['the run section (RunSection)', () => exists(`${card('Рейс')}?.querySelector('[aria-label="Фазы рейса"]')`)],
  stats: ['the statistics section (StatsSection)', () => exists(`${card('Мои маршруты')}?.querySelector('[aria-label="Что показать"]') ?? ${card('Мои маршруты')}?.querySelector('.toggle')`)],
};

/** Saves the screen as it is now; answers a note naming the file. */
function saveShot(name, why) {
  const file = path.join(shotsDir, `evening-${name.slice(0, 40).replace(/\W+/g, '-').replace(/^-|-$/g, '')}-${why}.png`);
  try {
    mkdirSync(shotsDir, { recursive: true });
    savePng(rootShot(x.display), file);
    return ` (screenshot: ${file})`;
  } catch (err) {
    return ` (no screenshot: ${err.message})`;
  }
}

let broken = null; // the first step that did not run to its end

/**
 * Runs one step of the evening: skipped with the missing views named, or
 * after a step that did not end; a failure saves the screen first.
 */
function step(name, fn) {
  test(name, async (t) => {
    if (broken) return t.skip(`needs the step before it: "${broken}" did not run to its end`);
    const mark = () => {
      broken = name;
    };
    const need = async (...views) => {
      const missing = [];
      for (const v of views) if (!(await VIEW[v][1]().catch(() => false))) missing.push(VIEW[v][0]);
      if (missing.length) {
        mark();
        t.skip(`not built yet: ${missing.join(', ')}${saveShot(name, 'skipped')}`);
        return false;
      }
      return true;
    };
    try {
      await fn({ need, note: (text) => t.diagnostic(text) });
    } catch (err) {
      mark();
      err.message += saveShot(name, 'failed');
      throw err;
    }
  });
}

let target = null; // {terminalId, name} picked for the evening

step('1. first start on a fresh profile: the boot texts, then the idle strip; the catalogue in holvane.db', async ({ need }) => {
  // The catalogue's first answer waits until the strip is watched.
  standin.setFault('star_systems', { kind: 'hold' });
  app = await startApp({ x, profile, wm: true, standin, waitForStart: false });
  // Watch the strip from the first moment the test can reach the page.
  await app.session.execute(`
    const seen = (window.__evStrip = []);
    const note = () => {
      const t = document.querySelector('.strip')?.textContent.replace(/\\s+/g, ' ').trim() ?? null;
      if (t !== null && seen[seen.length - 1] !== t) seen.push(t);
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  standin.setFault('star_systems', null);
  assert.equal(await app.waitForStart(90000), 'ready');
  // Every recorded terminal and commodity is in the database.
  const [{ terminals }] = db('SELECT count(*) AS terminals FROM uex_terminal');
  const [{ commodities }] = db('SELECT count(*) AS commodities FROM uex_commodity');
  assert.ok(terminals > 100, `terminals: ${terminals}`);
  assert.ok(commodities > 200, `commodities: ${commodities}`);
  if (!(await need('root', 'mini'))) return;
  const seen = await app.session.execute('return window.__evStrip;');
  const boot = ['Запуск…', 'Загрузка справочника UEX…'];
  const bootSeen = seen.filter((s) => boot.includes(s));
  assert.ok(bootSeen.includes('Загрузка справочника UEX…'), `the strip showed: ${JSON.stringify(seen)}`);
  // In this order only, and nothing else before the idle strip.
  assert.deepEqual(bootSeen, boot.filter((b) => bootSeen.includes(b)));
  const firstIdle = seen.findIndex((s) => !boot.includes(s));
  assert.ok(firstIdle > 0 && seen.slice(firstIdle).every((s) => !boot.includes(s)), `the strip showed: ${JSON.stringify(seen)}`);
  assert.equal(await flashText(), null, 'no flash on the idle strip');
  assert.ok(await exists(q('.strip .location')), 'the idle strip shows the location part');
});

step('2. the panel key, bound in the settings by pressing it, opens the panel while the game keeps the keyboard', async ({ need }) => {
  if (!(await need('root', 'mini'))) return;
  await click('the strip', q('.strip .open'));
  await inMode('expanded', 'the panel');
  if (!(await need('header'))) return;
  await click('the settings button', byLabel('Настройки'));
  if (!(await need('settings'))) return;
  // The hold first: without it no option and no ROI is counted.
  await reveal('#set-scuCapacity');
  await click('the hold field', q('#set-scuCapacity'));
  await retype('96');
  for (const [field, key, text] of [['#set-hotkeyPanel', KEY.F8, 'F8'], ['#set-hotkeyDepart', KEY.F9, 'F9'], ['#set-hotkeyArrive', KEY.F10, 'F10']]) {
    await reveal(field);
    await click(`the field ${field}`, q(field));
    await type([key]);
    await waitFor(`${text} in ${field}`, async () => (await app.session.execute(`return ${q(field)}.value;`)) === text);
  }
  await click('back', q('.bar .back'));
  await waitFor('the keys bound', () => /trigger keys assigned: panel=F8, depart=F9, arrive=F10/.test(app.logText()), 10000);
  assert.equal(setting('hotkeyPanel'), 'F8');
  assert.equal(setting('hotkeyDepart'), 'F9');
  assert.equal(setting('hotkeyArrive'), 'F10');
  assert.equal(setting('scuCapacity'), 96);

  await click('fold the panel', `${q('.bar')}?.querySelector('[aria-label="Свернуть"]')`);
  await inMode('mini', 'the mini bar');
  await game.activate();
  const typedBefore = game.typed().length;
  xkey('F8');
  await inMode('expanded', 'the panel open by the key');
  assert.equal(activeWindow(x.display), game.id, 'the game keeps the keyboard');
  await waitFor('the key in the game', () => game.typed().slice(typedBefore).includes('\x1b[19~'));
});

step('3. the location picked in the header by three letters and Enter; the keyboard back with the game after Escape', async ({ need }) => {
  if (!(await need('header'))) return;
  // The busiest terminal that sells goods and whose first three letters name no other.
  const names = db('SELECT id, name FROM uex_terminal');
  const busy = db('SELECT terminal_id AS id, count(*) AS n FROM uex_price WHERE buy_last > 0 GROUP BY terminal_id ORDER BY n DESC');
  for (const b of busy) {
    const t = names.find((n) => n.id === b.id);
    const prefix = t.name.slice(0, 3).toLowerCase();
    if (/^[a-z]{3}$/.test(prefix) && names.filter((n) => n.name.toLowerCase().includes(prefix)).length === 1) {
      target = { terminalId: t.id, name: t.name, prefix };
      break;
    }
  }
  assert.ok(target, 'a terminal with a unique three-letter start');
  await click('the location field', `${q('.bar .location')}?.querySelector('input')`);
  await waitFor('the keyboard at the overlay', () => activeWindow(x.display) !== game.id);
  await type([...target.prefix, KEY.Enter]);
  await waitFor('the location saved', () => setting('currentTerminalId') === target.terminalId);
  await type([KEY.Escape]);
  await waitInFront(x.display, game.id, 'the keyboard back with the game');
  const shown = await app.session.execute(`return ${q('.bar .location')}.querySelector('input').value;`);
  assert.ok(shown.length > 0 && target.name.toLowerCase().includes(shown.toLowerCase().slice(0, 3)), `the header shows ${shown}`);
});

step('4. a price corrected in the terminal table and another entered through "+ цена": own notes with their time', async ({ need }) => {
  if (!(await need('terminal'))) return;
  const started = Math.floor(Date.now() / 1000) - 1;
  const notes = () => db('SELECT * FROM observation WHERE terminal_id = ? AND ts >= ? ORDER BY id', [target.terminalId, started]);
  // The first row's buy price, one more than the table shows.
  await click('the first row', q('.row button[aria-expanded]'));
  const field = await app.session.execute(`const f = document.querySelector('input[data-cell$=":buy"]'); return f ? { cell: f.dataset.cell, value: f.value, placeholder: f.placeholder } : null;`);
  assert.ok(field, 'the open row has a price field');
  const base = Number((field.value || field.placeholder).replace(/\D/g, '')) || 100;
  const corrected = base + 1;
  await click('the price field', `document.querySelector('input[data-cell="${field.cell}"]')`);
  await retype(String(corrected));
  await type([KEY.Enter]);
  const commodityId = Number(field.cell.split(':')[1]);
  await waitFor('the corrected price noted', () => notes().some((n) => n.commodity_id === commodityId && n.side === 'buy' && n.price === corrected));

  await click('+ цена', byText('button', '+ цена'));
  const form = q('form[aria-label="Быстрый ввод цены"]');
  await element('the quick entry', form);
  const other = db(
    'SELECT c.id, c.name FROM uex_price p JOIN uex_commodity c ON c.id = p.commodity_id WHERE p.terminal_id = ? AND p.sell_last > 0 AND c.id != ? ORDER BY c.name LIMIT 1',
    [target.terminalId, commodityId],
  )[0];
  assert.ok(other, 'a second commodity at the terminal');
  await type([...other.name.slice(0, 4), KEY.Enter]);
  await click('the price field', `${form}.querySelector('[data-entry-field="quick-price"]')`);
  await type([...'1234', KEY.Enter]);
  await waitFor('the quick note', () => notes().some((n) => n.price === 1234));
  const all = notes();
  assert.ok(all.length >= 2);
  for (const n of all) assert.ok(Math.abs(n.ts - Date.now() / 1000) < 120, `a note's time: ${n.ts}`);
});

step('5. "Маршрут" shows options, preliminary then refined; one is opened and made the target', async ({ need }) => {
  if (!(await need('header'))) return;
  await app.session.execute(`
    const seen = (window.__evLookup = []);
    const note = () => {
      const card = [...document.querySelectorAll('.card')].find((c) => c.querySelector('.title')?.textContent.trim() === 'Варианты');
      const summary = card?.querySelector('.summary')?.textContent.replace(/\\s+/g, ' ').trim();
      if (summary && seen[seen.length - 1] !== summary) seen.push(summary);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  await click('Маршрут', q('.bar .route'));
  await waitFor('the lookup', () => app.logText().includes('[INFO] [ui] lookup {"kind":"from","terminalId":' + target.terminalId), 10000);
  if (!(await need('options'))) return;
  const table = q('[role="table"][aria-label="Варианты"]');
  await element('the options', `${table}?.querySelector('.row')`, 30000);
  // The second phase fetches the origin's routes and missing distances; its
  // answer stays marked "≈" only while some distance is still unknown.
  const ensured = `[INFO] [sync] distances ensured {"originId":${target.terminalId},`;
  await waitFor('the distances fetched', () => app.logText().includes(ensured), 60000);
  const summaries = await waitFor('the refined answer shown', async () => {
    const seen = await app.session.execute('return window.__evLookup;');
    const last = seen[seen.length - 1] ?? '';
    return last && !last.includes('расстояния') ? seen : null;
  }, 15000);
  assert.ok(summaries.some((t) => t.startsWith('≈ ')), `a preliminary answer first: ${JSON.stringify(summaries)}`);
  const [{ n: distances }] = db('SELECT count(*) AS n FROM uex_distance WHERE terminal_a_id = ? OR terminal_b_id = ?', [target.terminalId, target.terminalId]);
  assert.ok(distances > 0, 'the distances from the origin are stored');
  // The first option opened, its far end made the target.
  await click('the first option', `${table}.querySelector('.row button[aria-expanded]')`);
  await click('Цель', `[...${table}.querySelectorAll('.row.expanded button')].find((b) => b.textContent.trim() === 'Цель')`);
  await waitFor('the target saved', () => setting('targetTerminalId') !== null);
  target.goalId = setting('targetTerminalId');
  assert.notEqual(target.goalId, target.terminalId);
  // What to buy: the commodity of the option that goes to the target (read, not acted on).
  target.commodity = await app.inPage(`
    const o = s.store.lookup.options.find((x) => x.destId === args.goal) ?? s.store.lookup.options[0];
    const c = s.store.reference.commodities.get(o.commodityId);
    return { id: c.id, code: c.code, name: c.name };`, { goal: target.goalId });
});

/** The row of the commodity in the terminal table, opened; answers nothing. */
async function openRow(code) {
  const row = `[...document.querySelectorAll('[role="table"] .row')].find((r) => r.textContent.trim().startsWith(${JSON.stringify(code)}))`;
  if (!(await app.session.execute(`return ${row}?.classList.contains('selected') ?? false;`))) await click(`the row ${code}`, `${row}?.querySelector('button[aria-expanded]')`);
}

/** Submits the open trade form by Enter until the journal has one more event of the kind; answers the Enters it took. */
async function submitTrade(kind) {
  const count = () => db('SELECT count(*) AS n FROM run_event WHERE type = ?', [kind])[0].n;
  const before = count();
  const checking = () => app.session.execute("return !!document.querySelector('form.trade .hint.warn[role=status]');");
  for (let enters = 1; enters <= 3; enters++) {
    const asked = await checking();
    await type([KEY.Enter]);
    // Either the trade is written or, the first time, the form asks for the price to be checked.
    const outcome = await waitFor(`the ${kind} or the price check`, async () => {
      if (count() > before) return 'done';
      return !asked && (await checking()) ? 'check' : null;
    });
    if (outcome === 'done') return enters;
  }
  throw new Error(`no ${kind} recorded after three Enters`);
}

step('6. a purchase through "Купил" (the price check asked once for a service price); the run section with its phases', async ({ need }) => {
  if (!(await need('terminal'))) return;
  await openRow(target.commodity.code);
  await click('Купил', byLabel(`Купил ${target.commodity.code}`));
  await click('the amount field', q('[data-entry-field="trade-scu"]'));
  await retype('8');
  const own = db('SELECT count(*) AS n FROM observation WHERE terminal_id = ? AND commodity_id = ? AND side = ?', [target.terminalId, target.commodity.id, 'buy'])[0].n > 0;
  const enters = await submitTrade('buy');
  assert.equal(enters, own ? 1 : 2, own ? 'an own price needs no check' : 'the service price is checked once');
  const runs = db("SELECT * FROM run WHERE status = 'active'");
  assert.equal(runs.length, 1, 'one run going');
  const buys = db("SELECT * FROM run_event WHERE run_id = ? AND type = 'buy'", [runs[0].id]);
  assert.equal(buys.length, 1);
  assert.equal(buys[0].scu, 8);
  target.runId = runs[0].id;
  if (!(await need('run'))) return;
  const phases = await textOf(`${card('Рейс')}.querySelector('[aria-label="Фазы рейса"]')`);
  assert.match(phases, /Погрузка/i, `the run's phases: ${phases}`);
});

step('7. the depart and arrive keys in the game window: the strip follows the phases, the view shows the target to sell', async ({ need }) => {
  if (!(await need('header'))) return;
  await click('fold the panel', `${q('.bar')}?.querySelector('[aria-label="Свернуть"]')`);
  await inMode('mini', 'the mini bar');
  await game.activate();
  const events = () => db('SELECT type FROM run_event WHERE run_id = ? ORDER BY id', [target.runId]).map((e) => e.type);
  xkey('F9');
  await waitFor('the depart in the journal', () => events().includes('depart'));
  await waitFor('the strip in flight', async () => (await textOf(q('.strip .phase'))) === 'ПОЛЁТ');
  xkey('F10');
  await waitFor('the arrive in the journal', () => events().includes('arrive'));
  await waitFor('the strip unloading', async () => (await textOf(q('.strip .phase'))) === 'ВЫГРУЗКА');
  assert.equal(activeWindow(x.display), game.id, 'the game kept the keyboard');
  xkey('F8');
  await inMode('expanded', 'the panel');
  if (!(await need('terminal'))) return;
  const sell = `[...document.querySelectorAll('.hv-seg button')].find((b) => b.textContent.trim().startsWith('Продать'))`;
  await waitFor('the sell side shown', async () => (await app.session.execute(`return ${sell}?.getAttribute('aria-pressed');`)) === 'true');
  const goal = db('SELECT name FROM uex_terminal WHERE id = ?', [target.goalId])[0].name;
  const summary = await textOf('[...document.querySelectorAll(".card")].find((c) => c.querySelector(".title")?.textContent.trim() === "Терминал")?.querySelector(".summary")');
  assert.ok(summary && goal.toLowerCase().includes(summary.split(/\s+/)[0].toLowerCase()), `the terminal card shows ${summary}, the target is ${goal}`);
});

step('8. a sale of everything aboard through "Продал": the run closed, its flash in the strip, the statistics', async ({ need }) => {
  if (!(await need('terminal'))) return;
  await openRow(target.commodity.code);
  await click('Продал', byLabel(`Продал ${target.commodity.code}`));
  await click('the amount field', q('[data-entry-field="trade-scu"]'));
  await retype('8');
  await click('the price field', q('[data-entry-field="trade-price"]'));
  await retype('99999');
  // The flash lasts three seconds and shows in the strip only, so it is kept
  // until the panel has been folded to see it, however long the fold takes.
  await app.inPage(`const store = s.store, flash = store.flashMessage;
    store.flashMessage = function (...a) { flash.apply(this, a); this.notices.stopTimer('flashTimer'); };`);
  await submitTrade('sell');
  await pointAndPress(await element('fold the panel', `${q('.bar')}?.querySelector('[aria-label="Свернуть"]')`));
  await waitFor('the mini bar', async () => (await mode()) === 'mini');
  await waitFor('the flash', async () => ((await flashText()) ?? '').startsWith('Рейс закрыт: '));
  await app.inPage('delete s.store.flashMessage; s.store.flash = null;');
  const run = db('SELECT status FROM run WHERE id = ?', [target.runId])[0];
  assert.equal(run.status, 'done', 'the run is closed');
  await game.activate();
  xkey('F8');
  await inMode('expanded', 'the panel');
  if (!(await need('stats'))) return;
  // The long price table and the options stay open: the statistics card opens
  // beside them and takes its share of the panel.
  const stats = card('Мои маршруты');
  if (!(await exists(`${stats}.classList.contains('open')`))) await click('the statistics', `${stats}.querySelector('.toggle')`);
  const routes = `${stats}.querySelector('[role="table"][aria-label="Мои маршруты"]')`;
  await element('the route ranking', routes);
  await settled();
  const outside = await app.session.execute(`const root = document.querySelector('.hv-root').getBoundingClientRect();
    const within = (e) => { const b = e.getBoundingClientRect(); return b.top >= root.top - 0.5 && b.bottom <= root.bottom + 0.5; };
    const open = [...document.querySelectorAll('.sections .card.open')].map((c) => c.querySelector('.title').textContent);
    const bad = [...document.querySelectorAll('.sections .card .head')].filter((h) => !within(h)).map((h) => h.querySelector('.title').textContent);
    const row = ${routes}.querySelector('[role="row"]:not(.hv-stats-head):not(.head)');
    if (!row || !within(row)) bad.push('the first route row');
    return { open, bad };`);
  assert.deepEqual(outside.open, ['Терминал', 'Варианты', 'Мои маршруты'], 'the cards open at the sale');
  assert.deepEqual(outside.bad, [], 'the heads and the first route row inside the panel');
  const route = await textOf(routes);
  const goal = db('SELECT name FROM uex_terminal WHERE id = ?', [target.goalId])[0].name;
  assert.ok(route.includes(target.commodity.code) || route.includes(goal.split(' ')[0]), `the statistics show the route: ${route}`);
  await click('История', `[...${stats}.querySelectorAll('[aria-label="Что показать"] button')].find((b) => b.textContent.trim() === 'История')`);
  const history = `${stats}.querySelector('[role="table"][aria-label="История рейсов"]')`;
  await element('the history', history);
  const rows = await app.session.execute(`return ${history}.querySelectorAll('.row, [role="row"]:not(.head)').length;`);
  assert.ok(rows >= 1, 'the history has the run');
  assert.equal(db("SELECT count(*) AS n FROM run WHERE status != 'active'")[0].n, 1, 'one finished run in the journal');
});

step('9. the panel folds by itself when idle; "Выход" asks nothing and the program ends with status 0', async ({ need, note }) => {
  if (!(await need('root', 'header'))) return;
  // Shortened through the settings field, as a player would.
  await click('the settings button', byLabel('Настройки'));
  if (!(await need('settings'))) return;
  await reveal('#set-idleCollapseSec');
  await click('the idle field', q('#set-idleCollapseSec'));
  await retype('5');
  await click('back', q('.bar .back'));
  await waitFor('the idle time saved', () => setting('idleCollapseSec') === 5);
  // The pointer leaves the panel for the game, and the panel waits out the idle time.
  const panel = await screenCenter(app, '.hv-root');
  xrun(x.display, 'xdotool', ['mousemove', String(panel.x), String(panel.y)]);
  await sleep(300);
  xrun(x.display, 'xdotool', ['mousemove', '200', '300']);
  await game.activate();
  await inMode('mini', 'the panel folded by itself', 30000);
  // The tray needs a session bus, which this harness does not run: the panel key opens it instead.
  note('the tray menu\'s "Показать панель" is not checked: the harness runs no session bus, so the program has no tray');
  xkey('F8');
  await inMode('expanded', 'the panel open again');
  await click('the settings button', byLabel('Настройки'));
  await reveal('.quit');
  try {
    await click('Выход', q('.quit'));
  } catch (err) {
    // The program may end before the driver has answered the press.
    await waitFor('the program to end after "Выход"', () => app.status() !== null, 5000).catch(() => {
      throw err;
    });
  }
  assert.equal(await app.waitForExit(15000), 0);
  await app.stop({ keepProfile: true });
  app = null;
});

step('10. a second start on the same profile: the journal merged, one backup made, the same state shown', async ({ need }) => {
  const backups = path.join(profile, 'config', 'com.holvane.app', 'backups');
  const before = existsSync(backups) ? readdirSync(backups) : [];
  app = await startApp({ x, profile, wm: true, standin });
  assert.equal(await app.phase(), 'ready');
  await waitFor('the journal merged', () => app.logText().includes('[INFO] [db] journal merged into the database file'));
  const made = readdirSync(backups).filter((f) => !before.includes(f));
  assert.equal(made.length, 1, `backups made: ${made.join(', ')}`);
  // Where the evening ended: the arrival at the target made it the location.
  const here = setting('currentTerminalId');
  assert.equal(here, target.goalId);
  assert.equal(db("SELECT count(*) AS n FROM run WHERE status = 'done'")[0].n, 1, 'the finished run is kept');
  assert.equal(db("SELECT count(*) AS n FROM run WHERE status = 'active'")[0].n, 0, 'no run going');
  if (!(await need('root', 'mini'))) return;
  const name = db('SELECT name FROM uex_terminal WHERE id = ?', [here])[0].name;
  await waitFor('the strip shows the location', async () => ((await textOf(q('.strip .location'))) ?? '').includes(name.split(' ')[0]));
});
