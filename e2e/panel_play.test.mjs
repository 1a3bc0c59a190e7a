// The expanded panel played as a player plays it, in the real program under
// openbox with an xterm standing in for the game, against the stand-in's
// data: the real pointer and keys go through the X server (XTest), so the
// keyboard's way between the game and the overlay is the real one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { xrun } from './lib/x11.mjs';
import { activeWindow, mainWindowId, screenCenter, startGame, waitInFront } from './lib/overlay.mjs';
import { rootShot, share } from './lib/screen.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
// The stand-in's Port Tressler sells Ammonia and Copper; Terra Gateway buys Copper.
const TRESSLER = 66;
const TERRA = 251;
const COPP = 20;

let app;
let game;
let overlayId;

const xdo = (...args) => xrun(app.x.display, 'xdotool', args);
const page = (body, args = []) => app.session.execute(body, args);
const logSince = (start) => app.logText().slice(start);
const row = (id) => `[role=table] [role=row][data-commodity="${id}"]`;
const mode = () => app.inPage('return s.store.mode;');

before(async () => {
  app = await startApp({ wm: true, standin: true });
  assert.equal(await app.phase(), 'ready');
  await app.waitForPriceSync();
  await app.invoke('set_log_level', { level: 'debug' });
  game = await startGame(app.x.display);
  await app.inPage(
    `const st = s.store;
     await st.updateSetting('scuCapacity', 96);
     await st.updateSetting('idleCollapseSec', 0);
     // The screen's pixels are the page's own colours.
     await st.updateSetting('opacity', 1);
     await st.expand('test');
     await st.pickTerminal(args.at);
     st.setTerminalSide('buy');`,
    { at: TRESSLER },
  );
  await waitFor('the rows of the terminal', () => page(`return document.querySelectorAll('[role=table] [role=row][data-commodity]').length > 10;`));
  overlayId = mainWindowId(app.x.display);
  await app.settled();
});

after(async () => {
  await game?.stop();
  await app?.stop();
});

/** The game in front with the keyboard, as between two of the player's looks at the panel. */
async function gameInFront() {
  await app.inPage('await s.store.giveKeyboardBack();');
  await game.activate();
  await waitInFront(app.x.display, game.id, 'the game in front');
}

/** A press of the screen's pointer on the element, once the pointer rests over it. */
async function pressOn(css) {
  await app.settled();
  await page("document.querySelector(arguments[0]).scrollIntoView({ block: 'nearest' });", [css]);
  const p = await screenCenter(app, css);
  xdo('mousemove', '--sync', String(p.x), String(p.y));
  await waitFor('the field armed', async () => (await app.inPage('return s.store.keyboard.state;')) === 'armed');
  xdo('click', '1');
}

async function openRow(id) {
  const open = await page(`return document.querySelector(arguments[0] + ' .line')?.getAttribute('aria-expanded');`, [row(id)]);
  if (open !== 'true') await app.session.click(await app.session.find(`${row(id)} .line`));
  await waitFor('the open row', () => page(`return !!document.querySelector(arguments[0] + ' .editor');`, [row(id)]));
}

const ammonia = () =>
  page(`return [...document.querySelectorAll('[role=table] [role=row][data-commodity]')].find((r) => r.querySelector('.code').textContent === 'AMMO').dataset.commodity;`);

test('an Escape that a field uses keeps the keyboard for the next keys; only a second Escape gives it to the game', async () => {
  const AMMO = await ammonia();
  const cases = [
    {
      name: 'a refused price in the table',
      field: `${row(AMMO)} .f-price`,
      open: () => openRow(AMMO),
      typed: '0\n',
      // Refused, the text stays; the first Escape brings the service price back.
      kept: (f) => f.invalid === 'true' && f.value === '0',
      afterEscape: (f) => f.invalid === null && f.value !== '0',
    },
    {
      name: 'the quick entry price holding text',
      field: '.quick input.price',
      open: async () => {
        if (!(await app.inPage("return s.store.sectionOpen('entry');"))) await app.inPage("await s.store.toggleSection('entry');");
        await waitFor('the quick entry', () => page("return !!document.querySelector('.quick input.price');"));
      },
      typed: '1234',
      kept: (f) => f.value === '1234',
      afterEscape: (f) => f.value === '',
    },
  ];
  for (const c of cases) {
    await gameInFront();
    await c.open();
    await pressOn(c.field);
    await waitInFront(app.x.display, overlayId, `${c.name}: the overlay in front`);
    const fieldState = () =>
      page(`const f = document.querySelector(arguments[0]); return { value: f.value, invalid: f.getAttribute('aria-invalid'), focused: document.activeElement === f };`, [c.field]);
    for (const ch of c.typed) xdo(...(ch === '\n' ? ['key', 'Return'] : ['type', ch]));
    await waitFor(`${c.name}: the typed text`, async () => c.kept(await fieldState()));
    const typedInGame = game.typed().length;
    const start = app.logText().length;

    xdo('key', 'Escape');
    await waitFor(`${c.name}: the field's own Escape`, async () => c.afterEscape(await fieldState()));
    await waitFor(`${c.name}: the Escape counted as handled`, () => /escape handled by the field: the keyboard stays/.test(logSince(start)));
    assert.equal(await app.inPage('return s.store.keyboard.held;'), true, `${c.name}: the keyboard still held`);
    assert.equal(activeWindow(app.x.display), overlayId, `${c.name}: the overlay still in front`);
    assert.equal((await fieldState()).focused, true, `${c.name}: the cursor still in the field`);

    xdo('key', 'Escape');
    await waitInFront(app.x.display, game.id, `${c.name}: the game in front`);
    assert.match(logSince(start), /\[INFO\] \[ui\] escape: the keyboard goes back to the game/);
    xdo('type', '--delay', '30', 'xy');
    await waitFor(`${c.name}: the keys in the game`, () => game.typed().slice(typedInGame) === 'xy');
  }
  await app.inPage("if (s.store.sectionOpen('entry')) await s.store.toggleSection('entry');");
});

test('a location picked with Enter gives the keyboard back to the game at once: the next key is the game\'s', async () => {
  await gameInFront();
  const start = app.logText().length;
  await pressOn('.bar .location input');
  await waitInFront(app.x.display, overlayId, 'the overlay in front');
  xdo('type', '--delay', '30', 'ter');
  await waitFor('the list', () => page("return document.querySelector('.bar .location input').getAttribute('aria-expanded') === 'true';"));
  xdo('key', 'Return');
  await waitFor('the pick', () => /\[INFO\] \[ui\] pick terminal/.test(logSince(start)));
  await waitInFront(app.x.display, game.id, 'the game in front');
  const picked = await page("return document.querySelector('.bar .location input').value;");
  const typedInGame = game.typed().length;
  xdo('type', '--delay', '30', 'x');
  await waitFor('the key in the game', () => game.typed().slice(typedInGame) === 'x');
  assert.equal(await page("return document.querySelector('.bar .location input').value;"), picked);
  assert.equal(await page("return document.querySelector('.bar .location input').getAttribute('aria-expanded');"), 'false');
  await app.inPage('await s.store.pickTerminal(args.at); s.store.setTerminalSide("buy");', { at: TRESSLER });
});

test('goods that share a code (Copper and Copper (Ore)) are two lines of the run card, each with its own figures', async () => {
  const start = app.logText().length;
  const goods = await app.inPage(
    `const st = s.store;
     const copper = [...st.reference.commodities.values()].filter((c) => c.code === 'COPP');
     for (const [i, c] of copper.entries()) {
       const err = await st.buy({ terminalId: args.at, commodityId: c.id, scu: 8 * (i + 1), price: 100 * (i + 1) });
       if (err) return { err };
     }
     await st.openSection('run');
     return copper.map((c) => c.name);`,
    { at: TRESSLER },
  );
  assert.equal(goods.err, undefined);
  assert.ok(goods.length >= 2, `the catalogue has raw and refined copper: ${goods}`);
  const lines = await waitFor('the hold lines', async () => {
    const l = await page(
      `return [...document.querySelectorAll('section[aria-label="Текущий рейс"] .hold li')].map((li) =>
         [li.querySelector('.code').textContent, li.querySelector('.code').title, li.querySelector('.scu').textContent, li.querySelector('.avg').textContent]);`,
    );
    return l.length === goods.length ? l : null;
  });
  assert.deepEqual(
    lines,
    goods.map((name, i) => [name, name, `${8 * (i + 1)} SCU`, `по ${100 * (i + 1)}`]),
  );
  assert.doesNotMatch(logSince(start), /each_key_duplicate|uncaught/i);
  assert.equal(await app.inPage('return await s.store.loseCargo();'), null);
});

test('a buyer whose service price has no bounds has no worst rate on the sell-here card', async () => {
  const setUp = await app.inPage(
    `const st = s.store;
     const bought = await st.buy({ terminalId: args.from, commodityId: args.copper, scu: 10, price: 100 });
     if (bought) return bought;
     const noted = await st.recordPrice({ terminalId: args.to, commodityId: args.copper, side: 'sell', price: 150, scu: null });
     if (noted) return noted;
     // Flight times from here to every other buyer, as the distance sync would have them.
     const { db } = st.serviceContext();
     for (const t of st.market.byCommodity.get(args.copper) ?? []) {
       if (t === args.to) continue;
       await db.execute('INSERT OR REPLACE INTO uex_distance (terminal_a_id, terminal_b_id, distance_gm) VALUES ($1, $2, 20)', [Math.min(t, args.to), Math.max(t, args.to)]);
     }
     await st.reloadMarket();
     await st.pickTerminal(args.to);
     await st.openSection('run');
     return null;`,
    { from: TRESSLER, to: TERRA, copper: COPP },
  );
  assert.equal(setUp, null);
  const card = `section[aria-label^="Продать здесь или лететь дальше: "]`;
  const others = () =>
    page(
      `const card = document.querySelector(arguments[0]);
       if (!card) return null;
       return [...card.querySelectorAll('[role=row]')]
         .map((r) => [...r.querySelectorAll('[role=cell]')].map((c) => c.textContent.trim()))
         .filter((cells) => cells.length > 0);`,
      [card],
    );
  // Each buyer with a flight time (so that it has rates at all), with whether
  // its price as the market resolves it has bounds.
  const buyers = async () => {
    const rows = ((await others()) ?? []).filter((cells) => cells[3] !== '—');
    return app.inPage(
      `const st = s.store;
       const ctx = st.routeCtx();
       return args.rows.map((cells) => {
         const t = [...st.reference.terminals.values()].find((t) => s.model.terminalLabel(st.reference, t.id) === cells[0]);
         const cell = t && s.model.resolveCell(st.market, t.id, args.copper, 'sell', ctx);
         return { name: cells[0], id: t?.id ?? null, worst: cells[4], bounded: !!cell && cell.low > 0 && cell.high >= cell.low };
       });`,
      { rows, copper: COPP },
    );
  };
  const listed = await waitFor('buyers with a flight time', async () => {
    const b = await buyers();
    return b.length > 0 ? b : null;
  });
  for (const b of listed) assert.equal(b.worst === '—', !b.bounded, `${b.name}: worst ${b.worst}, bounds ${b.bounded}`);
  // Given bounds at one buyer, the other way round, the worst rate is there,
  // and it flips back when the bounds go.
  const flip = async (b, bounds) => {
    const err = await app.inPage(
      `const st = s.store;
       const { db } = st.serviceContext();
       const set = args.bounds
         ? ['', '_week', '_month'].map((p) => 'sell_min' + p + ' = sell_avg' + p + ' * 0.9, sell_max' + p + ' = sell_avg' + p + ' * 1.1').join(', ')
         : 'sell_min_week = 0, sell_max_week = 0, sell_min_month = 0, sell_max_month = 0, sell_min = 0, sell_max = 0';
       await db.execute('UPDATE uex_price SET ' + set + ' WHERE terminal_id = $1 AND commodity_id = $2', [args.id, args.copper]);
       await st.reloadMarket();
       return null;`,
      { id: b.id, copper: COPP, bounds },
    );
    assert.equal(err, null);
    return waitFor(`${b.name} ${bounds ? 'with' : 'without'} bounds`, async () => {
      const now = (await buyers()).find((x) => x.name === b.name);
      return now && now.bounded === bounds && (now.worst === '—') === !bounds ? now : null;
    });
  };
  const first = listed[0];
  const withBounds = await flip(first, !first.bounded);
  await flip(withBounds, !withBounds.bounded);
  assert.equal(await app.inPage('return await s.store.loseCargo();'), null);
  await app.inPage('await s.store.pickTerminal(args.at); s.store.setTerminalSide("buy");', { at: TRESSLER });
});

test('the settings drop-downs are drawn in the panel\'s colours with the text in the middle; a number field is replaced by what is typed', async () => {
  await gameInFront();
  await app.inPage(
    `s.store.openSettings();
     for (const id of ['settings:ship', 'settings:window', 'settings:data']) if (!s.store.sectionOpen(id)) await s.store.toggleSection(id);`,
  );
  await waitFor('the settings view', () => page("return document.querySelectorAll('select.hv-input').length >= 4;"));
  await app.settled();
  const selects = await page(
    `const solid = getComputedStyle(document.documentElement).getPropertyValue('--hv-bg-solid').trim();
     const probe = document.createElement('div');
     probe.style.color = solid;
     document.body.append(probe);
     const want = getComputedStyle(probe).color;
     probe.remove();
     return { want, all: [...document.querySelectorAll('select.hv-input')].map((el) => {
       const cs = getComputedStyle(el);
       const b = el.getBoundingClientRect();
       return { id: el.id, appearance: cs.webkitAppearance || cs.appearance, bg: cs.backgroundColor, lineHeight: parseFloat(cs.lineHeight),
         inner: el.clientHeight, box: { x: b.left, y: b.top, width: b.width, height: b.height } };
     }) };`,
  );
  assert.ok(selects.all.length >= 4);
  for (const sel of selects.all) {
    assert.deepEqual([sel.id, sel.appearance, sel.bg], [sel.id, 'none', selects.want]);
    // One line as high as the box inside its border: the text sits in the middle.
    assert.ok(Math.abs(sel.lineHeight - sel.inner) <= 1, `${sel.id}: line ${sel.lineHeight} in ${sel.inner}`);
  }
  // On the screen: the box is the panel's solid colour, not the theme's grey.
  const [r, g, b] = selects.want.match(/\d+/g).map(Number);
  const shot = rootShot(app.x.display);
  const win = await page('return { dpr: window.devicePixelRatio };');
  const geometry = xrun(app.x.display, 'xwininfo', ['-id', overlayId]);
  const at = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(geometry)[1]);
  for (const sel of selects.all) {
    const box = {
      x: Math.round(at('Absolute upper-left X') + (sel.box.x + 2) * win.dpr),
      y: Math.round(at('Absolute upper-left Y') + (sel.box.y + 2) * win.dpr),
      width: Math.round((sel.box.width - 4) * win.dpr),
      height: Math.round((sel.box.height - 4) * win.dpr),
    };
    const near = ([pr, pg, pb], [qr, qg, qb]) => Math.abs(pr - qr) <= 6 && Math.abs(pg - qg) <= 6 && Math.abs(pb - qb) <= 6;
    assert.ok(share(shot, box, (px) => near(px, [r, g, b])) > 0.6, `${sel.id}: the panel's colour on screen`);
    assert.ok(share(shot, box, (px) => near(px, [52, 52, 52])) < 0.05, `${sel.id}: no theme grey on screen`);
  }

  // The capacity field showing a number: a click selects it whole, so 96 typed is 96.
  assert.equal(await app.inPage("return await s.store.updateSetting('scuCapacity', 0);"), null);
  await pressOn('#set-scuCapacity');
  await waitInFront(app.x.display, overlayId, 'the overlay in front');
  xdo('type', '--delay', '30', '96');
  await waitFor('96 typed', async () => (await page("return document.getElementById('set-scuCapacity').value;")) === '96');
  xdo('key', 'Return');
  await waitFor('96 saved', async () => (await app.inPage('return s.store.settings.scuCapacity;')) === 96);
  await app.inPage('s.store.closeSettings();');
});

test('the panel folds away after its idle time although the page last saw the pointer come in, when the screen\'s pointer is over the game', async () => {
  await gameInFront();
  await app.inPage("await s.store.expand('test');");
  // The screen's pointer over the game, far from the panel.
  const g = xrun(app.x.display, 'xwininfo', ['-id', overlayId]);
  const left = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(g)[1]);
  xdo('mousemove', '--sync', String(Math.max(5, left - 200)), '600');
  // The page sees a pointer enter the panel (the driver's own pointer, which
  // leaves no trace on the screen) and never sees it leave: as after a click
  // on a button that goes away under the pointer.
  const rootEl = await app.session.find('.hv-root');
  await app.session.actions([
    { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', origin: { [ELEMENT]: rootEl }, x: 0, y: 0, duration: 0 }] },
  ]);
  await waitFor('the page believes the pointer inside', () => app.inPage('return s.store.overlay.pointerInside === true;'));
  const start = app.logText().length;
  assert.equal(await app.inPage("return await s.store.updateSetting('idleCollapseSec', 2);"), null);
  await waitFor('the panel folded', async () => (await mode()) === 'mini', 20000);
  assert.match(logSince(start), /\[INFO\] \[window\] the pointer left the window unseen by the page/);
  assert.match(logSince(start), /"reason":"idle 2 s"/);

  // The screen's pointer really over the panel: it stays.
  await app.inPage("await s.store.expand('test');");
  await app.settled();
  const p = await screenCenter(app, '.hv-root');
  xdo('mousemove', '--sync', String(p.x), String(p.y));
  await waitFor('the page sees the pointer', () => app.inPage('return s.store.overlay.pointerInside === true;'));
  const held = app.logText().length;
  await sleep(5000);
  assert.equal(await mode(), 'expanded');
  assert.doesNotMatch(logSince(held), /the pointer left the window unseen/);
  // And leaving it for real folds it after the idle time.
  xdo('mousemove', '--sync', String(Math.max(5, left - 200)), '600');
  await waitFor('the panel folded', async () => (await mode()) === 'mini', 20000);
  assert.equal(await app.inPage("return await s.store.updateSetting('idleCollapseSec', 0);"), null);
});
