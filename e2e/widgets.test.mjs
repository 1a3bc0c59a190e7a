// The shared widgets in the real engine: mounted into a test element through the
// automation surface and driven with real key and pointer input.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './lib/app.mjs';
import { KEY } from './lib/keys.mjs';


let app;
before(async () => {
  app = await startApp({ wm: true });
  await app.invoke('plugin:window|show');
  await app.invoke('place_window', { x: 0, y: 0, width: 900, height: 700 });
});
after(async () => {
  await app?.stop();
});

// Each test gets a fresh stage: a float host like the root view's, and a
// record of the keys that reached the document and of the widget's callbacks.
beforeEach(async () => {
  await app.inPage(`
    window.__w?.unmount();
    document.getElementById('stage')?.remove();
    const stage = document.createElement('div');
    stage.id = 'stage';
    stage.setAttribute('data-float-host', '');
    stage.style.cssText = 'position:fixed;left:0;top:0;width:440px;min-height:var(--hv-float-min-h, 0)';
    document.body.append(stage);
    window.__calls = [];
    window.__docKeys ??= (document.addEventListener('keydown', (e) => window.__docKeys.push([e.key, e.defaultPrevented])), []);
    window.__docKeys.length = 0;
  `);
});

// Props are script expressions that may use `call(name)` (a callback that
// records its calls) and `snippet(html)`.
const PROP_HELPERS = `
  const call = (what) => (...a) => { window.__calls.push([what, ...a]); };
  const snippet = s.widgets.htmlSnippet;`;
const mount = (name, props) =>
  app.inPage(`${PROP_HELPERS} window.__w = s.widgets.mountWidget(${JSON.stringify(name)}, document.getElementById('stage'), ${props});`);
const setProps = (props) => app.inPage(`${PROP_HELPERS} window.__w.set(${props});`);
const page = (body) => app.session.execute(body);
const calls = () => page('return window.__calls;');

function keys(...seq) {
  const actions = [];
  for (const k of seq) {
    if (Array.isArray(k)) {
      // A chord: hold the first key while the second goes down and up.
      actions.push({ type: 'keyDown', value: k[0] }, { type: 'keyDown', value: k[1] }, { type: 'keyUp', value: k[1] }, { type: 'keyUp', value: k[0] });
    } else {
      for (const ch of k.length > 1 && !Object.values(KEY).includes(k) ? [...k] : [k]) actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
    }
  }
  return app.session.actions([{ type: 'key', id: 'keyboard', actions }]);
}

async function clickOn(css) {
  await app.session.click(await app.session.find(css));
}

const field = () =>
  page(`const i = document.querySelector('#stage input');
    const list = document.querySelector('#stage [role=listbox]');
    return { value: i.value, focused: document.activeElement === i, expanded: i.getAttribute('aria-expanded'),
      controls: i.getAttribute('aria-controls'), activeId: i.getAttribute('aria-activedescendant'),
      picked: i.dataset.picked, hasValue: i.classList.contains('has-value'),
      selected: [i.selectionStart, i.selectionEnd],
      list: list && { id: list.id, options: [...list.querySelectorAll('[role=option]')].map((o) => ({ id: o.id, text: o.querySelector('.name').textContent, selected: o.getAttribute('aria-selected'), active: o.classList.contains('active') })) } };`);

const PLACES = `[
  { id: 1, code: 'ARC', name: 'Area18', place: 'ArcCorp · Stanton' },
  { id: 2, code: 'ARCL1', name: 'ARC-L1 Wide Forest Station', place: 'ARC-L1 · Stanton' },
  { id: 3, code: 'ARCMC', name: 'ArcCorp Mining Area 045', place: 'Wala · ArcCorp · Stanton' },
  { id: 4, code: 'BAIJ', name: 'Baijini Point', place: 'ArcCorp · Stanton' },
]`;

test('the page: Russian, one hashed script and one style sheet under /assets/, #app, the dark theme applied', async () => {
  const p = await page(`
    const scripts = [...document.querySelectorAll('script')];
    const sheets = [...document.querySelectorAll('link[rel=stylesheet]')];
    const probe = document.createElement('div');
    probe.className = 'hv-frame';
    document.body.append(probe);
    const before = getComputedStyle(probe).backgroundColor;
    document.documentElement.style.setProperty('--overlay-opacity', '0.5');
    const after = getComputedStyle(probe).backgroundColor;
    document.documentElement.style.removeProperty('--overlay-opacity');
    probe.remove();
    const body = getComputedStyle(document.body);
    return {
      lang: document.documentElement.lang, charset: document.characterSet, title: document.title,
      viewport: document.querySelector('meta[name=viewport]')?.content,
      scripts: scripts.map((s) => [s.type, new URL(s.src).pathname, s.crossOrigin]),
      sheets: sheets.map((l) => [new URL(l.href).pathname, l.crossOrigin]),
      app: document.querySelectorAll('#app').length,
      scheme: getComputedStyle(document.documentElement).colorScheme,
      body: [body.backgroundColor, body.fontVariantNumeric, body.fontSize, body.overflow, getComputedStyle(document.querySelector('#app')).boxSizing],
      before, after };`);
  assert.equal(p.lang, 'ru');
  assert.equal(p.charset, 'UTF-8');
  assert.equal(p.title, 'Holvane');
  assert.equal(p.viewport, 'width=device-width, initial-scale=1.0');
  assert.equal(p.scripts.length, 1);
  assert.equal(p.scripts[0][0], 'module');
  assert.match(p.scripts[0][1], /^\/assets\/index-[\w-]{6,}\.js$/);
  assert.equal(p.scripts[0][2], 'anonymous');
  assert.equal(p.sheets.length, 1);
  assert.match(p.sheets[0][0], /^\/assets\/index-[\w-]{6,}\.css$/);
  assert.equal(p.app, 1);
  assert.equal(p.scheme, 'dark');
  assert.deepEqual(p.body, ['rgba(0, 0, 0, 0)', 'tabular-nums', '12.5px', 'hidden', 'border-box']);
  // The panel's alpha follows the opacity set on the document root.
  assert.equal(p.before, 'rgba(7, 18, 27, 0.92)');
  assert.equal(p.after, 'rgba(7, 18, 27, 0.5)');
});

test('SearchBox: the first key replaces a picked value, arrows wrap, Escape closes what is open and else passes on', async () => {
  await mount('SearchBox', `{ items: ${PLACES}, value: 'Area18', onPick: call('pick'), label: 'Локация: три буквы и Enter' }`);
  let f = await field();
  assert.equal(f.value, 'Area18');
  assert.equal(f.picked, 'Area18');
  assert.equal(f.hasValue, true);
  assert.equal(f.expanded, 'false');
  assert.match(f.controls, /^search-[0-9a-z]{6}$/);

  await clickOn('#stage input');
  f = await field();
  assert.equal(f.focused, true);
  assert.deepEqual(f.selected, [0, 'Area18'.length], 'focusing selects the picked text');

  await keys('a');
  f = await field();
  assert.equal(f.value, 'a', 'the typed character replaced the whole value');
  assert.equal(f.hasValue, false);
  assert.equal(f.expanded, 'true');
  assert.equal(f.list.id, f.controls);
  assert.ok(f.list.options.length >= 3 && f.list.options.length <= 8);
  assert.equal(f.activeId, `${f.list.id}-0`);
  assert.deepEqual(
    f.list.options.map((o) => o.id),
    f.list.options.map((_, i) => `${f.list.id}-${i}`),
  );
  const last = f.list.options.length - 1;

  await keys(KEY.ArrowUp);
  f = await field();
  assert.equal(f.activeId, `${f.list.id}-${last}`, 'ArrowUp on the first wraps to the last');
  assert.deepEqual(
    f.list.options.map((o) => [o.selected, o.active]),
    f.list.options.map((_, i) => (i === last ? ['true', true] : ['false', false])),
  );
  await keys(KEY.ArrowDown);
  assert.equal((await field()).activeId, `${f.list.id}-0`, 'ArrowDown on the last wraps to the first');

  // With a typed text Escape only clears the box; nothing outside sees it.
  await keys(KEY.Escape);
  f = await field();
  assert.equal(f.value, 'Area18');
  assert.equal(f.list, null);
  assert.equal(f.expanded, 'false');
  assert.equal(f.activeId, null);
  assert.deepEqual(await page('return window.__docKeys.filter((k) => k[0] === "Escape");'), []);

  // Nothing to close: Escape travels on untouched.
  await keys(KEY.Escape);
  assert.deepEqual(await page('return window.__docKeys.filter((k) => k[0] === "Escape");'), [['Escape', false]]);
  assert.deepEqual(await calls(), []);
});

test('SearchBox: Enter picks the active result, Ctrl+Enter tells so; a mouse pick is never ctrl and keeps the focus', async () => {
  await mount(
    'SearchBox',
    `{ items: ${PLACES}, value: 'Area18', onPick: call('pick'),
       find: (items, query, boost, limit) => { (window.__limits ??= []).push(limit); return s.model.rankedSearch(items, query, boost, limit); } }`,
  );
  await clickOn('#stage input');
  await keys('arc', KEY.ArrowDown, KEY.Enter);
  let f = await field();
  const picks = await calls();
  assert.equal(picks.length, 1);
  assert.equal(picks[0][0], 'pick');
  assert.deepEqual(picks[0][2], { ctrl: false });
  assert.equal(f.value, 'Area18', 'the box resets to the value it is given');
  assert.equal(f.list, null);

  await keys('arc', [KEY.Control, KEY.Enter]);
  assert.deepEqual((await calls())[1].slice(2), [{ ctrl: true }]);
  const enterDoc = await page('return window.__docKeys.filter((k) => k[0] === "Enter");');
  assert.ok(enterDoc.every(([, prevented]) => prevented), 'Enter with a result is taken by the box');

  await keys('arc');
  const second = await page(`const o = document.querySelectorAll('#stage [role=option]')[1]; const r = o.getBoundingClientRect();
    return { id: o.id, x: Math.round(r.left + 10), y: Math.round(r.top + r.height / 2), name: o.querySelector('.name').textContent };`);
  await app.session.actions([
    { type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: KEY.Control }, { type: 'pause' }, { type: 'pause' }, { type: 'pause' }, { type: 'keyUp', value: KEY.Control }] },
    {
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pause' }, { type: 'pointerMove', x: second.x, y: second.y, origin: 'viewport' }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }, { type: 'pause' }],
    },
  ]);
  await app.session.releaseActions();
  const all = await calls();
  assert.equal(all.length, 3);
  assert.deepEqual(all[2].slice(2), [{ ctrl: false }], 'a mouse pick is ctrl false even with Ctrl held');
  f = await field();
  assert.equal(f.focused, true, 'the field kept the focus');
  assert.equal(f.list, null);
  assert.deepEqual([...new Set(await page('return window.__limits;'))], [8], 'the finder is always asked for 8 at most');
});

test('SearchBox: arrows and Enter without results leave the key alone; leaving drops a half-typed text only when picked or asking', async () => {
  await mount('SearchBox', `{ items: ${PLACES}, value: null, onPick: call('pick') }`);
  await clickOn('#stage input');
  await keys('zzz', KEY.ArrowDown, KEY.Enter);
  assert.deepEqual(await page('return window.__docKeys.filter((k) => k[0] === "ArrowDown" || k[0] === "Enter");'), [
    ['ArrowDown', false],
    ['Enter', false],
  ]);
  // No value, not asking: the text stays and the list returns on the next focus.
  await page(`document.querySelector('#stage input').value = 'ar'; document.querySelector('#stage input').dispatchEvent(new Event('input', { bubbles: true })); document.querySelector('#stage input').blur();`);
  let f = await field();
  assert.equal(f.value, 'ar');
  assert.equal(f.list, null);
  await clickOn('#stage input');
  f = await field();
  assert.ok(f.list && f.list.options.length > 0, 'the list is back on focus');
  await keys(KEY.Escape);
  assert.equal((await field()).value, '');
  await page(`document.querySelector('#stage input').blur();`);

  // Asking: leaving drops the text.
  await setProps(`{ asking: true, placeholder: 'Где прилетел?' }`);
  await clickOn('#stage input');
  await keys('ba');
  assert.equal((await field()).value, 'ba');
  await page(`document.querySelector('#stage input').blur();`);
  f = await field();
  assert.equal(f.value, '');
  assert.equal(await page(`return document.querySelector('#stage input').classList.contains('asking');`), true);

  // A picked value: the same.
  await setProps(`{ asking: false, value: 'Baijini Point' }`);
  await clickOn('#stage input');
  await keys('ar');
  await page(`document.querySelector('#stage input').blur();`);
  assert.equal((await field()).value, 'Baijini Point');
});

// The list's size in the real engine, at the host's zoom 1 and 1.25. WebKitGTK
// reports the boxes of a zoomed element before its zoom and draws them zoomed,
// so what is checked here is what the screen shows: the point 1 px inside the
// host's right edge lies on the list, the next one outside does not, and the
// host reaches down past the list's bottom.
for (const zoom of [1, 1.25]) {
  test(`SearchBox: at zoom ${zoom} the list reaches to 1 px inside the host's right edge and the host grows to show it`, async () => {
    // A narrow field away from the host's left edge: the list is wider than
    // the field and its content, up to the host's edge.
    await page(`const stage = document.getElementById('stage'); stage.style.zoom = '${zoom}'; stage.style.padding = '3px 300px 0 37px';`);
    await mount('SearchBox', `{ items: ${PLACES}, value: null, onPick: call('pick') }`);
    const before = await page(`return document.getElementById('stage').getBoundingClientRect().height;`);
    await clickOn('#stage input');
    await keys('a');
    const m = await page(`
      const host = document.getElementById('stage');
      const list = document.querySelector('#stage [role=listbox]');
      const h = host.getBoundingClientRect(), l = list.getBoundingClientRect();
      const z = ${zoom};
      // Screen coordinates of what WebKitGTK reports before the zoom.
      const right = h.right * z, y = (l.top + l.height / 2) * z;
      const at = (x) => { const e = document.elementFromPoint(x, y); return !!e && list.contains(e); };
      return { reported: { host: [h.left, h.top, h.right, h.bottom], list: [l.left, l.top, l.right, l.bottom] },
        offsetWidth: host.offsetWidth,
        minH: host.style.getPropertyValue('--hv-float-min-h'),
        inside: at(right - 1.5), outside: at(right + 0.5),
        hostBottom: h.bottom * z, listBottom: l.bottom * z };`);
    console.log(`zoom ${zoom}: WebKitGTK reports`, JSON.stringify(m.reported), 'offsetWidth', m.offsetWidth);
    assert.equal(m.inside, true, 'the list reaches the host’s right edge');
    assert.equal(m.outside, false);
    assert.ok(m.minH.endsWith('px'));
    assert.ok(m.hostBottom >= m.listBottom - 0.01, `the host (${m.hostBottom}) reaches the list's bottom (${m.listBottom})`);
    assert.ok(Math.abs(parseFloat(m.minH) * zoom - Math.ceil(m.listBottom - m.reported.host[1] * zoom)) < 0.01);
    assert.ok(m.reported.list[2] - m.reported.list[0] > 300, 'the list is no longer held to 300 px');
    if (zoom !== 1) assert.equal(m.reported.host[2] - m.reported.host[0], 440, 'WebKitGTK: the host box is reported before its zoom');

    await keys(KEY.Escape);
    const after = await page(`const host = document.getElementById('stage'); return [host.style.getPropertyValue('--hv-float-min-h'), host.getBoundingClientRect().height];`);
    assert.deepEqual(after, ['', before], 'the host lets go of its height when the list closes');
  });
}

test('SectionCard: open and closed structure, the body id, the close button and its label', async () => {
  await mount(
    'SectionCard',
    `{ title: 'Рейс', open: true, onToggle: call('toggle'), summary: 'Полёт 12:04', onClose: call('close'), closeTitle: 'Снять цель',
       actions: snippet('<button class="act">+</button>'), lead: snippet('<div class="lead-in">lead</div>'), children: snippet('<div class="body-in">body</div>') }`,
  );
  const card = () =>
    page(`const c = document.querySelector('#stage section');
      const t = c.querySelector('.toggle'), close = c.querySelector('.close'), body = c.querySelector('.body');
      return { open: c.classList.contains('open'), expanded: t.getAttribute('aria-expanded'), controls: t.getAttribute('aria-controls'),
        tip: t.title, summary: c.querySelector('.summary')?.textContent ?? null, pieces: c.querySelectorAll('.piece').length,
        body: body && { id: body.id, text: body.textContent.trim() }, lead: c.querySelector('.lead-in')?.textContent ?? null,
        actions: !!c.querySelector('.actions .act'), close: close && { label: close.getAttribute('aria-label'), title: close.title },
        order: [...c.children].map((e) => e.className.split(' ')[0]) };`);
  let c = await card();
  assert.equal(c.open, true);
  assert.equal(c.expanded, 'true');
  assert.match(c.body.id, /-body$/);
  assert.equal(c.controls, c.body.id);
  assert.equal(c.body.text, 'body');
  assert.equal(c.lead, 'lead');
  assert.equal(c.actions, true);
  assert.deepEqual(c.order, ['head', 'lead', 'body']);
  assert.equal(c.tip, 'Рейс: Полёт 12:04');
  assert.deepEqual(c.close, { label: 'Снять цель: Рейс', title: 'Снять цель' });

  await clickOn('#stage .close');
  await clickOn('#stage .toggle');
  assert.deepEqual(await calls(), [['close'], ['toggle']]);

  await setProps(`{ open: false }`);
  c = await card();
  assert.equal(c.expanded, 'false');
  assert.equal(c.controls, null);
  assert.equal(c.body, null);
  assert.equal(c.lead, null);
  assert.deepEqual(c.order, ['head']);

  await setProps(`{ onClose: undefined, closeTitle: undefined, summary: '', summaryPieces: [{ text: 'A', fixed: true }, { text: 'B', fixed: false }] }`);
  c = await card();
  assert.equal(c.close, null, 'no close button without onClose');
  assert.equal(c.tip, 'Рейс', 'the title alone without a summary');
  assert.equal(c.pieces, 2);
  await setProps(`{ onClose: call('close'), summaryPieces: null }`);
  assert.deepEqual((await card()).close, { label: 'Закрыть: Рейс', title: 'Закрыть' });
});

test('SectionCard: a changed resetScrollOn brings a scrolled body back to the top', async () => {
  await mount(
    'SectionCard',
    `{ title: 'Мои маршруты', open: true, onToggle: call('toggle'), scroll: true, bodyMaxHeight: '60px', resetScrollOn: 'routes',
       children: snippet('<div style="height:400px">rows</div>') }`,
  );
  const scrolled = await page(`const b = document.querySelector('#stage .body'); b.scrollTop = 100;
    return [getComputedStyle(b).maxHeight, getComputedStyle(b).overflowY, b.scrollTop];`);
  assert.deepEqual(scrolled, ['60px', 'auto', 100]);
  await setProps(`{ resetScrollOn: 'history' }`);
  assert.equal(await page(`return document.querySelector('#stage .body').scrollTop;`), 0);
});

// Cards sharing a short column: how much each keeps, and whether its head is
// still inside the column. A table head of 18 px and 22 px rows, heads of 24 px.
test('SectionCard: scrolling cards share a short column by their weights, none giving up its head or its first rows', async () => {
  const STATS_MAX = "'calc(var(--hv-row-h) * 8 + 18px)'";
  const layout = async (height, cards) => {
    await page('window.__w?.unmount(); window.__w = null;');
    await mount('CardStack', `{ height: ${height}, cards: ${cards} }`);
    // The floors follow the measured sizes, and the bodies their whole rows,
    // which come with the next frames: read until two readings agree.
    const read = () => page(`const stack = document.querySelector('#stage .stack').getBoundingClientRect();
      return [...document.querySelectorAll('#stage section.card')].map((c) => {
        const box = c.getBoundingClientRect(), head = c.querySelector('.head').getBoundingClientRect();
        const body = c.querySelector('.body');
        return { title: c.querySelector('.title').textContent, height: Math.round(box.height),
          body: body ? Math.round(body.getBoundingClientRect().height) : null,
          headInside: head.top >= stack.top - 0.5 && head.bottom <= stack.bottom + 0.5, bottom: Math.round(box.bottom), stackBottom: Math.round(stack.bottom) };
      });`);
    let last = null;
    for (let i = 0; i < 20; i += 1) {
      await app.inPage('await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));');
      const now = await read();
      if (last && JSON.stringify(now) === JSON.stringify(last)) return now;
      last = now;
    }
    return last;
  };
  const cases = [
    {
      what: 'a long table, the options and the statistics in 400 px: the statistics give up most and keep their table head and two rows',
      height: 400,
      cards: `[{ title: 'Терминал', rows: 40, shrink: 1 }, { title: 'Варианты', rows: 5, shrink: 0.2 }, { title: 'Мои маршруты', rows: 8, shrink: 4, bodyMaxHeight: ${STATS_MAX} }]`,
      check: (c) => {
        assert.equal(c[2].body, 18 + 2 * 22, 'the statistics keep their table head and two rows');
        const given = (k, rows) => 18 + rows * 22 - k.body;
        // Less a row the options may give up to end on a whole one.
        assert.ok(given(c[1], 5) - 22 < given(c[0], 40) / 20, `the options give up the least: ${c[1].body} of ${18 + 5 * 22}`);
        // Each shrunk body ends on whole rows: the column is filled but for the parts of rows given up.
        const sum = c.reduce((total, k) => total + k.height, 0);
        assert.ok(sum <= 400 && sum > 400 - 22 * c.length, `the cards fill the column and no more: ${sum}`);
        for (const k of c) {
          const rest = (k.body - 18) % 22;
          assert.ok(rest <= 1 || rest >= 21, `${k.title} ends on a whole row: ${k.body}`);
        }
      },
    },
    {
      what: 'a statistics table shorter than two rows is kept whole and not padded',
      height: 300,
      cards: `[{ title: 'Терминал', rows: 40 }, { title: 'Мои маршруты', rows: 1, shrink: 4, bodyMaxHeight: ${STATS_MAX} }]`,
      check: (c) => assert.equal(c[1].body, 18 + 22),
    },
    {
      what: 'a lead is kept above the first rows, with just room for both floors',
      height: 24 + 22 + 18 + 2 * 22 + 24 + 18 + 2 * 22,
      cards: `[{ title: 'Терминал', rows: 40, leadRows: 1 }, { title: 'Мои маршруты', rows: 8, shrink: 4 }]`,
      check: (c) => assert.deepEqual(c.map((k) => k.height), [24 + 22 + 18 + 2 * 22, 24 + 18 + 2 * 22]),
    },
    {
      what: 'a closed card keeps its head; with room every card keeps its whole content up to its limit',
      height: 2000,
      cards: `[{ title: 'Терминал', rows: 10 }, { title: 'Варианты', rows: 5, open: false }, { title: 'Мои маршруты', rows: 12, shrink: 4, bodyMaxHeight: ${STATS_MAX} }]`,
      check: (c) => {
        assert.deepEqual(c.map((k) => k.height), [24 + 18 + 10 * 22, 24, 24 + 18 + 8 * 22]);
      },
    },
  ];
  for (const { what, height, cards, check } of cases) {
    const c = await layout(height, cards);
    for (const k of c) assert.ok(k.headInside, `${what}: the head of ${k.title} is inside the column (${JSON.stringify(c)})`);
    check(c);
  }
});

test('NoticeBar: a question and a notice together, the question first, each with its buttons', async () => {
  await mount(
    'NoticeBar',
    `{ confirm: { text: 'Сервер сменился? Свои цены до этой минуты станут холодными.', yes: 'Да, сменился' },
       notice: { text: 'Не удалось сохранить', kind: 'error', action: { label: 'Повторить', run: call('run') } },
       onAnswer: call('answer'), onCloseNotice: call('closeNotice') }`,
  );
  const bars = await page(`return [...document.querySelectorAll('#stage > *')].map((b) => ({
      role: b.getAttribute('role'), label: b.getAttribute('aria-label'),
      status: b.querySelector('[role=status]') && { text: b.querySelector('[role=status]').textContent, error: b.querySelector('[role=status]').classList.contains('error') },
      buttons: [...b.querySelectorAll('button')].map((x) => [x.textContent.trim(), x.getAttribute('aria-label'), x.title]) }));`);
  assert.equal(bars.length, 2);
  assert.deepEqual(bars[0], {
    role: 'group', label: 'Подтверждение', status: null,
    buttons: [['Да, сменился', null, ''], ['Отмена', null, '']],
  });
  assert.deepEqual(bars[1].status, { text: 'Не удалось сохранить', error: true });
  assert.deepEqual(bars[1].buttons, [['Повторить', null, ''], ['', 'Скрыть сообщение', 'Скрыть']]);

  const buttons = `#stage button`;
  const nth = async (i) => app.session.click(Object.values(await page(`return document.querySelectorAll('${buttons}')[${i}];`))[0]);
  await nth(0);
  await nth(1);
  await nth(2);
  await nth(3);
  assert.deepEqual(await calls(), [['answer', true], ['answer', false], ['run'], ['closeNotice']]);

  await setProps(`{ confirm: null, notice: { text: 'Сохранено', kind: 'info' } }`);
  const one = await page(`return [...document.querySelectorAll('#stage > *')].map((b) => [b.querySelector('[role=status]')?.className.includes('error'), b.querySelectorAll('button').length]);`);
  assert.deepEqual(one, [[false, 1]]);
});

test('the small widgets: an empty trend slot keeps its width, a compact UEX mark is only outlined, the grip tells its lock, an unknown icon is empty', async () => {
  const r = await app.inPage(`
    const stage = document.getElementById('stage');
    const put = (name, props) => { const el = document.createElement('div'); el.style.display = 'flex'; stage.append(el); s.widgets.mountWidget(name, el, props); return el; };
    const empty = put('TrendArrow', {}).firstElementChild;
    const up = put('TrendArrow', { trend: { dir: 'up', good: false, title: 'было 3 405 · 2 ч назад (+120)' } }).firstElementChild;
    const uex = put('PriceBadge', { kind: 'uex', text: 'Данные UEX', compact: true }).firstElementChild;
    const hot = put('PriceBadge', { kind: 'hot', text: '2 мин' }).firstElementChild;
    const grip = put('DragGrip', { locked: true }).firstElementChild;
    const icon = put('Icon', { name: 'nope' }).firstElementChild;
    const cs = (e) => getComputedStyle(e);
    return {
      empty: [empty.getBoundingClientRect().width, empty.getAttribute('role'), empty.childElementCount],
      up: [up.getAttribute('role'), up.getAttribute('aria-label'), up.title, cs(up.querySelector('svg')).fill],
      uex: [uex.getAttribute('role'), uex.title, cs(uex).backgroundColor, cs(uex).borderTopWidth, cs(uex).borderTopColor, uex.getBoundingClientRect().width],
      hot: [hot.textContent, hot.title, cs(hot).color],
      grip: [grip.dataset.locked, grip.hasAttribute('data-drag'), grip.getAttribute('aria-label'), grip.title, cs(grip).cursor, cs(grip).opacity, grip.querySelectorAll('circle').length],
      icon: [icon.getAttribute('aria-hidden'), icon.querySelectorAll('path').length],
    };`);
  assert.deepEqual(r.empty, [8, null, 0]);
  assert.deepEqual(r.up, ['img', 'цена выросла', 'было 3 405 · 2 ч назад (+120)', 'rgb(232, 50, 111)']);
  assert.deepEqual(r.uex, ['img', 'Данные UEX', 'rgba(0, 0, 0, 0)', '1px', 'rgb(107, 133, 145)', 6]);
  assert.deepEqual(r.hot, ['2 мин', 'Моя цена, горячая', 'rgb(255, 106, 61)']);
  assert.deepEqual(r.grip, ['true', true, 'Окно закреплено', 'Окно закреплено: открой замок, чтобы переместить', 'not-allowed', '0.4', 6]);
  assert.deepEqual(r.icon, ['true', 0]);
});
