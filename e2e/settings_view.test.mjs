// The settings view in the real program under openbox against the stand-in's
// data, with real pointer and key actions: a trigger key captured by a press
// (the bound keys rest while the field has the focus), a refused number, the
// opacity slider, the corner select and the log level select.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor, sleep } from './lib/app.mjs';
import { xrun } from './lib/x11.mjs';
import { click, keys, keyboardGivenBack, ENTER, ESCAPE, mainWindowId, screenCenter, startGame, waitInFront, xGeometry } from './lib/overlay.mjs';
import { KEY } from './lib/keys.mjs';

const { Control: CTRL, Alt: ALT, ArrowLeft: LEFT, ArrowUp: UP, End: END, ArrowDown: DOWN, F9, Backspace: BACKSPACE } = KEY;

let app;

before(async () => {
  app = await startApp({ wm: true, standin: true });
  assert.equal(await app.phase(), 'ready');
  // The panel stays open however long a case takes.
  await app.inPage(`
    await s.store.updateSetting('idleCollapseSec', 0);
    await s.store.expand('test');
    s.store.openSettings();
    for (const id of ['settings:fresh', 'settings:keys', 'settings:window']) {
      if (!s.store.sectionOpen(id)) await s.store.toggleSection(id);
    }`);
  await waitFor('the settings view', () => app.session.execute("return document.getElementById('set-hotkeyPanel') !== null;"));
  // The window grows to the opened groups; the presses aim at where it settles.
  await app.settled();
});

after(async () => {
  await app?.stop();
});

// Keys held down together, in order, and let go in the reverse order.
async function chord(keys) {
  const actions = [...keys.map((value) => ({ type: 'keyDown', value })), ...[...keys].reverse().map((value) => ({ type: 'keyUp', value }))];
  await app.session.actions([{ type: 'key', id: 'keyboard', actions }]);
  await app.session.releaseActions();
}

const fired = (name) => app.logText().split('\n').filter((l) => l.includes(`[hook] trigger fired: ${name}`)).length;
const field = (id) =>
  app.session.execute(
    `const el = document.getElementById(arguments[0]);
     const row = el.closest('.row');
     let next = row.nextElementSibling;
     const lines = [];
     while (next && !next.classList.contains('row')) { lines.push(next.textContent); next = next.nextElementSibling; }
     return { value: el.value, invalid: el.getAttribute('aria-invalid'), focused: document.activeElement === el, lines };`,
    [id],
  );

test('a key captured in the panel key field; the bound keys rest while the field has the focus and fire again after it is left', async () => {
  assert.equal(await app.inPage("return await s.store.updateSetting('hotkeyDepart', 'Ctrl+F7');"), null);
  await waitFor('the depart key bound', () => /trigger keys assigned: panel=-, depart=Ctrl\+F7, arrive=-\n/.test(app.logText()));
  xrun(app.x.display, 'xdotool', ['key', 'ctrl+F7']);
  await waitFor('the bound key fires', () => fired('depart') === 1);

  await click(app, '#set-hotkeyPanel');
  await waitFor('the keys suspended', () => /\[hook\] no trigger keys assigned\n/.test(app.logText()));
  xrun(app.x.display, 'xdotool', ['key', 'ctrl+F7']);
  await sleep(500);
  assert.equal(fired('depart'), 1, 'no trigger while the field has the focus');

  // T alone is refused with a note; Ctrl+Alt+T is written and saved.
  await keys(app, ['t']);
  const refused = await waitFor('the capture note', async () => {
    const f = await field('set-hotkeyPanel');
    return f.lines.length > 0 ? f : null;
  });
  assert.deepEqual(refused.lines, ['Эта клавиша не подходит: нужен Ctrl или Alt (буква или цифра сама по себе не подходит).']);
  assert.equal(refused.value, '');
  // A key some window managers take themselves is written with a note that says so.
  await chord([CTRL, F9]);
  await waitFor('the key saved', async () => (await app.inPage('return s.store.settings.hotkeyPanel;')) === 'Ctrl+F9');
  const noted = await waitFor('the window manager note', async () => {
    const f = await field('set-hotkeyPanel');
    return f.lines.length > 0 ? f : null;
  });
  assert.equal(noted.value, 'Ctrl+F9');
  assert.deepEqual(noted.lines, [
    'Ctrl+F9 забирают себе некоторые оконные менеджеры Linux (fluxbox и xfwm4 переключают ею рабочий стол): окно откроется, но игра может потерять фокус. Если так и вышло, выбери другую клавишу.',
  ]);
  await chord([CTRL, ALT, 't']);
  await waitFor('the key saved', async () => (await app.inPage('return s.store.settings.hotkeyPanel;')) === 'Ctrl+Alt+T');
  const captured = await field('set-hotkeyPanel');
  assert.equal(captured.value, 'Ctrl+Alt+T');
  assert.deepEqual(captured.lines, [], 'a good press clears the note');
  xrun(app.x.display, 'xdotool', ['key', 'ctrl+F7']);
  await sleep(500);
  assert.equal(fired('depart'), 1, 'still no trigger: the field keeps the focus');

  // Leaving the field binds the keys again, the captured one included.
  await click(app, '.bar .title');
  await waitFor('the keys bound again', () =>
    /trigger keys assigned: panel=Ctrl\+Alt\+T, depart=Ctrl\+F7, arrive=-\n/.test(app.logText()),
  );
  xrun(app.x.display, 'xdotool', ['key', 'ctrl+F7']);
  await waitFor('the bound key fires again', () => fired('depart') === 2);
});

test('an invalid number shows its message under the field and keeps the keyboard', async () => {
  await click(app, '#set-hotMin');
  await waitFor('the keyboard taken', () => app.inPage('return s.store.keyboardHeld;'));
  await keys(app, [END, BACKSPACE, 'x', ENTER]);
  const refused = await waitFor('the message', async () => {
    const f = await field('set-hotMin');
    return f.lines.length > 0 ? f : null;
  });
  assert.deepEqual(refused.lines, ['Введи число']);
  assert.equal(refused.invalid, 'true');
  assert.equal(refused.value, '6x', 'the typed text stays');
  assert.equal(await app.inPage('return s.store.settings.hotMin;'), 60);
  // With its refused text in the focused field, the keyboard stays past the idle
  // give-back: the page's monotonic clock, which the keyboard listeners read, is
  // moved 16 s ahead for two of their polls rather than waited out.
  await app.inPage(`const real = performance.now.bind(performance);
    performance.now = () => real() + 16_000;
    await new Promise((r) => setTimeout(r, 1000));
    delete performance.now;`);
  assert.equal(await app.inPage('return s.store.keyboardHeld;'), true);
  assert.ok(!app.logText().includes('the keyboard was not used for'), 'no idle give-back');
  // Escape drops the text and its message: the stored value shows again.
  await keys(app, [ESCAPE]);
  const back = await waitFor('the stored value', async () => {
    const f = await field('set-hotMin');
    return f.value === '60' ? f : null;
  });
  assert.deepEqual(back.lines, []);
  assert.equal(back.invalid, null);
});

test('the opacity slider changes the window’s look', async () => {
  const before = await app.session.execute(
    "return [getComputedStyle(document.documentElement).getPropertyValue('--overlay-opacity').trim(), getComputedStyle(document.querySelector('.hv-root')).backgroundColor];",
  );
  assert.equal(before[0], '0.92');
  await click(app, '#set-opacity');
  await keys(app, [LEFT, LEFT]);
  // The press on the slider moves it too; the page has settled when the look
  // follows the slider's last value and the store has saved that value.
  const { o: after, saved } = await waitFor('the new opacity', async () => {
    const o = await app.session.execute(
      "return [getComputedStyle(document.documentElement).getPropertyValue('--overlay-opacity').trim(), getComputedStyle(document.querySelector('.hv-root')).backgroundColor, document.querySelector('#set-opacity').closest('.row').querySelector('.percent').textContent, Number(document.querySelector('#set-opacity').value)];",
    );
    const stored = await app.inPage('return s.store.settings.opacity;');
    return o[0] !== before[0] && stored === o[3] && Number(o[0]) === o[3] ? { o, saved: stored } : null;
  });
  assert.ok(saved < 0.92 && saved >= 0.5, `saved ${saved}`);
  assert.equal(Number(after[0]), saved);
  assert.notEqual(after[1], before[1], 'the panel\u2019s background follows');
  assert.equal(after[2], `${Math.round(saved * 100)}%`);
});

// The select's list is a pop-up of the program's own that grabs the keyboard;
// with the game in front, a click on the select must still open it and a
// click on a choice pick it.
test('a click on the corner select opens its list while the game has the keyboard, and a click on a choice moves the X window', async () => {
  const display = app.x.display;
  const id = mainWindowId(display);
  const from = xGeometry(display, id);
  assert.ok(from.x > 600, `starts at the right (${from.x})`);
  // The number field of the test before gives the keyboard back when the
  // slider is pressed; that give-back must not land after the game is in front.
  await keyboardGivenBack(app);
  const game = await startGame(display);
  try {
    await game.activate();
    await waitInFront(display, game.id, 'the game in front');
    const shown = () =>
      [...xrun(display, 'xwininfo', ['-root', '-children']).matchAll(/^\s+(0x[0-9a-f]+) /gm)]
        .map((m) => m[1])
        .filter((w) => /Map State: IsViewable/.test(xrun(display, 'xwininfo', ['-id', w])));
    const before = new Set(shown());
    const logged = app.logText().length;
    const at = await screenCenter(app, '#set-corner');
    xrun(display, 'xdotool', ['mousemove', '--sync', String(at.x), String(at.y), 'click', '1']);
    const list = await waitFor('the list of the select', () =>
      shown().find((w) => !before.has(w) && /Override Redirect State: yes/.test(xrun(display, 'xwininfo', ['-id', w]))),
    );
    // Four choices one under the other; the first is "Сверху слева".
    const g = xGeometry(display, list);
    xrun(display, 'xdotool', ['mousemove', '--sync', String(g.x + Math.round(g.width / 2)), String(g.y + Math.round(g.height / 8)), 'click', '1']);
    await waitFor('the corner saved', async () => (await app.inPage('return s.store.settings.stripCorner;')) === 'top-left');
    const moved = await waitFor('the X window at the left', () => {
      const now = xGeometry(display, id);
      return now.x === 16 && now.y === 16 ? now : null;
    });
    assert.equal(moved.width, from.width);
    assert.doesNotMatch(app.logText().slice(logged), /keyboard NOT taken|another program holds the keyboard grabbed/);
    // An Escape while the list is still closing is the list's own; the one
    // that gives the keyboard back comes once it has gone.
    await waitFor('the list of the select gone', () => !shown().includes(list));
    await keys(app, [ESCAPE]);
    await waitInFront(display, game.id, 'the game in front again');
  } finally {
    await game.stop();
  }
});

test('the log level select saves the chosen level, the data group names it, and back', async () => {
  // Only the data group open, so that its select is on screen.
  await app.inPage(`
    for (const id of ['settings:fresh', 'settings:keys', 'settings:window']) {
      if (s.store.sectionOpen(id)) await s.store.toggleSection(id);
    }
    if (!s.store.sectionOpen('settings:data')) await s.store.toggleSection('settings:data');`);
  await waitFor('the data group', () => app.session.execute("return document.getElementById('set-log-level') !== null;"));
  await app.settled();
  const level = () =>
    app.inPage(`return [s.store.settings.logLevel, document.getElementById('set-log-level').value,
      [...document.querySelectorAll('.groups .summary')].map((c) => c.textContent).find((t) => t.includes('журнал:'))];`);
  assert.equal((await level())[0], 'debug');
  await click(app, 'label[for="set-log-level"]');
  assert.equal(await app.session.execute('return document.activeElement.id;'), 'set-log-level');
  await keys(app, [DOWN]);
  const info = await waitFor('the level saved', async () => {
    const l = await level();
    return l[0] === 'info' ? l : null;
  });
  assert.equal(info[1], 'info');
  assert.match(info[2], /журнал: info/);
  await keys(app, [UP]);
  await waitFor('debug again', async () => (await level())[0] === 'debug');
});
