// How the expanded panel fits what it shows, in the real program under
// openbox against the stand-in's data: figures whole in their columns at
// 100 % and 125 %, the place's name whole in the header beside "Я здесь",
// table heads that stay while their rows scroll, a notice that goes away
// without moving what lies under the pointer, and, on a small screen at
// 150 %, the trade form whole in the terminal card.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor } from './lib/app.mjs';
import { startXvfb, xrun } from './lib/x11.mjs';
import { mainWindowId, screenCenter } from './lib/overlay.mjs';

const TRESSLER = 66;
const TERRA = 251;
const COPP = 20;

let app;

before(async () => {
  app = await startApp({ wm: true, standin: true });
  assert.equal(await app.phase(), 'ready');
  await app.waitForPriceSync();
  // A finished run with a loss and a large rate, a stock of 100 000 noted at
  // the terminal, a lookup open: the widest figures the tables hold.
  const err = await app.inPage(
    `const st = s.store;
     await st.updateSetting('scuCapacity', 96);
     await st.updateSetting('idleCollapseSec', 0);
     await st.expand('test');
     await st.setCurrentTerminal(args.terra);
     for (const [scu, buy, sell] of [[10, 3000, 2500], [24, 100, 3200]]) {
       let e = await st.buy({ terminalId: args.at, commodityId: args.copper, scu, price: buy });
       if (e) return e;
       e = await st.sell({ terminalId: args.terra, commodityId: args.copper, scu, price: sell });
       if (e) return e;
     }
     const noted = await st.recordPrice({ terminalId: args.at, commodityId: args.copper, side: 'buy', price: 3208, scu: 100000 });
     if (noted) return noted;
     // The ship stands at Terra Gateway and the player looks at Port Tressler.
     await st.setCurrentTerminal(args.terra);
     await st.newRoute();
     for (const id of ['terminal', 'options', 'stats']) await st.openSection(id);
     st.viewTerminalId = args.at;
     st.setTerminalSide('buy');
     return null;`,
    { at: TRESSLER, terra: TERRA, copper: COPP },
  );
  assert.equal(err, null);
  await waitFor('the options', () => app.session.execute("return document.querySelectorAll('[role=table][aria-label=\"Варианты\"] .row').length > 0;"), 30000);
  await app.settled();
});

after(async () => {
  await app?.stop();
});

// Every figure and head of the tables: its text overflows its box where a
// column is too narrow for it.
const CUT = `
  const cells = [
    ...document.querySelectorAll('[role=table] [role=columnheader], [role=table] [role=cell]'),
    ...document.querySelectorAll('[role=table] .line > span:not(.name), [role=table] .fig'),
  ];
  return cells
    .filter((el) => el.offsetParent !== null && !el.matches('.name, .name *, [role=cell]:first-child, [role=cell]:nth-child(2)'))
    .filter((el) => el.scrollWidth > el.clientWidth + 1)
    .map((el) => el.closest('[role=table]').getAttribute('aria-label') + ': ' + el.textContent.trim() + ' (' + el.scrollWidth + ' in ' + el.clientWidth + ')');`;

// The ui scale set, and the page and its window settled at it: the window grows
// or shrinks a while after the root's zoom changes, which a wait for stillness
// alone may not see coming on a busy machine.
async function setScale(app, scale) {
  const zoom = () => app.session.execute("return document.querySelector('.hv-root').style.zoom;");
  const from = { zoom: await zoom(), size: await app.invoke('plugin:window|outer_size') };
  assert.equal(await app.inPage('return await s.store.updateSetting("uiScale", args.scale);', { scale }), null);
  const want = scale === 100 ? '' : String(scale / 100);
  if (from.zoom !== want)
    await waitFor(`the window at ${scale} %`, async () => (await zoom()) === want && (await app.invoke('plugin:window|outer_size')).width !== from.size.width);
  await app.settled();
}

test('the figures and heads of the terminal, options and statistics tables are whole at 100 % and 125 %', async () => {
  for (const tab of ['routes', 'history']) {
    for (const scale of [100, 125]) {
      await setScale(app, scale);
      await app.inPage('await s.store.stats.setView(args.tab);', { tab });
      await app.settled();
      const stock = await app.session.execute(
        `return [...document.querySelectorAll('[role=table] [role=row][data-commodity="${COPP}"] .line > span')].map((e) => e.textContent.trim());`,
      );
      assert.ok(stock.includes('100\u00a0000') || stock.includes('100 000'), `the noted stock shows: ${stock}`);
      assert.deepEqual(await app.session.execute(CUT), [], `${tab} at ${scale} %`);
    }
  }
  assert.equal(await app.inPage('return await s.store.updateSetting("uiScale", 100);'), null);
});

test('at the default width the place\'s name is whole in the header while "Я здесь" shows', async () => {
  await app.settled();
  const box = await app.session.execute(
    `const input = document.querySelector('.bar .location input');
     return { here: !!document.querySelector('.bar .here'), value: input.value, fits: input.scrollWidth <= input.clientWidth,
       width: document.querySelector('.hv-root').getBoundingClientRect().width };`,
  );
  assert.deepEqual(box, { here: true, value: 'Port Tressler', fits: true, width: 440 });
});

// The names a player reads in the terminal head and the statistics history,
// each piece against its box, and the text shown against the full name.
const NAMES = `
  const whole = (el) => el.scrollWidth <= el.clientWidth + 1;
  const summary = document.querySelector('.card .head .summary');
  const toggle = summary.closest('.toggle');
  const routes = [...document.querySelectorAll('[aria-label="История рейсов"] [role=row] [role=cell]:nth-child(2)')].map((cell) => {
    const pieces = [...cell.querySelectorAll('.piece')];
    const row = cell.closest('[role=row]').getBoundingClientRect(), box = cell.getBoundingClientRect();
    return { shown: pieces.map((p) => p.textContent).join(' '), whole: pieces.every(whole) && box.bottom <= row.bottom + 1,
      lines: new Set(pieces.map((p) => Math.round(p.getBoundingClientRect().top))).size, title: cell.title };
  });
  return { summary: summary.textContent, summaryWhole: whole(summary), toggleTitle: toggle.title, routes,
    width: document.querySelector('.hv-root').getBoundingClientRect().width };`;

test('at the default width a typical terminal name is whole in the terminal head, and route names in the history, at 100 % and 125 %', async () => {
  await app.inPage('await s.store.openSection("routes"); await s.store.stats.opened(); s.store.stats.setView("history");');
  await waitFor('the history', () => app.session.execute('return document.querySelectorAll(\'[aria-label="История рейсов"] [role=row]\').length > 2;'));
  try {
  for (const scale of [100, 125]) {
    await setScale(app, scale);
    const seen = await app.session.execute(NAMES);
    assert.equal(seen.summary, 'Port Tressler');
    assert.ok(seen.summaryWhole, `the terminal's name whole at ${scale} %: ${JSON.stringify(seen)}`);
    assert.match(seen.toggleTitle, /Port Tressler/);
    assert.equal(seen.routes.length, 2);
    for (const route of seen.routes) {
      assert.equal(route.shown, 'COPP: Port Tressler → Terra Gateway (Stanton)', `at ${scale} %`);
      assert.ok(route.whole, `the route whole at ${scale} %: ${JSON.stringify(route)}`);
      assert.match(route.title, /Port Tressler → Terra Gateway/);
    }
  }
  } finally {
    // The next tests of the file read the panel at 100 %.
    assert.equal(await app.inPage('return await s.store.updateSetting("uiScale", 100);'), null);
  }
});

test('the terminal table\'s head stays at the top of its card while the rows scroll under it', async () => {
  // Levski sells the longest list of goods.
  await app.inPage(
    `const st = s.store;
     st.viewTerminalId = [...st.reference.terminals.values()].find((t) => /Levski/.test(t.name)).id;
     st.setTerminalSide('sell');`,
  );
  await waitFor('a long list', () => app.session.execute("return document.querySelectorAll('[role=table] [role=row][data-commodity]').length > 60;"));
  await app.settled();
  const at = await app.session.execute(
    `const head = document.querySelector('[role=table] .head');
     const body = head.closest('.body');
     body.scrollTop = 300;
     return new Promise((done) => requestAnimationFrame(() => done({
       scrolled: body.scrollTop, body: body.getBoundingClientRect().top, head: head.getBoundingClientRect().top })));`,
  );
  assert.ok(at.scrolled > 100, `the body scrolled (${at.scrolled})`);
  assert.ok(Math.abs(at.head - at.body) <= 1, `the head at the body's top: ${JSON.stringify(at)}`);
  await app.session.execute("document.querySelector('[role=table] .head').closest('.body').scrollTop = 0;");
  await app.inPage('s.store.viewTerminalId = args.at; s.store.setTerminalSide("buy");', { at: TRESSLER });
});

test('a notice that goes away by itself leaves its room while the screen\'s pointer is over the panel, until the pointer leaves', async () => {
  const xdo = (...args) => xrun(app.x.display, 'xdotool', args);
  await app.inPage("s.store.notify('Рейс закрыт', 'info', null);");
  await waitFor('the notice', () => app.session.execute("return !!document.querySelector('.bar.notice');"));
  await app.settled();
  const p = await screenCenter(app, '.sections');
  xdo('mousemove', '--sync', String(p.x), String(p.y));
  await waitFor('the page sees the pointer', () => app.inPage('return s.store.overlay.pointerInside === true;'));
  const top = () => app.session.execute("return document.querySelector('.sections').getBoundingClientRect().top;");
  const before = await top();
  // As when its time runs out.
  await app.inPage('s.store.dismissNotice();');
  await waitFor('the notice gone', () => app.session.execute("return !document.querySelector('.bar.notice');"));
  await app.session.execute('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  assert.equal(await top(), before, 'what lies under the pointer stays');
  const g = xrun(app.x.display, 'xwininfo', ['-id', mainWindowId(app.x.display)]);
  const left = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(g)[1]);
  xdo('mousemove', '--sync', String(Math.max(5, left - 200)), '600');
  await waitFor('the room given back', async () => (await top()) < before);
});

// Each animation frame from now on: the window's size as the page has it, and
// the header's box when the header is painted.
const RECORD_FRAMES = `
  window.__frames = [];
  const at = performance.now();
  const record = () => {
    const bar = document.querySelector('.hv-root .bar');
    const part = bar && bar.closest('.hv-root > *');
    const shown = !!bar && getComputedStyle(part).opacity !== '0' && getComputedStyle(part).visibility !== 'hidden';
    const r = bar && bar.getBoundingClientRect();
    window.__frames.push({ w: innerWidth, h: innerHeight, bar: shown ? [r.left, r.top, r.right, r.bottom] : null });
    if (performance.now() - at < 4000) requestAnimationFrame(record);
  };
  requestAnimationFrame(record);`;

test('right after expanding the panel shows only once the window holds it: no frame paints the header in the strip\'s small box', async () => {
  const xdo = (...args) => xrun(app.x.display, 'xdotool', args);
  for (const corner of ['top-right', 'bottom-left']) {
    assert.equal(await app.inPage('return await s.store.setCorner(args.corner);', { corner }), null);
    await app.inPage("await s.store.collapse('test');");
    await waitFor('the strip', () => app.session.execute("return !!document.querySelector('.hv-root .open') && innerWidth < 400;"));
    await app.settled();
    const p = await screenCenter(app, '.hv-root .open');
    await app.session.execute(RECORD_FRAMES);
    xdo('mousemove', '--sync', String(p.x), String(p.y));
    xdo('click', '1');
    await waitFor('the panel', () => app.inPage("return s.store.mode === 'expanded';"));
    await app.settled();
    const frames = await waitFor('the frames', () => app.session.execute('return window.__frames.length > 30 && window.__frames.at(-1).bar ? window.__frames : null;'), 10000);
    assert.ok(frames[0].w < 400, `the recording begins in the strip's box: ${JSON.stringify(frames[0])}`);
    const cramped = frames.filter((f) => f.bar && (f.bar[0] < -1 || f.bar[1] < -1 || f.bar[2] > f.w + 1 || f.bar[3] > f.h + 1));
    assert.deepEqual(cramped, [], `${corner}: the header painted in a box too small for it`);
    assert.ok(frames.at(-1).w >= 439, `the panel at its width: ${JSON.stringify(frames.at(-1))}`);
  }
  assert.equal(await app.inPage("return await s.store.setCorner('top-right');"), null);
});

// The scrolling bodies that show their rows only in part at their bottom:
// a row that crosses the bottom, or one hidden there, which leaves a band.
const PART_ROWS = `
  return [...document.querySelectorAll('section.card.open.scroll > .body')]
    .filter((b) => b.scrollHeight > b.clientHeight + 1)
    .map((b) => {
      const box = b.getBoundingClientRect();
      const scale = b.clientHeight / box.height;
      const edge = box.top + b.clientHeight / scale;
      const crossing = [...b.querySelectorAll('*')].filter((el) => {
        const r = el.getBoundingClientRect();
        return el.offsetHeight >= 8 && el.offsetHeight <= 46 && r.top < edge - 1 && r.bottom > edge + 1 && getComputedStyle(el).position !== 'sticky';
      });
      return { card: b.closest('section').querySelector('.title').textContent, height: b.clientHeight, hidden: b.classList.contains('cut'),
        crossing: crossing.map((el) => el.className + ' ' + el.textContent.trim().slice(0, 30)) };
    })
    .filter((b) => b.hidden || b.crossing.length > 0);`;

test('on a 1366 × 768 screen at 125 % and 150 % the shrunk cards end on whole rows, with no empty band', async () => {
  const x = await startXvfb({ wm: true, size: '1366x768x24' });
  const small = await startApp({ x, standin: app.standin });
  try {
    await small.waitForPriceSync();
    assert.equal(
      await small.inPage(
        `const st = s.store;
         await st.updateSetting('scuCapacity', 96);
         await st.updateSetting('idleCollapseSec', 0);
         await st.expand('test');
         const hub = [...st.reference.terminals.values()].find((t) => /Levski/.test(t.name)).id;
         await st.setCurrentTerminal(hub);
         st.viewTerminalId = hub;
         st.setTerminalSide('sell');
         const err = await st.buy({ terminalId: args.at, commodityId: args.copper, scu: 4, price: 3208 });
         if (err) return err;
         await st.setTarget(args.terra);
         await st.newRoute();
         for (const id of ['run', 'terminal', 'options', 'routes']) await st.openSection(id);
         return null;`,
        { at: TRESSLER, terra: TERRA, copper: COPP },
      ),
      null,
    );
    await waitFor('the options', () => small.session.execute("return document.querySelectorAll('[role=table][aria-label=\"Варианты\"] .row').length > 0;"), 30000);
    for (const scale of [125, 150]) {
      assert.equal(await small.inPage('return await s.store.updateSetting("uiScale", args.scale);', { scale }), null);
      await small.settled();
      const shrunk = await small.session.execute(
        "return [...document.querySelectorAll('section.card.open.scroll > .body')].filter((b) => b.scrollHeight > b.clientHeight + 1).length;",
      );
      assert.ok(shrunk >= 2, `cards shrunk at ${scale} %: ${shrunk}`);
      assert.deepEqual(await small.session.execute(PART_ROWS), [], `at ${scale} %`);
    }
  } finally {
    await small.stop();
    await x.stop();
  }
});

test('on a 1366 × 768 screen at 150 % the terminal card keeps the open row and its trade form whole', async () => {
  const x = await startXvfb({ wm: true, size: '1366x768x24' });
  const small = await startApp({ x, standin: app.standin });
  try {
    await small.waitForPriceSync();
    await small.inPage(
      `const st = s.store;
       await st.updateSetting('scuCapacity', 96);
       await st.updateSetting('idleCollapseSec', 0);
       await st.updateSetting('uiScale', 150);
       await st.expand('test');
       await st.pickTerminal(args.at);
       st.setTerminalSide('buy');
       // A run and a lookup take their share of the height too.
       await st.buy({ terminalId: args.at, commodityId: args.copper, scu: 4, price: 3208 });
       await st.newRoute();
       for (const id of ['run', 'terminal', 'options', 'stats']) await st.openSection(id);`,
      { at: TRESSLER, copper: COPP },
    );
    const row = `[role=table] [role=row][data-commodity="${COPP}"]`;
    await waitFor('the row', () => small.session.execute(`return !!document.querySelector('${row}');`));
    await small.settled();
    // The driver misplaces a zoomed page's elements: the row's own click.
    await small.session.execute(`document.querySelector('${row} .line').click();`);
    await waitFor('the open row', () => small.session.execute(`return !!document.querySelector('${row} .editor');`));
    await small.session.execute(`document.querySelector('${row} .editor button[data-opens-entry^="trade-"]').click();`);
    await waitFor('the trade form', () => small.session.execute(`return !!document.querySelector('${row} form.trade');`));
    await small.settled();
    const seen = await waitFor('the form in sight', async () => {
      const r = await small.session.execute(
        `const body = document.querySelector('${row}').closest('.body').getBoundingClientRect();
         const parts = [...document.querySelectorAll('${row} form.trade button, ${row} .editor button')].map((b) => b.getBoundingClientRect());
         return { body: [body.top, body.bottom], parts: parts.map((p) => [p.top, p.bottom]),
           whole: parts.length > 0 && parts.every((p) => p.top >= body.top - 1 && p.bottom <= body.bottom + 1) };`,
      );
      return r.whole ? r : null;
    }, 10000);
    assert.ok(seen.parts.length >= 3);
  } finally {
    await small.stop();
    await x.stop();
  }
});
