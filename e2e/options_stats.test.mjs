// The options and statistics sections in the real program under openbox, against
// the HTTPS stand-in's data, driven with real pointer input: a route lookup from
// the header through its preliminary answer to the refined one, a row opened into
// its detail and made the run's target; the statistics tabs after two finished
// runs, and the route table sorted by each head.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor, withStandin } from './lib/app.mjs';

const OPTIONS = '[role=table][aria-label="Варианты"]';

async function clickCss(app, css) {
  // A finished run or a reload of the statistics changes the panel's height just before.
  await app.viewFitted();
  await app.session.click(await app.session.find(css));
}

// The panel as the player sees it: the start leaves it in the mini bar or open.
async function expanded(app) {
  if ((await app.session.execute("return document.querySelector('.hv-root').dataset.mode;")) !== 'expanded') {
    await clickCss(app, '.strip .open');
  }
  // The start's first price pass keeps the page busy meanwhile: a generous bound,
  // and what the page and its log showed when it is not met.
  const panel = () => app.session.execute("return document.querySelector('.hv-root').dataset.mode === 'expanded' && !!document.querySelector('.hv-root .route');");
  await waitFor('the panel', panel, 30000).catch(async (e) => {
    const mode = await app.session.execute("return document.querySelector('.hv-root').dataset.mode;");
    const log = app.logText().split('\n').filter((l) => /\[window\]|\[ui\]/.test(l)).slice(-20).join('\n');
    throw new Error(`${e.message}; the mode: ${mode}; the log's last window and ui lines:\n${log}`, { cause: e });
  });
}

// The section card with this title: its summary, tooltip and table rows.
const CARD = `
  const card = [...document.querySelectorAll('.hv-root section.card')].find((c) => c.querySelector('.head .title')?.textContent === arguments[0]);
  if (!card) return null;
  const toggle = card.querySelector('.head .toggle');
  const pieces = [...card.querySelectorAll('.head .summary .piece')].map((p) => p.textContent);
  return {
    open: toggle.getAttribute('aria-expanded') === 'true',
    // Pieces stand apart by their grid's gap, as the words of one text.
    summary: pieces.length > 0 ? pieces.join(' ') : (card.querySelector('.head .summary')?.textContent ?? ''),
    pieces,
    tooltip: toggle.title,
    status: card.querySelector('[role=status]')?.textContent ?? null,
    rows: [...card.querySelectorAll('.body [role=table] [role=row]:not(.hv-stats-head):not(.head)')].map((r) => ({
      key: r.dataset.key ?? null,
      cells: [...r.querySelectorAll('[role=cell]')].map((c) => c.textContent.trim()),
      expanded: r.classList.contains('expanded'),
      detail: r.querySelector('.detail')?.innerText ?? null,
      best: r.querySelector('.rate.best') !== null,
    })),
    heads: [...card.querySelectorAll('.body [role=columnheader]')].map((h) => ({ text: h.textContent.trim(), sort: h.getAttribute('aria-sort') })),
    tabs: [...card.querySelectorAll('[aria-label="Что показать"] button')].map((b) => [b.textContent, b.getAttribute('aria-pressed')]),
  };`;
const card = (app, title) => app.session.execute(CARD, [title]);

test('options: "Маршрут" shows the preliminary answer, then the refined one; a row opens into its detail and "Цель" sets the target', () =>
  withStandin(
    async (standin) => {
      const app = await startApp({ wm: true, standin });
      try {
        assert.equal(await app.phase(), 'ready');
        await app.invoke('place_window', { x: 0, y: 0, width: 480, height: 700 });
        // A hold to fill and a place to start from: the settings and the location
        // search have their own tests.
        await app.inPage("await s.store.updateSetting('scuCapacity', 96); await s.store.setCurrentTerminal(1);");
        await expanded(app);
        // The start's price sync brings the market the lookup ranks.
        await waitFor('the price sync', () => app.session.execute("return document.querySelector('.hv-root .uex')?.getAttribute('aria-busy') !== 'true';"), 30000);
        assert.equal(await app.inPage('return s.store.priceSync.running;'), false);
        standin.clearFaults();
        // The refining distances are held back until the preliminary answer has been seen.
        standin.setFault('commodities_routes', { kind: 'hold' });

        await clickCss(app, '.hv-root .route');
        const first = await waitFor('the preliminary answer', async () => {
          const c = await card(app, 'Варианты');
          return c && c.rows.length > 0 && c.summary.startsWith('≈ ') ? c : null;
        });
        const title = await app.inPage('return s.store.lookup.title;');
        assert.ok(first.open);
        assert.match(first.summary, new RegExp(`^≈ ${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
        assert.match(first.tooltip, /^Варианты: ≈ .*\n≈ — список предварительный/s);
        assert.equal(first.pieces.length, 2, JSON.stringify(first.pieces));
        assert.equal(first.pieces[1].split(' ')[0], await app.inPage('return s.model.terminalLabel(s.store.reference, 1);'));
        standin.setFault('commodities_routes', null);

        const refined = await waitFor('the refined answer', async () => {
          const c = await card(app, 'Варианты');
          return c && c.rows.length > 0 && !c.summary.startsWith('≈') && !c.summary.includes('расстояния') ? c : null;
        }, 20000);
        assert.equal(refined.summary, title);
        assert.doesNotMatch(refined.tooltip, /предварительный/);
        const options = await app.inPage(
          'return s.store.lookup.options.map((o) => ({ originId: o.originId, destId: o.destId, commodityId: o.commodityId, rate: o.uecPerHour }));',
        );
        assert.equal(refined.rows.length, options.length);
        assert.deepEqual(
          refined.rows.map((r) => r.key),
          options.map((o) => `${o.originId}>${o.destId}:${o.commodityId}`),
        );
        // The green figure is the first of the highest rates.
        const rated = options.filter((o) => o.rate !== null);
        const top = Math.max(...rated.map((o) => o.rate));
        const bestAt = options.findIndex((o) => o.rate === top);
        assert.deepEqual(refined.rows.map((r) => r.best), options.map((_, i) => i === bestAt));
        assert.ok(refined.rows.every((r) => !r.expanded && r.detail === null));

        // Opening the second row, then the first: one open row at a time.
        const [one, two] = refined.rows;
        await clickCss(app, `${OPTIONS} .row[data-key="${two.key}"] > button`);
        await clickCss(app, `${OPTIONS} .row[data-key="${one.key}"] > button`);
        const opened = await card(app, 'Варианты');
        assert.deepEqual(opened.rows.map((r) => r.expanded), opened.rows.map((r) => r.key === one.key));
        const detail = opened.rows[0].detail;
        for (const label of ['Объём', 'Вложение', 'Прибыль', 'Худший', 'Купить', 'Продать', 'Время', 'Рейсов', 'Путь', 'Цель']) {
          assert.match(detail, new RegExp(label, 'i'), `${label} in ${detail}`);
        }
        assert.match(detail, /96 SCU/);
        await app.logCaughtUp();
        assert.match(app.logText(), /\[ui\] options row opened.*"destId":/);

        await clickCss(app, `${OPTIONS} .row[data-key="${one.key}"] button[title="Сделать целью рейса"]`);
        await waitFor('the target', async () => (await app.inPage('return s.store.settings.targetTerminalId;')) === options[0].destId);
        const targeted = await waitFor('the target in the row', async () => {
          const c = await card(app, 'Варианты');
          return c.rows[0].cells[0].includes('цель') ? c : null;
        });
        // The row stays open across the new state; its button now clears the target.
        assert.ok(targeted.rows[0].expanded);
        assert.match(targeted.rows[0].detail, /Снять цель/);
        const clear = `${OPTIONS} .row[data-key="${one.key}"] button[title="Это цель рейса: убрать её"]`;
        assert.equal(await app.session.execute(`return document.querySelector(arguments[0]).textContent;`, [clear]), 'Снять цель');

        // A second click closes the row.
        await clickCss(app, `${OPTIONS} .row[data-key="${one.key}"] > button`);
        assert.ok((await card(app, 'Варианты')).rows.every((r) => !r.expanded));
        await app.logCaughtUp();
        assert.match(app.logText(), /\[ui\] options row closed/);
      } finally {
        await app.stop();
      }
    },
  ));

// Two runs from terminal 1, finished an hour ago: a quick small one and a longer
// big one, so every head orders them differently.
const RUNS = `
  const store = s.store;
  const services = store.data.services;
  const realNow = services.now;
  let t = realNow() - 4 * 3600;
  services.now = () => t;
  try {
    await store.updateSetting('scuCapacity', 200);
    const trade = async (side, terminalId, scu, price) => {
      const err = await store[side]({ terminalId, commodityId: 47, scu, price });
      if (err) throw new Error(err);
    };
    await trade('buy', 1, 10, 100);
    t += 600;
    await trade('sell', 12, 10, 600);
    t += 600;
    await trade('buy', 1, 100, 100);
    t += 1800;
    await trade('sell', 18, 100, 300);
  } finally {
    services.now = realNow;
  }
  await store.stats.reload('test runs');`;

test('statistics: the three tabs after two finished runs, and the route table sorted by each head', () =>
  withStandin(async (standin) => {
    const app = await startApp({ wm: true, standin });
    try {
      assert.equal(await app.phase(), 'ready');
      await app.invoke('place_window', { x: 0, y: 0, width: 480, height: 700 });
      await expanded(app);
      const before = await card(app, 'Мои маршруты');
      if (before.open) await clickCss(app, '.hv-root .sections > section.card:last-child .head .toggle');
      await waitFor('the closed card', async () => !(await card(app, 'Мои маршруты')).open);
      assert.equal((await card(app, 'Мои маршруты')).summary, 'пока нет завершённых рейсов');

      await app.inPage(RUNS);
      const names = await app.inPage('const r = s.store.reference; return [12, 18].map((id) => s.model.terminalLabel(r, id));');
      await waitFor('the closed card to show the session', async () => (await card(app, 'Мои маршруты')).summary !== 'пока нет завершённых рейсов');

      await clickCss(app, '.hv-root .sections > section.card:last-child .head .toggle');
      const routes = await waitFor('the routes tab', async () => {
        const c = await card(app, 'Мои маршруты');
        return c.open && c.rows.length === 2 ? c : null;
      });
      assert.equal(routes.summary, '');
      assert.deepEqual(routes.tabs, [['Маршруты', 'true'], ['История', 'false'], ['Сессии', 'false']]);
      assert.deepEqual(routes.heads.map((h) => h.text), ['Маршрут', 'Товар', 'UEC/ч', 'Рейс', 'Время', 'Прибыль', 'ROI']);
      assert.deepEqual(routes.heads.map((h) => h.sort), [null, null, 'descending', null, null, null, null]);
      // Opening the card reloads the statistics.
      await waitFor('the reload on opening', () => /statistics loaded \{"reason":"section opened"/.test(app.logText()));

      // Small run: 10 min, 5 000 profit (30k/h, ROI 500 %); big run: 30 min, 20 000 (40k/h, ROI 200 %).
      const dest = (row) => (row.cells[0].includes(names[0]) ? 'small' : row.cells[0].includes(names[1]) ? 'big' : row.cells[0]);
      assert.deepEqual(routes.rows.map(dest), ['big', 'small']);
      const big = routes.rows[0].cells;
      assert.equal(big[1], await app.inPage('return s.model.commodityCode(s.store.reference, 47);'));
      assert.deepEqual([big[3], big[4], big[5].replace(/\D/g, '')], ['1', '30:00', '20000']);
      assert.equal(routes.rows[1].cells[5].replace(/\D/g, ''), '5000');

      const order = async (title, want, dir) => {
        const button = `[aria-label="Мои маршруты"] [role=columnheader] button[title^="${title}"]`;
        await clickCss(app, button);
        // The table is redrawn after the click: read it once the clicked head shows the order.
        await waitFor(`the ${title} head ${dir}`, () =>
          app.session.execute(`return document.querySelector(arguments[0])?.closest('[role=columnheader]')?.getAttribute('aria-sort') === arguments[1];`, [button, dir]),
        ).catch(() => {});
        const c = await card(app, 'Мои маршруты');
        assert.deepEqual(c.rows.map(dest), want, `${title} ${dir}`);
        assert.equal(c.heads.filter((h) => h.sort !== null).map((h) => h.sort).join(), dir);
      };
      await order('Сортировать по медианному времени', ['small', 'big'], 'ascending');
      await order('Сортировать по медианному времени', ['big', 'small'], 'descending');
      await order('Сортировать по суммарной прибыли', ['big', 'small'], 'descending');
      await order('Сортировать по суммарной прибыли', ['small', 'big'], 'ascending');
      await order('Сортировать по среднему ROI', ['small', 'big'], 'descending');
      await order('Сортировать по среднему ROI', ['big', 'small'], 'ascending');
      // One run each: equal values keep the arrival order (by rate), in both directions.
      await order('Сортировать по числу завершённых рейсов', ['big', 'small'], 'descending');
      await order('Сортировать по числу завершённых рейсов', ['big', 'small'], 'ascending');
      await order('UEC/ч по завершённым', ['big', 'small'], 'descending');
      await order('UEC/ч по завершённым', ['small', 'big'], 'ascending');
      await app.logCaughtUp();
      assert.match(app.logText(), /\[ui\] routes sort \{"key":"rate","dir":"asc"\}/);

      await clickCss(app, '[aria-label="Что показать"] button[title="Все рейсы, новые сверху"]');
      const history = await card(app, 'Мои маршруты');
      assert.deepEqual(history.tabs.map((t) => t[1]), ['false', 'true', 'false']);
      assert.deepEqual(history.heads.map((h) => h.text), ['Когда', 'Рейс', 'Прибыль', 'ROI', 'Время', 'UEC/ч']);
      assert.equal(history.rows.length, 2);
      // Newest first: the big run.
      assert.ok(history.rows[0].cells[1].startsWith(`${big[1]}:`), history.rows[0].cells[1]);
      assert.ok(history.rows[0].cells[1].endsWith(`→${names[1]}`), history.rows[0].cells[1]);
      assert.equal(history.rows[0].cells[4], '30:00');

      await clickCss(app, '[aria-label="Что показать"] button[title^="Пауза между записями"]');
      const sessions = await waitFor('the sessions tab', async () => {
        const c = await card(app, 'Мои маршруты');
        return c.heads[0]?.text === 'Начало' ? c : null;
      });
      assert.deepEqual(sessions.heads.map((h) => h.text), ['Начало', 'Длит.', 'Рейсов', 'Прибыль', 'UEC/ч']);
      assert.equal(sessions.rows.length, 1);
      assert.deepEqual(sessions.rows[0].cells.slice(1, 3), ['50:00', '2']);

      // Back on the routes tab the order chosen before is still there.
      await clickCss(app, '[aria-label="Что показать"] button[title="Мои маршруты по UEC в час"]');
      assert.deepEqual((await card(app, 'Мои маршруты')).rows.map(dest), ['small', 'big']);
    } finally {
      await app.stop();
    }
  }));
