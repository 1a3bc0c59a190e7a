// The overlay's frame in the real program under openbox, against the HTTPS
// stand-in: the mini bar from the start to a run, the root's scale and its
// fitting, the idle fold under a resting pointer, and the header's status slot
// and "Я здесь" button.
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, sleep, waitFor, withStandin } from './lib/app.mjs';
import { startXvfb, xrun } from './lib/x11.mjs';
import { startGame } from './lib/overlay.mjs';
import { framebufferShot, savePng } from './lib/screen.mjs';

// What the mini bar's strip shows, read as a player would.
const STRIP = `
  const strip = document.querySelector('.hv-root .strip');
  if (!strip) return null;
  const open = strip.querySelector('.open');
  return {
    flash: strip.querySelector('.flash')?.textContent ?? null,
    error: strip.querySelector('.flash.error') !== null,
    location: strip.querySelector('.location')?.textContent ?? null,
    timer: strip.querySelector('.timer') !== null,
    title: open.title,
    marks: [...strip.querySelectorAll('.marks button')].map((b) => b.textContent),
  };`;

// The window has taken the root's size and the page's viewport the window's, so
// nothing moves under the pointer any more. (The X window is resized a moment
// before the engine lays the page out in the new viewport: until then a click
// on the strip's right end falls outside the page.)
async function fitted(app) {
  await waitFor('the window fitted to the root', async () => {
    const want = await app.session.execute(
      "const b = document.querySelector('.hv-root').getBoundingClientRect(); return [Math.ceil(b.width - 0.01), Math.ceil(b.height - 0.01)].join();",
    );
    const view = await app.session.execute('return [innerWidth, innerHeight].join();');
    const got = await app.invoke('plugin:window|outer_size');
    return `${got.width},${got.height}` === want && view === want;
  });
}

// Right after expanding, the panel shows only once the window has grown to hold it.
async function clickCss(app, css) {
  await waitFor(`${css} shown`, () =>
    app.session.execute(
      "const el = document.querySelector(arguments[0]); return !!el && getComputedStyle(el.closest('.hv-root > *') ?? el).opacity !== '0';",
      [css],
    ),
  );
  await app.session.click(await app.session.find(css));
}

test('the mini bar: the start status, the idle strip, a run with only its next mark, and a flash that hides the marks', () =>
  withStandin(
    async (standin) => {
      const app = await startApp({ wm: true, standin, waitForStart: false });
      try {
        const booting = await waitFor('the catalogue status in the strip', async () => {
          const s = await app.session.execute(STRIP);
          return s?.flash === 'Загрузка справочника UEX…' ? s : null;
        });
        assert.equal(await app.phase(), 'booting');
        assert.equal(booting.title, 'Загрузка справочника UEX…');
        assert.deepEqual(booting.marks, []);
        assert.equal(booting.error, false);
        standin.setFault('star_systems', null);

        assert.equal(await app.waitForStart(), 'ready');
        const idle = await app.session.execute(STRIP);
        assert.deepEqual(
          { flash: idle.flash, location: idle.location, title: idle.title, marks: idle.marks },
          { flash: null, location: 'Локация не выбрана', title: 'Локация не выбрана', marks: [] },
        );

        // A purchase starts a run; the first mark due is the departure.
        const bought = await app.inPage(`
          await s.store.setCurrentTerminal(1);
          const commodityId = [...s.store.reference.commodities.keys()][0];
          return s.store.buy({ terminalId: 1, commodityId, scu: 4, price: 100 });`);
        assert.equal(bought, null);
        await app.inPage('s.store.flash = null;');
        const loading = await waitFor('the run in the strip', async () => {
          const s = await app.session.execute(STRIP);
          return s?.timer ? s : null;
        });
        assert.deepEqual(loading.marks, ['Взлетел']);

        await fitted(app);
        await clickCss(app, '.strip .marks button');
        await app.inPage('s.store.flash = null;');
        let seen = null;
        const flying = await waitFor('the arrival mark', async () => {
          const s = await app.session.execute(STRIP);
          seen = [s, await app.inPage('return [s.store.flash, s.store.activeRun?.events.map((e) => e.type)];')];
          return s?.marks.length === 1 && s.marks[0] === 'Прилетел' ? s : null;
        }).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(seen)}`));
        assert.ok(flying.timer);
        assert.equal(await app.inPage('return s.store.activeRun.events.at(-1).type;'), 'depart');

        await app.inPage("s.store.flash = 'Цена сохранена';");
        const flashed = await waitFor('the flash', async () => {
          const s = await app.session.execute(STRIP);
          return s?.flash ? s : null;
        });
        assert.deepEqual(
          { flash: flashed.flash, title: flashed.title, marks: flashed.marks, timer: flashed.timer },
          { flash: 'Цена сохранена', title: 'Цена сохранена', marks: [], timer: false },
        );
      } finally {
        await app.stop();
      }
    },
    // The catalogue waits until its status has been seen in the strip.
    { star_systems: { kind: 'hold' } },
  ));

test('a failed start: "Ошибка запуска" in the strip, the error and "Повторить" on the start screen', async () => {
  // No price service at all: the first start cannot fetch its catalogue.
  const app = await startApp({ wm: true });
  try {
    assert.equal(await app.phase(), 'failed');
    const screen = await app.session.execute(`
      const r = document.querySelector('.hv-root');
      return { mode: r.dataset.mode, error: r.querySelector('.boot .message.error[role=alert]')?.textContent ?? null,
        retry: r.querySelector('.boot .hv-btn--primary')?.textContent ?? null,
        title: r.querySelector('.bar .title')?.textContent ?? null };`);
    assert.equal(screen.mode, 'expanded');
    assert.equal(screen.error, await app.inPage('return s.store.bootError;'));
    assert.equal(screen.retry, 'Повторить');
    assert.equal(screen.title, 'Holvane');

    await clickCss(app, '.bar button[aria-label="Свернуть"]');
    await waitFor('the mini bar', () => app.session.execute("return document.querySelector('.hv-root').dataset.mode === 'mini';"));
    const strip = await app.session.execute(STRIP);
    assert.equal(strip.flash, 'Ошибка запуска');
    assert.equal(strip.error, true);

    await clickCss(app, '.strip .open');
    await waitFor('the panel again', () => app.session.execute("return document.querySelector('.hv-root').dataset.mode === 'expanded';"));
    await clickCss(app, '.boot .hv-btn--primary');
    await waitFor('the retry in the log', () => /\[ui\] retry start/.test(app.logText()));
  } finally {
    await app.stop();
  }
});

test('the root: no zoom at 100 %, zoom 1.25 with the largest size divided at 125 %, one fit per frame however many changes', () =>
  withStandin(async (standin) => {
    // A small screen, so that a wide panel at 125 % would not fit without the limit.
    const x = await startXvfb({ wm: true, size: '640x480x24' });
    let app;
    try {
      app = await startApp({ x, standin });
      assert.equal(await app.phase(), 'ready');
      const rootState = `
        const r = document.querySelector('.hv-root');
        const cs = getComputedStyle(r);
        const root = getComputedStyle(document.documentElement);
        return { zoom: r.style.zoom, scale: r.style.getPropertyValue('--hv-ui-scale'), maxW: cs.maxWidth, maxH: cs.maxHeight,
          limitW: root.getPropertyValue('--hv-max-w').trim(), limitH: root.getPropertyValue('--hv-max-h').trim(),
          offsetWidth: r.offsetWidth, mode: r.dataset.mode };`;
      await app.inPage("await s.store.updateSetting('uiScale', 100);");
      const plain = await app.session.execute(rootState);
      assert.equal(plain.zoom, '');
      assert.equal(plain.scale, '1');
      assert.equal(plain.maxW, plain.limitW);

      await app.inPage("await s.store.updateSetting('panelWidth', 600); await s.store.updateSetting('uiScale', 125); await s.store.expand('test');");
      const zoomed = await waitFor('the zoomed panel', async () => {
        const st = await app.session.execute(rootState);
        return st.zoom === '1.25' && st.mode === 'expanded' ? st : null;
      });
      assert.equal(zoomed.scale, '1.25');
      assert.equal(zoomed.limitW, '608px');
      assert.ok(Math.abs(parseFloat(zoomed.maxW) - 608 / 1.25) < 0.01, `max width ${zoomed.maxW}`);
      assert.ok(Math.abs(parseFloat(zoomed.maxH) - 448 / 1.25) < 0.01, `max height ${zoomed.maxH}`);
      // The panel wants 600 px of layout, which zoomed would be 750: the limit holds it inside the usable area.
      assert.ok(Math.abs(zoomed.offsetWidth - 608 / 1.25) <= 1, `layout width ${zoomed.offsetWidth}`);
      const size = await waitFor('the window fitted', async () => {
        const s = await app.invoke('plugin:window|outer_size');
        return s.width === 608 ? s : null;
      });
      assert.ok(size.height <= 448, `height ${size.height}`);

      // A burst of size changes inside frames: the store is asked to fit once per frame, with the last size.
      const burst = await app.inPage(`
        const r = document.querySelector('.hv-root');
        const store = s.store;
        const fit = store.fit;
        const calls = [];
        let frame = 0;
        let running = true;
        const tick = () => { frame++; if (running) requestAnimationFrame(tick); };
        requestAnimationFrame(tick);
        store.fit = function (size) { calls.push({ frame, size, at: performance.now() }); return fit.call(this, size); };
        const pad = document.createElement('div');
        r.append(pad);
        try {
          for (let f = 0; f < 3; f++) {
            await new Promise((done) => requestAnimationFrame(() => {
              for (let i = 1; i <= 10; i++) { pad.style.height = (f * 10 + i) + 'px'; void r.offsetHeight; }
              done();
            }));
            for (let i = 0; i < 5; i++) { pad.style.height = (40 + f * 5 + i) + 'px'; void r.offsetHeight; await null; }
          }
          await new Promise((done) => setTimeout(done, 300));
          const box = r.getBoundingClientRect();
          return { calls, final: Math.ceil(box.height * 1.25 - 1e-6) };
        } finally {
          running = false;
          store.fit = fit;
          pad.remove();
        }`);
      assert.ok(burst.calls.length >= 1 && burst.calls.length <= 6, `fits: ${JSON.stringify(burst.calls)}`);
      // A frame later than the fallback's 150 ms (a busy machine) may see a second
      // fit, but only that long after the one before: never one per change.
      const again = burst.calls.slice(1).filter((c, i) => c.frame === burst.calls[i].frame && c.at - burst.calls[i].at < 140);
      assert.deepEqual(again, [], `two fits in one frame: ${JSON.stringify(burst.calls)}`);
      assert.equal(burst.calls.at(-1).size.height, burst.final);

      // An open location list at 125 %: it ends 1 px inside the root's right edge on screen, and the window grows to show it.
      await app.inPage('await s.store.setCurrentTerminal(1);');
      await clickCss(app, '.bar .location input');
      await app.session.actions([{ type: 'key', id: 'kb', actions: [...'ar'].flatMap((ch) => [{ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch }]) }]);
      const list = await waitFor('the list', () =>
        app.session.execute(`
          const r = document.querySelector('.hv-root'), l = r.querySelector('[role=listbox]');
          if (!l) return null;
          const rb = r.getBoundingClientRect(), lb = l.getBoundingClientRect();
          // WebKitGTK reports these boxes before the zoom.
          const z = Math.abs(rb.width - r.offsetWidth * 1.25) < Math.abs(rb.width - r.offsetWidth) ? 1 : 1.25;
          return { gap: (rb.right - lb.right) * z, bottom: lb.bottom * z, unzoomedBoxes: z !== 1, dbg: [rb.left, rb.right, lb.left, lb.right, l.style.width, l.offsetWidth, innerWidth, r.offsetWidth] };`),
      );
      assert.ok(Math.abs(list.gap - 1) < 0.05, `gap ${JSON.stringify(list)}`);
      const grown = await waitFor('the window grown', async () => {
        const s = await app.invoke('plugin:window|outer_size');
        return s.height >= Math.ceil(list.bottom - 0.01) ? s : null;
      });
      assert.ok(grown.height <= 448);
    } finally {
      await app?.stop();
      await x.stop();
    }
  }));

test('the header: the status slot gives the keyboard back, ignores a click just after, else refreshes; "Я здесь" only for a viewed terminal that is not the current one', () =>
  withStandin(async (standin) => {
    const app = await startApp({ wm: true, standin });
    try {
      assert.equal(await app.phase(), 'ready');
      await app.inPage(`
        await s.store.setCurrentTerminal(1);
        await s.store.expand('test');
        const calls = (window.__calls = { give: 0, refresh: 0, debug: [] });
        const store = s.store;
        const give = store.giveKeyboardBack, refresh = store.refreshPrices, debug = store.log.debug;
        store.giveKeyboardBack = function () { calls.give++; return give.call(this); };
        store.refreshPrices = function () { calls.refresh++; return refresh.call(this); };
        store.log.debug = function (area, message, data) { calls.debug.push(message); return debug.call(this, area, message, data); };`);
      await waitFor('the header', () => app.session.execute("return !!document.querySelector('.bar .uex');"));
      await waitFor('the panel fitted', async () => (await app.invoke('plugin:window|outer_size')).width === 440);
      const slot = () =>
        app.session.execute(`const b = document.querySelector('.bar .uex');
          return { cls: b.className, keys: b.querySelector('.keys')?.textContent ?? null, title: b.title, calls: window.__calls };`);

      // A press into the location field hands the keyboard to the window.
      await clickCss(app, '.bar .location input');
      const held = await waitFor('the held sign', async () => {
        const s = await slot();
        return s.keys === 'Esc — в игру' ? s : null;
      });
      assert.match(held.cls, /\bsign\b/);
      assert.equal(held.title, 'Клавиатура у окна: Esc или клик сюда возвращают её игре');

      await clickCss(app, '.bar .uex');
      await waitFor('the keyboard given back', async () => !(await app.inPage('return s.store.keyboardHeld;')));
      assert.ok(Number.isFinite(await app.inPage('return s.store.keysSignGoneAt;')), 'the time the sign went away is kept');
      // The next click comes just after the sign went away: that time is moved up
      // to the press itself, so that the driver's own pace does not count.
      await app.inPage(`document.querySelector('.bar .uex').addEventListener('pointerdown', () => { s.store.keysSignGoneAt = performance.now(); }, { capture: true, once: true });`);
      await clickCss(app, '.bar .uex');
      let s = await slot();
      assert.equal(s.calls.give, 1);
      assert.equal(s.calls.refresh, 0);
      assert.ok(s.calls.debug.includes('indicator click ignored: the sign «Esc — в игру» went away just now'), JSON.stringify(s.calls.debug));
      assert.equal(s.keys, null);

      await sleep(800);
      await clickCss(app, '.bar .uex');
      s = await waitFor('the refresh', async () => {
        const v = await slot();
        return v.calls.refresh === 1 ? v : null;
      });
      assert.equal(s.calls.give, 1);

      const here = () => app.session.execute("return document.querySelector('.bar .here')?.textContent ?? null;");
      assert.equal(await here(), null, 'the viewed terminal is the current one');
      // In a run, a pick only views the terminal.
      await app.inPage(`
        const commodityId = [...s.store.reference.commodities.keys()][0];
        await s.store.buy({ terminalId: 1, commodityId, scu: 2, price: 50 });
        await s.store.pickTerminal(2, false);`);
      assert.equal(await app.inPage('return [s.store.viewTerminalId, s.store.settings.currentTerminalId].join();'), '2,1');
      assert.equal(await waitFor('"Я здесь"', here), 'Я здесь');
      await clickCss(app, '.bar .here');
      await waitFor('the location moved', async () => (await app.inPage('return s.store.settings.currentTerminalId;')) === 2);
      assert.equal(await here(), null);

      await app.inPage('s.store.viewTerminalId = 987654;');
      await sleep(100);
      assert.equal(await here(), null, 'a terminal outside the catalogue');
    } finally {
      await app.stop();
    }
  }));

test('the keyboard badge of the settings bar: held while a field has the keys, a click gives them back, nothing after', () =>
  withStandin(async (standin) => {
    const app = await startApp({ wm: true, standin });
    try {
      assert.equal(await app.phase(), 'ready');
      await app.inPage("await s.store.expand('test'); s.store.openSettings();");
      await waitFor('the settings view', () => app.session.execute("return !!document.querySelector('.hv-root input[type=text], .hv-root input:not([type])');"));
      await fitted(app);
      const badge = () =>
        app.session.execute(`const b = document.querySelector('.hv-root .badge');
          return b ? { tag: b.localName, text: b.textContent, label: b.getAttribute('aria-label'), title: b.title, gone: b.classList.contains('gone') } : null;`);
      assert.equal(await badge(), null);
      await clickCss(app, '.hv-root input[type=text], .hv-root input:not([type])');
      const held = await waitFor('the held badge', badge);
      assert.deepEqual(held, {
        tag: 'button',
        text: 'Esc — в игру',
        label: 'Esc — в игру: вернуть клавиатуру игре',
        title: 'Клавиатура у окна: Esc или клик сюда возвращают её игре',
        gone: false,
      });
      await clickCss(app, '.hv-root .badge');
      await waitFor('the keyboard given back', async () => !(await app.inPage('return s.store.keyboardHeld;')));
      assert.equal(await badge(), null);

      await app.inPage('s.store.showKeyboardGone(true);');
      const gone = await waitFor('the gone badge', badge);
      assert.equal(gone.tag, 'span');
      assert.equal(gone.gone, true);
      assert.equal(gone.text, 'Клавиатура у\u00a0игры');
    } finally {
      await app.stop();
    }
  }));

test('the idle fold follows a resting pointer: the panel growing under it stays, shrinking away from it folds', () =>
  withStandin(async (standin) => {
    const app = await startApp({ wm: true, standin });
    // The game's window lies under the panel, as in play.
    const game = await startGame(app.x.display);
    try {
      assert.equal(await app.phase(), 'ready');
      // Held open while the pointer is put in place: however long that takes, the
      // idle time runs from the moment the pointer rests under the panel.
      await app.inPage("s.store.holdBusy('e2e'); await s.store.updateSetting('idleCollapseSec', 2); await s.store.expand('test');");
      await waitFor('the panel', () => app.session.execute("return document.querySelector('.hv-root').dataset.mode === 'expanded';"));
      await fitted(app);
      const box = await app.session.execute("const b = document.querySelector('.hv-root').getBoundingClientRect(); return { x: screenX, y: screenY, h: Math.round(b.height) };");
      const mode = () => app.session.execute("return document.querySelector('.hv-root').dataset.mode;");
      const pad = (px) => app.inPage(`const r = document.querySelector('.hv-root');
        let p = document.getElementById('e2e-pad');
        if (!p) { p = document.createElement('div'); p.id = 'e2e-pad'; r.append(p); }
        p.style.height = '${px}px';`);

      // The pointer rests 80 px below the panel, then the panel grows under it.
      xrun(app.x.display, 'xdotool', ['mousemove', String(box.x + 40), String(box.y + box.h + 80)]);
      await sleep(300);
      await pad(200);
      await fitted(app);
      await waitFor('the pointer inside the grown panel', () => app.inPage('return s.store.overlay.pointerInside;'));
      await app.inPage("s.store.releaseBusy('e2e');");
      // Longer than the idle time, counted in the store's whole seconds.
      await sleep(3500);
      assert.equal(await mode(), 'expanded', 'the panel stays while the pointer rests on it');

      // The pointer moves within the panel, to rest low on it, and the panel shrinks away from it.
      xrun(app.x.display, 'xdotool', ['mousemove', String(box.x + 60), String(box.y + box.h + 120)]);
      await sleep(300);
      await pad(0);
      await waitFor('the idle fold', async () => (await mode()) === 'mini');
      await app.logCaughtUp();
      assert.match(app.logText(), /mode change \{"from":"expanded","to":"mini","reason":"idle 2 s"\}/);
    } finally {
      await game.stop();
      await app.stop();
    }
  }));

// The screen as the compositor drew it: a game of one flat colour under the
// panel, read from the server's framebuffer; under the two compositors a
// desktop without its own most often runs. The picture of each is kept in
// HOLVANE_E2E_SHOTS (the system's temporary folder otherwise).
const COMPOSITORS = [
  ['xcompmgr', []],
  ['picom', ['--backend', 'xrender', '--config', '/dev/null']],
];
for (const [compositorName, compositorArgs] of COMPOSITORS)
test(`under ${compositorName} the game shows through the cut corners whole and through the panel by its opacity`, async () => {
  const x = await startXvfb({ wm: true, size: '800x600x24', framebuffer: true });
  const game = spawn('xterm', ['-geometry', '140x50+0+0', '-bg', '#c83c28', '-fg', '#c83c28', '-e', 'sleep', '1000'], {
    env: { ...process.env, DISPLAY: x.display },
    stdio: 'ignore',
  });
  const compositor = spawn(compositorName, compositorArgs, { env: { ...process.env, DISPLAY: x.display }, stdio: 'ignore' });
  let app;
  try {
    app = await startApp({ x });
    // Without a price service the start fails: the panel shows its start screen.
    await app.inPage("await s.store.updateSetting('opacity', 0.5); await s.store.setCorner('bottom-right'); await s.store.expand('test');");
    await fitted(app);
    const GAME = [0xc8, 0x3c, 0x28];
    // A point of the panel where only the root's own background is drawn: no
    // text, line or background of anything inside it within 4 px.
    const page = await app.session.execute(`
      const r = document.querySelector('.hv-root'), b = r.getBoundingClientRect();
      const texts = [];
      const walk = document.createTreeWalker(r, NodeFilter.SHOW_TEXT);
      for (let n = walk.nextNode(); n; n = walk.nextNode()) { const range = document.createRange(); range.selectNodeContents(n); texts.push(...range.getClientRects()); }
      const bare = (x, y) => {
        for (let e = document.elementFromPoint(x, y); e && e !== r; e = e.parentElement) {
          const cs = getComputedStyle(e);
          if (cs.backgroundColor !== 'rgba(0, 0, 0, 0)' || cs.backgroundImage !== 'none' || e.matches('button, input, svg, [role=img]')) return false;
        }
        return !texts.some((t) => x >= t.left - 4 && x <= t.right + 4 && y >= t.top - 4 && y <= t.bottom + 4);
      };
      const around = (x, y) => [-4, 0, 4].every((dx) => [-4, 0, 4].every((dy) => bare(x + dx, y + dy)));
      let plain = null;
      for (let y = b.top + 14; y < b.bottom - 14 && !plain; y += 2)
        for (let x = b.left + 14; x < b.right - 14 && !plain; x += 2) if (around(x, y)) plain = [x, y];
      return { box: [b.left, b.top, b.right, b.bottom], plain, bg: getComputedStyle(r).backgroundColor };`);
    assert.ok(page.plain, 'a point of the bare background');
    const at = await app.invoke('plugin:window|outer_position');
    const [r0, g0, b0, a = 1] = page.bg.match(/[\d.]+/g).map(Number);
    assert.equal(a, 0.5, `the background at the chosen opacity: ${page.bg}`);
    const points = [
      ['the top left cut corner', [page.box[0] + 1, page.box[1] + 1], GAME],
      ['the bottom right cut corner', [page.box[2] - 2, page.box[3] - 2], GAME],
      ['the panel over the game', page.plain, [r0, g0, b0].map((c, i) => a * c + (1 - a) * GAME[i])],
    ];
    // The compositor draws the window once it has redirected it, which on a busy
    // machine may take a while: the screen is read until it shows the blend.
    let shot = null;
    const misses = () => {
      shot = framebufferShot(x.framebuffer);
      return points
        .map(([what, [px, py], want]) => [what, shot.rgb(Math.floor(at.x + px), Math.floor(at.y + py)), want])
        .filter(([, got, want]) => !got.every((c, i) => Math.abs(c - want[i]) <= 4))
        .map(([what, got, want]) => `${what}: ${got} instead of ${want.map(Math.round)}`);
    };
    let last = [];
    const composited = await waitFor('the composited screen', () => (last = misses()).length === 0).catch(() => false);
    const shots = process.env.HOLVANE_E2E_SHOTS ?? tmpdir();
    mkdirSync(shots, { recursive: true });
    savePng(shot, path.join(shots, `frame-${compositorName}.png`));
    assert.ok(composited, last.join('; '));
  } finally {
    await app?.stop();
    for (const p of [compositor, game]) p.kill('SIGTERM');
    await x.stop();
  }
});
