// Global trigger keys through the real page and shell: a key bound with
// set_trigger_keys and pressed while another window has the keyboard raises one
// input://trigger event in the page, a held key raises no second one, and the
// key still reaches the window that has the focus.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { xrun } from './lib/x11.mjs';

test('a bound key raises one input://trigger and still reaches the focused window', async () => {
  const app = await startApp({ wm: true });
  // xev stands in for the game: it prints every key that reaches its window.
  const game = spawn('xev', ['-event', 'keyboard', '-name', 'holvane-e2e-game'], {
    env: { ...process.env, DISPLAY: app.x.display },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let seen = '';
  game.stdout.on('data', (d) => (seen += d));
  try {
    const answer = await app.invoke('set_trigger_keys', { panel: 'Ctrl+F5', depart: 'F8', arrive: '' });
    assert.deepEqual(answer, [null, null, null]);
    const refused = await app.invoke('set_trigger_keys', { panel: 'Ctrl+F5', depart: 'Q', arrive: '' });
    assert.equal(refused[0], null);
    assert.equal(typeof refused[1], 'string');
    await app.invoke('set_trigger_keys', { panel: 'Ctrl+F5', depart: 'F8', arrive: '' });
    await app.listen('input://trigger');

    const gameWindow = await waitFor('the stand-in game window', () =>
      xrun(app.x.display, 'xdotool', ['search', '--name', '^holvane-e2e-game$']).trim().split('\n')[0],
    );
    xrun(app.x.display, 'xdotool', ['windowactivate', '--sync', gameWindow]);
    await sleep(200);

    xrun(app.x.display, 'xdotool', ['key', 'ctrl+F5']);
    const triggers = async () => (await app.events()).filter((e) => e.event === 'input://trigger');
    await waitFor('the trigger event', async () => (await triggers()).length === 1);
    assert.deepEqual((await triggers())[0].payload, { name: 'panel' });
    await waitFor('F5 at the focused window', () => /keysym 0x[0-9a-f]+, F5\)/.test(seen));

    // A held key: the keyboard repeats its press until the release; only the first counts.
    xrun(app.x.display, 'xdotool', ['keydown', 'F8']);
    for (let i = 0; i < 5; i++) {
      await sleep(100);
      xrun(app.x.display, 'xdotool', ['keydown', 'F8']);
    }
    xrun(app.x.display, 'xdotool', ['keyup', 'F8']);
    await waitFor('the depart event', async () => (await triggers()).some((e) => e.payload.name === 'depart'));
    await sleep(300);
    const departs = (await triggers()).filter((e) => e.payload.name === 'depart');
    assert.equal(departs.length, 1);
    assert.match(app.logText(), /\[INFO\] \[hook\] trigger fired: depart/);
    // The server's auto-repeat reached the hook, which only logged it.
    assert.match(app.logText(), /\[DEBUG\] \[hook\] trigger depart: key-down discarded as a repeat/);
    await waitFor('F8 pressed and released at the focused window', () => /KeyPress[^]*F8\)[^]*KeyRelease[^]*F8\)/.test(seen));
  } finally {
    game.kill();
    await app.stop();
  }
});
