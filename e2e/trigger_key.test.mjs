// The depart key through the whole road: bound from the settings, pressed while
// another window holds the keyboard, it reaches the hook, the page's trigger
// listener and the store, and the journal of the running run gets one depart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, startRun, waitFor, sleep } from './lib/app.mjs';
import { startGameWindow, xrun } from './lib/x11.mjs';

let app;
let game;

before(async () => {
  app = await startApp({ standin: true });
  assert.equal(await app.phase(), 'ready');
  // xev stands in for the game: a window of another process that holds the keyboard.
  game = await startGameWindow(app.x.display);
});

after(async () => {
  await game?.stop();
  await app?.stop();
});

const departs = () =>
  app.inPage(
    "const run = await s.data.loadActiveRun(s.store.serviceContext().db); return run ? run.events.filter((e) => e.type === 'depart').length : null;",
  );

test('the depart key bound in the settings writes one depart per flight, however fast it is pressed', async () => {
  // A running run: the hold is set and something is bought.
  assert.equal(await startRun(app), null);
  assert.equal(await departs(), 0);

  assert.equal(await app.inPage("return await s.store.updateSetting('hotkeyDepart', 'Ctrl+F7');"), null);
  await waitFor('the key bound', () => /\[INFO\] \[hook\] trigger keys assigned: panel=-, depart=Ctrl\+F7, arrive=-\n/.test(app.logText()));

  xrun(app.x.display, 'xdotool', ['key', 'ctrl+F7']);
  await waitFor('one depart in the journal', async () => (await departs()) === 1);
  await waitFor('the strip in flight', async () => (await app.inPage('return s.store.strip.phase;')) === 'flight');

  // Back on the ground, then two presses in a row. The refusal's flash lasts
  // only three seconds: every flash is noted as it is set.
  await app.inPage(`const store = s.store, flash = store.flashMessage;
    window.__flashes = [];
    store.flashMessage = function (text, ...rest) { window.__flashes.push(text); return flash.call(this, text, ...rest); };`);
  assert.equal(await app.inPage("return await s.store.mark('arrive');"), null);
  xrun(app.x.display, 'xdotool', ['key', '--delay', '0', 'ctrl+F7', 'ctrl+F7']);
  await waitFor('the second press refused', () => app.logText().includes('[INFO] [ui] mark refused {"type":"depart","refusal":"Взлёт уже отмечен"}'));
  await sleep(300);
  assert.equal(await departs(), 2, 'one depart per flight');
  assert.equal(await app.inPage('return window.__flashes.at(-1);'), 'Взлёт уже отмечен');
  const fired = app.logText().split('\n').filter((l) => l.includes('[hook] trigger fired: depart')).length;
  assert.equal(fired, 3, 'every press reached the page');
});
