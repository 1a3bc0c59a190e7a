// The terminal section in the real program under openbox, against the HTTPS
// stand-in's prices: an in-place price edit with its pulse, the quick entry
// reached through the keyboard hand-over, a purchase and a sale through the
// trade form, and a refusal that comes twice.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, sleep, waitFor } from './lib/app.mjs';
import { KEY } from './lib/keys.mjs';

// The stand-in's Port Tressler: it sells Agricultural Supplies, Copper and
// DynaFlex; Terra Gateway buys Copper.
const TRESSLER = 66;
const TERRA = 251;
const AGRS = 3;
const COPP = 20;
const DYNF = 93;

let app;

before(async () => {
  app = await startApp({ wm: true, standin: true });
  assert.equal(await app.phase(), 'ready');
  // The start's price sync fills the market; the panel stays open for the test.
  await app.waitForPriceSync();
  await app.inPage(`
    const st = s.store;
    await st.updateSetting('scuCapacity', 96);
    await st.updateSetting('idleCollapseSec', 0);
    await st.expand('test');
    await st.pickTerminal(args.at);
    st.setTerminalSide('buy');
  `, { at: TRESSLER });
  await waitFor('the rows of the terminal', () => app.session.execute(`return document.querySelectorAll('[role=table] [role=row][data-commodity]').length > 10;`));
  // The window follows its content; clicks wait until it holds still.
  await app.settled();
});

after(async () => {
  await app?.stop();
});

function keys(...seq) {
  const actions = [];
  for (const k of seq) {
    for (const ch of Object.values(KEY).includes(k) ? [k] : [...k]) actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
  }
  return app.session.actions([{ type: 'key', id: 'keyboard', actions }]);
}

const page = (body, args = []) => app.session.execute(body, args);
const clickOn = async (css) => app.session.click(await app.session.find(css));
const row = (id) => `[role=table] [role=row][data-commodity="${id}"]`;
const logLines = (part) => app.logText().split('\n').filter((l) => l.includes(part));

async function openRow(id) {
  const open = await page(`return document.querySelector(arguments[0] + ' .line')?.getAttribute('aria-expanded');`, [row(id)]);
  if (open !== 'true') await clickOn(`${row(id)} .line`);
  await waitFor('the open row', () => page(`return !!document.querySelector(arguments[0] + ' .editor');`, [row(id)]));
}

const rowState = (id) =>
  page(
    `const r = document.querySelector(arguments[0]);
     if (!r) return null;
     const f = r.querySelector('.f-price');
     return { classes: [...r.classList], figure: r.querySelector('.figure').textContent, muted: r.querySelector('.price').classList.contains('muted'),
       field: f && { value: f.value, foreign: f.classList.contains('foreign'), invalid: f.getAttribute('aria-invalid') },
       focused: document.activeElement?.className ?? null };`,
    [row(id)],
  );

test('a price typed into a row and left becomes an own price, and a row that turns hot pulses once', async () => {
  await openRow(AGRS);
  const before = await rowState(AGRS);
  assert.equal(before.muted, true, 'a service price is muted');
  assert.equal(before.field.foreign, true);
  assert.ok(!before.classes.includes('hot'));
  // The press on the field takes the keyboard; its text is selected, so typing replaces it.
  await clickOn(`${row(AGRS)} .f-price`);
  await keys('700');
  // Tab to the stock field of the same cell saves nothing yet.
  await keys(KEY.Tab);
  await sleep(200);
  assert.equal(logLines('[ui] record price').length, 0);
  // The pulse plays for a moment only: the row's state is taken as it starts.
  await page(`const css = arguments[0];
    window.__pulsed = null;
    const seen = new MutationObserver(() => {
      const r = document.querySelector(css);
      if (!r?.classList.contains('pulse')) return;
      const f = r.querySelector('.f-price');
      window.__pulsed = { classes: [...r.classList], figure: r.querySelector('.figure').textContent, muted: r.querySelector('.price').classList.contains('muted'),
        field: f && { value: f.value, foreign: f.classList.contains('foreign'), invalid: f.getAttribute('aria-invalid') } };
      seen.disconnect();
    });
    seen.observe(document.body, { attributes: true, subtree: true, childList: true, characterData: true });`, [row(AGRS)]);
  await keys(KEY.Tab);
  const pulsed = await waitFor('the pulse', () => page('return window.__pulsed;'));
  assert.ok(pulsed.classes.includes('hot'), 'the row crossed the threshold');
  assert.equal(pulsed.figure, '700');
  assert.equal(pulsed.muted, false, 'the own price is not muted');
  assert.equal(pulsed.field.foreign, false);
  assert.match(logLines('[ui] record price')[0], /"terminalId":66,"commodityId":3,"side":"buy","price":700,"scu":null/);
  assert.match(logLines('rows crossed the ROI threshold')[0], /"commodityIds":\[3\]/);
  // The pulse plays once and the set empties after 1.3 s.
  await waitFor('the pulse to end', async () => !(await rowState(AGRS)).classes.includes('pulse'));
  // Typing the own price again and leaving changes nothing.
  await clickOn(`${row(AGRS)} .f-price`);
  await keys('700', KEY.Tab, KEY.Tab);
  await sleep(300);
  assert.equal(logLines('[ui] record price').length, 1);
});

test('a refused cell is marked and logged once however often Enter comes; Escape brings the model back and goes no further', async () => {
  const AMMO = await page(`return [...document.querySelectorAll('[role=table] [role=row][data-commodity]')].find((r) => r.querySelector('.code').textContent === 'AMMO').dataset.commodity;`);
  await openRow(AMMO);
  await page(`window.__escapes = 0; document.addEventListener('keydown', (e) => { if (e.key === 'Escape') window.__escapes += 1; });`);
  const rejected = logLines('price cell rejected').length;
  await clickOn(`${row(AMMO)} .f-price`);
  await keys('0', KEY.Enter, KEY.Enter);
  const refused = await waitFor('the cell marked', async () => {
    const r = await rowState(AMMO);
    return r.field.invalid === 'true' ? r : null;
  });
  assert.equal(refused.field.value, '0');
  await app.logCaughtUp();
  assert.equal(logLines('price cell rejected').length, rejected + 1);
  assert.match(logLines('price cell rejected').at(-1), /"side":"buy","fields":\["price"\]/);
  // Typing clears the mark; Escape drops the edit and the field shows the service price again.
  await keys('5');
  assert.equal((await rowState(AMMO)).field.invalid, null);
  await keys(KEY.Escape);
  const back = await rowState(AMMO);
  assert.deepEqual([back.field.value, back.field.foreign, back.field.invalid], ['787', true, null]);
  assert.equal(await page('return window.__escapes;'), 0);
  assert.equal(logLines('[ui] record price').filter((l) => l.includes(`"commodityId":${AMMO},`)).length, 0);
});

test('quick entry from "+ цена": the hand-over puts the keyboard into the search, three letters, Enter, a price, Enter', async () => {
  await clickOn('button[data-opens-entry="quick"]');
  const focused = await waitFor('the cursor in the commodity search', () =>
    page(`const a = document.activeElement; return a?.closest('form[aria-label="Быстрый ввод цены"]') && a.getAttribute('role') === 'combobox' ? true : null;`),
  );
  assert.equal(focused, true);
  assert.equal(await page(`return document.querySelector('button.add')?.getAttribute('aria-pressed');`), 'true');
  assert.equal(await page(`return document.querySelector('button.add')?.hasAttribute('data-opens-entry');`), false);
  await keys('COP', KEY.Enter);
  const picked = await waitFor('the price field after the pick', () =>
    page(`const a = document.activeElement; return a?.dataset.entryField === 'quick-price' ? document.querySelector('form[aria-label="Быстрый ввод цены"] [role=combobox]').value : null;`),
  );
  assert.equal(picked, 'COPP Copper');
  // A price of 0 is refused with the reason, and the field is marked.
  await keys('0', KEY.Enter);
  const refused = await page(`const f = document.querySelector('form[aria-label="Быстрый ввод цены"]');
    return { reason: f.querySelector('.reason')?.textContent, invalid: f.querySelector('[data-entry-field=quick-price]').getAttribute('aria-invalid'),
      live: f.querySelector('[role=status]').textContent };`);
  assert.deepEqual(refused, { reason: 'Цена — целое число больше нуля', invalid: 'true', live: 'COPP: Цена — целое число больше нуля' });
  await keys(KEY.Backspace, '3100', KEY.Enter);
  const live = await waitFor('the written note in the live region', () =>
    page(`const t = document.querySelector('form[aria-label="Быстрый ввод цены"] [role=status]').textContent; return t.startsWith('Записано') ? t : null;`),
  );
  assert.equal(live, 'Записано: COPP · покупка 3\u00a0100');
  assert.match(logLines('[ui] record price').at(-1), /"commodityId":20,"side":"buy","price":3100,"scu":null/);
  // Ready for the next note: the search has the cursor and is empty.
  const next = await page(`const a = document.activeElement; return { role: a.getAttribute('role'), value: a.value };`);
  assert.deepEqual(next, { role: 'combobox', value: '' });
  await clickOn('button.add');
  await waitFor('the quick entry closed', async () => !(await page(`return !!document.querySelector('form[aria-label="Быстрый ввод цены"]');`)));
});

test('the same refusal twice still lets the player send the trade again', async () => {
  await openRow(DYNF);
  await clickOn(`${row(DYNF)} .editor button[data-opens-entry="trade-scu"]`);
  await waitFor('the amount field with the cursor', () => page(`return document.activeElement?.dataset.entryField === 'trade-scu';`));
  const buys = logLines('[ui] buy').length;
  const refusals = logLines('trade refused').length;
  const alert = () => page(`return document.querySelector('form.trade [role=alert]')?.textContent ?? null;`);
  // The form clears its error when it sends, so the alert back after the n-th
  // refusal means the n-th answer has reached the form.
  const answered = async (n) => {
    await waitFor(`refusal ${n}`, () => logLines('trade refused').length === refusals + n);
    return waitFor(`answer ${n} in the form`, alert);
  };
  // Far more than the hold takes: the journal refuses it at once, without the price check.
  await keys('500', KEY.Enter);
  const first = await answered(1);
  assert.match(first, /96/);
  await keys(KEY.Enter);
  assert.equal(await answered(2), first);
  await keys(KEY.Enter);
  assert.equal(await answered(3), first);
  assert.equal(logLines('[ui] buy').length, buys + 3);
  assert.equal(await app.inPage(`return s.store.activeRun;`), null);
  await keys(KEY.Escape);
  await waitFor('the form closed', async () => !(await page(`return !!document.querySelector('form.trade');`)));
});

test('a purchase through "Купил" opens the run, a sale through "Продал" closes it', async () => {
  await openRow(COPP);
  // Copper's price is the quick entry's own note now; the stock and hold decide the amount.
  await clickOn(`${row(COPP)} .editor button[data-opens-entry="trade-scu"]`);
  await waitFor('the amount field with the cursor', () => page(`return document.activeElement?.dataset.entryField === 'trade-scu';`));
  const form = await page(`const f = document.querySelector('form.trade');
    return { label: f.getAttribute('aria-label'), amount: f.querySelector('[data-entry-field=trade-scu]').value, price: f.querySelector('[data-entry-field=trade-price]').value };`);
  assert.deepEqual(form, { label: 'Купил COPP', amount: '96', price: '3100' });
  await keys('24', KEY.Enter);
  await waitFor('the form closed after the purchase', async () => !(await page(`return !!document.querySelector('form.trade');`)));
  const run = await app.inPage(`const r = s.store.activeRun; return r && { status: r.run.status, events: r.events.map((e) => [e.type, e.commodityId, e.scu, e.price]) };`);
  assert.deepEqual(run, { status: 'active', events: [['buy', COPP, 24, 3100]] });

  // At the buyer: the held goods lead the sell side, with their amount aboard.
  await app.inPage(`await s.store.pickTerminal(args.to, true); s.store.setTerminalSide('sell');`, { to: TERRA });
  await waitFor('the held row first', () =>
    page(`const r = document.querySelector('[role=table] [role=row][data-commodity]'); return r?.dataset.commodity === '${COPP}' && r.querySelector('.held')?.textContent.trim() === '24';`),
  );
  await openRow(COPP);
  await clickOn(`${row(COPP)} .editor button[data-opens-entry="trade-price"]`);
  await waitFor('the price field with the cursor', () => page(`return document.activeElement?.dataset.entryField === 'trade-price';`));
  assert.equal(await page(`return document.querySelector('form.trade [data-entry-field=trade-scu]').value;`), '24');
  await keys('4400', KEY.Enter);
  await waitFor('the form closed after the sale', async () => !(await page(`return !!document.querySelector('form.trade');`)));
  assert.equal(await app.inPage(`return s.store.activeRun;`), null);
  assert.ok(logLines('[ui] sell ').some((l) => l.includes('"price":4400') && l.includes('"scu":24')));
});
