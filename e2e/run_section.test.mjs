// The run section in the real program against the stand-in's data: a run with
// goods aboard, viewed at a terminal with a fresh own sell price, shows the
// sell-here card and re-times its rate every second; the lost cargo asks first.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor, sleep } from './lib/app.mjs';

let app;

before(async () => {
  app = await startApp({ wm: true, standin: true });
  assert.equal(await app.phase(), 'ready');
  // The start's price pass reloads the market as it goes; a reload is a real
  // change that the sell-here comparison logs, so the tests begin after it.
  await app.waitForPriceSync();
});

after(async () => {
  await app?.stop();
});

const CARD = `
  const card = document.querySelector('section[aria-label^="Продать здесь или лететь дальше: "]');
  if (!card) return null;
  return {
    label: card.getAttribute('aria-label'),
    rate: card.querySelector('.here .rate').textContent,
    others: card.querySelectorAll('[role=row]').length,
  };`;

const runStatus = () =>
  app.inPage(`
    const db = s.store.serviceContext().db;
    const rows = await db.select('SELECT status FROM run ORDER BY id DESC LIMIT 1', []);
    return rows[0]?.status ?? null;`);

const SECTION = `
  const card = [...document.querySelectorAll('.sections section')].find((c) => c.querySelector('.toggle .title')?.textContent === 'Рейс');
  if (!card) return null;
  return {
    summary: card.querySelector('.toggle .summary')?.textContent ?? null,
    body: card.querySelector('.body')?.textContent.trim() ?? null,
    actions: [...card.querySelectorAll('.actions > *')].map((a) => [a.textContent.trim(), a.title]),
    close: card.querySelector('.head .close')?.getAttribute('aria-label') ?? null,
  };`;

test('with a target and no run the section only says when the timer starts; "Снять цель" takes the target away', async () => {
  const name = await app.inPage(`
    const to = [...s.store.reference.terminals.keys()][1];
    await s.store.expand('test');
    await s.store.setTarget(to);
    return s.model.terminalShortName(s.store.reference.terminals.get(to));`);
  const plan = await waitFor('the plan card', () => app.session.execute(SECTION));
  assert.deepEqual(plan, { summary: `цель: ${name}`, body: 'Таймер пойдёт с первой покупки', actions: [], close: 'Снять цель: Рейс' });
  // The press aims where the expanded window settles.
  await app.settled();
  await app.session.click(await app.session.find('.sections .head .close[aria-label="Снять цель: Рейс"]'));
  await waitFor('the target gone', async () => (await app.inPage('return s.store.settings.targetTerminalId;')) === null);
  await waitFor('the section gone', async () => (await app.session.execute(SECTION)) === null);
});

test('a run with goods aboard at a terminal with a fresh own sell price: a sell-here card whose rate follows the clock; the lost cargo closes the run only on yes', async () => {
  // Bought at one terminal; the viewed one is another that buys the same goods,
  // noted by the player just now.
  const setUp = await app.inPage(`
    const store = s.store;
    const [from, to] = [...store.reference.terminals.keys()];
    const commodityId = [...store.reference.commodities.keys()][0];
    const code = s.model.holdLineCode(store.reference, commodityId);
    const held = await store.updateSetting('scuCapacity', 96);
    if (held !== null) return { error: held };
    await store.setCurrentTerminal(from);
    const bought = await store.buy({ terminalId: from, commodityId, scu: 10, price: 100 });
    if (bought !== null) return { error: bought };
    const noted = await store.recordPrice({ terminalId: to, commodityId, side: 'sell', price: 100000, scu: null });
    if (noted !== null) return { error: noted };
    await store.expand('test');
    return { code, to, view: store.viewTerminalId, open: store.sectionOpen('run') };`);
  assert.equal(setUp.error, undefined);
  assert.equal(setUp.view, setUp.to);
  assert.equal(setUp.open, true, 'the first purchase opens the run section');

  // No target yet: the viewed terminal, not the one of the first purchase, is offered.
  const head = await waitFor('the run card', async () => {
    const c = await app.session.execute(SECTION);
    return c?.actions.length ? c : null;
  });
  const toName = await app.inPage('return s.model.terminalShortName(s.store.reference.terminals.get(args.to));', { to: setUp.to });
  assert.deepEqual(head.actions, [
    [`Цель: ${toName}`, `Сделать целью рейса: ${toName}`],
    ['Взлетел', ''],
  ]);
  assert.equal(head.close, null);

  const first = await waitFor('the sell-here card', () => app.session.execute(CARD));
  assert.equal(first.label, `Продать здесь или лететь дальше: ${setUp.code}`);
  // The rate is that of the run's age by the store's 1 s clock: none while the
  // clock has not yet passed the run's start (the first second or two), then
  // one that falls with every tick. A reading names the ages, up to the run's
  // age now, whose rate the card shows: the card shows the last tick's.
  const reading = () =>
    app.inPage(`
      const card = document.querySelector('section[aria-label^="Продать здесь или лететь дальше: "] .here .rate');
      const run = s.store.activeRun;
      if (!card || !run) return null;
      const age = s.store.now - run.run.startedAt;
      const ages = [];
      for (let t = 1; t <= age; t++) if (s.model.rateText(s.model.ratePerHour(args.profit, t)) === card.textContent) ages.push(t);
      return { rate: card.textContent, age, ages };`,
      { profit: 10 * (100000 - 100) });
  const timed = await waitFor('a rate on the card', async () => {
    const r = await reading();
    return r && r.rate !== '—' ? r : null;
  });
  assert.ok(timed.ages.length > 0, `the rate ${timed.rate} is the run's at some age up to ${timed.age} s`);
  const comparisons = () => app.logText().split('\n').filter((l) => l.includes('[DEBUG] [sell] sell or continue')).length;
  const compared = await waitFor('the comparison logged', () => comparisons());
  // Later the card shows the rate of an older run, which is lower.
  let last = null;
  const later = await waitFor('the rate re-timed', async () => {
    last = await reading();
    return last && last.ages.length > 0 && Math.min(...last.ages) > Math.max(...timed.ages) + 1 ? last : null;
  }).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(last)}`));
  assert.notEqual(later.rate, timed.rate, `the rate re-timed (${timed.rate} then ${later.rate})`);
  assert.equal(comparisons(), compared, 'the re-timing alone does not log again');

  // The lost cargo asks; the question alone closes nothing.
  await app.session.click(await app.session.find('section[aria-label="Текущий рейс"] button.lost'));
  await waitFor('the question', () =>
    app.session.execute(`return document.querySelector('[aria-label="Подтверждение"]')?.textContent.includes('Рейс закроется как потерянный, груз спишется. Продолжить?');`),
  );
  await sleep(300);
  assert.equal(await runStatus(), 'active');
  assert.equal(await app.inPage('return s.store.activeRun !== null;'), true);

  await app.session.click(await app.session.find('[aria-label="Подтверждение"] button.yes'));
  await waitFor('the run closed as lost', async () => (await runStatus()) === 'lost');
  await waitFor('the run section gone', () =>
    app.session.execute(`return document.querySelector('section[aria-label="Текущий рейс"]') === null;`),
  );
  assert.equal(await app.inPage('return s.store.activeRun;'), null);
});
