// Global trigger keys through the real program: the page binds them with
// set_trigger_keys, a key pressed while another window has the keyboard raises
// input://trigger in the page, and that window still receives the key.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { startGameWindow, xrun } from './lib/x11.mjs';

let app;
let game;

before(async () => {
  app = await startApp();
  await app.listen('input://trigger');
  // xev stands in for the game: a window of another process that holds the keyboard.
  game = await startGameWindow(app.x.display);
});

after(async () => {
  await game?.stop();
  await app?.stop();
});

const triggers = async () => (await app.events()).filter((e) => e.event === 'input://trigger');
const press = (keys) => xrun(app.x.display, 'xdotool', ['key', '--delay', '20', keys]);

test('bound keys answer per trigger; a press in another window raises one event and reaches that window', async () => {
  const answer = await app.invoke('set_trigger_keys', { panel: 'Ctrl+F5', depart: '  ', arrive: 'Shift+A' });
  assert.deepEqual(answer, [null, null, 'нужен Ctrl или Alt']);
  const log = app.logText();
  assert.match(log, /\[WARN\] \[hook\] key for arrive rejected: нужен Ctrl или Alt\n/);
  assert.match(log, /\[INFO\] \[hook\] trigger keys assigned: panel=Ctrl\+F5, depart=-, arrive=-\n/);
  assert.match(log, /\[INFO\] \[hook\] keyboard hook installed\n/);

  const before = (await triggers()).length;
  press('shift+ctrl+F5'); // Shift is down but not asked for
  press('F5');
  press('ctrl+F5');
  const seen = await waitFor('input://trigger', async () => {
    const all = await triggers();
    return all.length > before ? all : null;
  });
  await sleep(300); // nothing else may follow
  const fired = (await triggers()).slice(before);
  assert.equal(fired.length, 1, JSON.stringify(seen));
  assert.deepEqual(fired[0].payload, { name: 'panel' });
  await waitFor('the fired line', () => /\[INFO\] \[hook\] trigger fired: panel\n/.test(app.logText()));
  // The key was never held back from the window that has the keyboard.
  await waitFor('the key in the stand-in game', () => (game.output().match(/keysym 0x[0-9a-f]+, F5\)/g) ?? []).length >= 3);
});

test('binding again replaces the hook: removed before installed', async () => {
  const start = app.logText().length;
  assert.deepEqual(await app.invoke('set_trigger_keys', { panel: 'Ctrl+F5', depart: 'Alt+2', arrive: '' }), [null, null, null]);
  const tail = app.logText().slice(start);
  const removed = tail.indexOf('[INFO] [hook] keyboard hook removed');
  const installed = tail.indexOf('[INFO] [hook] keyboard hook installed');
  assert.ok(removed >= 0 && removed < installed, tail);

  const before = (await triggers()).length;
  press('alt+2');
  await waitFor('depart', async () => (await triggers()).slice(before).some((e) => e.payload.name === 'depart'));
});

test('a held key raises no second event; its repeats are only logged', async () => {
  const before = (await triggers()).length;
  // The keyboard repeats the press of a held key until its release; only the first counts.
  xrun(app.x.display, 'xdotool', ['keydown', 'alt+2']);
  for (let i = 0; i < 5; i++) {
    await sleep(100);
    xrun(app.x.display, 'xdotool', ['keydown', '2']);
  }
  xrun(app.x.display, 'xdotool', ['keyup', '2', 'keyup', 'alt']);
  await waitFor('depart', async () => (await triggers()).slice(before).some((e) => e.payload.name === 'depart'));
  await sleep(300);
  assert.equal((await triggers()).slice(before).length, 1);
  assert.match(app.logText(), /\[DEBUG\] \[hook\] trigger depart: key-down discarded as a repeat\n/);
});

test('no keys: the hook is removed and nothing fires any more', async () => {
  const start = app.logText().length;
  assert.deepEqual(await app.invoke('set_trigger_keys', { panel: '', depart: '', arrive: '' }), [null, null, null]);
  const tail = app.logText().slice(start);
  assert.match(tail, /\[INFO\] \[hook\] no trigger keys assigned\n/);
  assert.match(tail, /\[INFO\] \[hook\] keyboard hook removed\n/);
  const before = (await triggers()).length;
  press('ctrl+F5');
  await sleep(400);
  assert.equal((await triggers()).length, before);
});
