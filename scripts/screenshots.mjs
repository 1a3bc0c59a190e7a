// The scenes of scripts/screenshots. Each scene puts the page into one state,
// answers the part of the page to show, and gets one PNG. A view that wants its
// pictures adds a scene to SCENES.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { startApp, root, sleep } from '../e2e/lib/app.mjs';
import { startXvfb } from '../e2e/lib/x11.mjs';
import { startStandin } from '../e2e/standin/server.mjs';
import { terminalScenes } from './terminal_scenes.mjs';
import { runSettingsScenes } from './run_settings_scenes.mjs';
import { optionsStatsScenes } from './options_stats_scenes.mjs';

// --screen WxH and --scale PCT pick another screen and UI scale.
const SCREEN = { width: 1280, height: 800 };
let uiScale = 0;
// Where the overlay sits on the screen, and how much of the game shows around it.
const AT = { x: 360, y: 60 };
const MARGIN = 24;

// Mounts the widget gallery into a stage of its own (the placeholder page is
// hidden meanwhile) and answers the gallery's size on screen.
async function gallery(app, { zoom = 1, search = null } = {}) {
  await app.inPage(`
    window.__shot?.unmount();
    document.getElementById('shot')?.remove();
    document.getElementById('app').style.display = 'none';
    const stage = document.createElement('div');
    stage.id = 'shot';
    stage.style.cssText = 'position:fixed;left:0;top:0';
    document.body.append(stage);
    window.__shot = s.widgets.mountWidget('Gallery', stage, { zoom: args.zoom });
  `, { zoom });
  if (search !== null) {
    await app.session.click(await app.session.find('#shot input[role=combobox]'));
    await app.session.actions([{ type: 'key', id: 'keyboard', actions: [...search].flatMap((ch) => [{ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch }]) }]);
  }
  return app.inPage(`
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const g = document.querySelector('#shot .gallery');
    const r = g.getBoundingClientRect();
    // WebKitGTK reports a zoomed element's box before its zoom.
    const z = Math.abs(r.width - g.offsetWidth * args.zoom) < Math.abs(r.width - g.offsetWidth) ? 1 : args.zoom;
    return { width: Math.ceil(r.width * z), height: Math.ceil(r.height * z) };
  `, { zoom });
}

// The page as it starts, at the width the window starts with (its content
// fills any width).
async function startPage(app) {
  return app.inPage(`
    window.__shot?.unmount();
    window.__shot = null;
    document.getElementById('shot')?.remove();
    document.getElementById('app').style.display = '';
    const r = document.querySelector('#app > *').getBoundingClientRect();
    return { width: 240, height: Math.ceil(r.height) };
  `);
}

// The start's own screen at its own size: the page as the store leaves it after a
// failed start (the scenes run without a price service), or put back to the
// loading of the catalogue for the picture.
async function startScreen(app, { booting = false } = {}) {
  return app.inPage(`
    window.__shot?.unmount();
    window.__shot = null;
    document.getElementById('shot')?.remove();
    document.getElementById('app').style.display = '';
    await s.store.expand('screenshot');
    if (args.booting) {
      s.store.phase = 'booting';
      s.store.bootStatus = 'Загрузка справочника UEX…';
    }
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    // The store fits the window to the changed root; that fit ends before the
    // scene places the window for the picture.
    await new Promise((r) => setTimeout(r, 400));
    const r = document.querySelector('#app > *').getBoundingClientRect();
    return { width: Math.ceil(r.width), height: Math.ceil(r.height) };
  `, { booting });
}

// The frame of the overlay in a state of its own: the store is put there, its
// own fit is let finish, and the root's size on screen is answered (or only the
// part down to the bottom of the element `upTo`).
async function frameScene(app, setup, upTo = null) {
  return app.inPage(`
    window.__shot?.unmount();
    window.__shot = null;
    document.getElementById('shot')?.remove();
    document.getElementById('app').style.display = '';
    const st = s.store;
    // The driver's pointer, which the scenes use, has left the page.
    document.dispatchEvent(new PointerEvent('pointerout', { bubbles: true, relatedTarget: null }));
    await (async () => { ${setup} })();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await new Promise((r) => setTimeout(r, 400));
    const el = document.querySelector('.hv-root');
    const r = el.getBoundingClientRect();
    const end = args.upTo ? document.querySelector(args.upTo).getBoundingClientRect().bottom : r.bottom;
    // WebKitGTK reports a zoomed element's box before its zoom.
    const zoom = Number(getComputedStyle(el).zoom) || 1;
    const z = Math.abs(r.width - el.offsetWidth * zoom) < Math.abs(r.width - el.offsetWidth) ? 1 : zoom;
    return { width: Math.ceil(r.width * z), height: Math.ceil((end - r.top) * z) };
  `, { upTo });
}

// The stand-in's catalogue: ARC-L1 is where the ship stands, Area18 the target.
const HERE = 1;
const TARGET = `[...st.reference.terminals.values()].find((t) => /Area ?18/i.test(t.name) && t.id !== ${HERE})?.id ?? 2`;
const idleSetup = `
  st.prefs.settings = { ...st.settings, idleCollapseSec: 0 };
  await st.collapse('screenshot');
  await st.setCurrentTerminal(${HERE});
  await st.setTarget(${TARGET});
  st.flash = null;`;
const runSetup = `
  if (!st.activeRun) {
    const commodityId = [...st.reference.commodities.keys()][0];
    const err = await st.buy({ terminalId: ${HERE}, commodityId, scu: 24, price: 1520 });
    if (err) throw new Error(err);
  }
  st.flash = null;`;

export const SCENES = [
  { name: 'page', show: startPage },
  { name: 'widgets', show: (app) => gallery(app) },
  { name: 'widgets-search', show: (app) => gallery(app, { search: 'ar' }) },
  { name: 'widgets-zoom-125', show: (app) => gallery(app, { zoom: 1.25 }) },
  { name: 'widgets-zoom-125-search', show: (app) => gallery(app, { zoom: 1.25, search: 'ar' }) },
  {
    name: 'mini-failed',
    show: (app) => frameScene(app, "await s.store.collapse('screenshot');"),
  },
  { name: 'start-failed', show: (app) => startScreen(app) },
  // Last: it leaves the store in its loading state.
  { name: 'start-loading', show: (app) => startScreen(app, { booting: true }) },
  // These run against the stand-in, where the start ends ready.
  { name: 'mini-idle', standin: true, show: (app) => frameScene(app, idleSetup) },
  {
    name: 'header',
    standin: true,
    show: (app) =>
      frameScene(
        app,
        `${idleSetup}
        await st.expand('screenshot');
        st.viewTerminalId = ${TARGET};`,
        '.hv-root .bar',
      ),
  },
  { name: 'mini-run', standin: true, show: (app) => frameScene(app, `${idleSetup}\n${runSetup}`) },
  {
    name: 'mini-flash',
    standin: true,
    show: (app) => frameScene(app, `${runSetup}\nst.notices.flashKind = 'info'; st.flash = 'Куплено: 24 SCU по 1 520';`),
  },
  ...terminalScenes({ frameScene }),
  ...runSettingsScenes({ frameScene }),
  ...optionsStatsScenes({ frameScene }),
];

function run(cmd, args, env, input) {
  const r = spawnSync(cmd, args, { env, input, maxBuffer: 256 * 1024 * 1024 });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed: ${r.stderr}`);
  return r.stdout;
}

// The screen as the compositor drew it (the server's framebuffer: reading the
// root window would give the windows without their transparency), cut to the
// overlay and a margin of game around it.
function capture(framebuffer, box, file) {
  const env = process.env;
  const left = Math.max(0, box.x - MARGIN);
  const top = Math.max(0, box.y - MARGIN);
  const width = Math.min(SCREEN.width - left, box.width + 2 * MARGIN);
  const height = Math.min(SCREEN.height - top, box.height + 2 * MARGIN);
  const pnm = run('xwdtopnm', [framebuffer], env);
  const cut = run('pamcut', ['-left', `${left}`, '-top', `${top}`, '-width', `${width}`, '-height', `${height}`], env, pnm);
  writeFileSync(file, run('pnmtopng', [], env, cut));
}

// Something busy and colourful behind the overlay, so its transparency shows.
function startGame(display) {
  const row =
    "\\033[1;33mSTANTON \\033[0;36mArcCorp \\033[1;32mArea18 \\033[0;35mBaijini Point \\033[1;31mQUANTUM READY \\033[0;37mcargo 0/96 SCU \\033[1;34mHurston \\033[0;33mLorville \\033[0m";
  const lines = [`for i in $(seq 120); do printf '${row}${row}${row}\\n'; done`, 'sleep 100000'];
  const proc = spawn('xterm', ['-geometry', `${Math.floor(SCREEN.width / 6)}x${Math.floor(SCREEN.height / 13)}+0+0`, '-bg', '#263a2c', '-fg', '#d8e0c8', '-e', 'sh', '-c', lines.join('; ')], {
    env: { ...process.env, DISPLAY: display },
    stdio: 'ignore',
  });
  return proc;
}

async function main() {
  const { values } = parseArgs({
    options: { out: { type: 'string' }, only: { type: 'string' }, screen: { type: 'string' }, scale: { type: 'string' } },
  });
  const tags = [];
  if (values.screen !== undefined) {
    const m = /^(\d+)x(\d+)$/.exec(values.screen);
    if (!m) throw new Error(`--screen takes WIDTHxHEIGHT, not ${values.screen}`);
    SCREEN.width = Number(m[1]);
    SCREEN.height = Number(m[2]);
    tags.push(values.screen);
  }
  if (values.scale !== undefined) {
    uiScale = Number(values.scale);
    if (![100, 110, 125, 150].includes(uiScale)) throw new Error(`--scale takes 100, 110, 125 or 150, not ${values.scale}`);
    tags.push(`${uiScale}`);
  }
  // Another screen or scale gets a folder of its own beside the default pictures.
  const out = path.resolve(values.out ?? path.join(root, 'build', 'screenshots', ...(tags.length ? [tags.join('-')] : [])));
  const scenes = values.only ? SCENES.filter((s) => s.name === values.only) : SCENES;
  if (scenes.length === 0) throw new Error(`no scene named ${values.only}; scenes: ${SCENES.map((s) => s.name).join(', ')}`);
  mkdirSync(out, { recursive: true });

  // Without a price service the start fails; the stand-in's scenes get a start
  // that ends ready. Each group has a screen of its own, since the compositor
  // keeps a closed window's last picture where nothing redraws it.
  for (const group of [scenes.filter((s) => !s.standin), scenes.filter((s) => s.standin)]) {
    if (group.length > 0) await shoot(group, out);
  }
}

async function shoot(group, out) {
  const x = await startXvfb({ wm: true, size: `${SCREEN.width}x${SCREEN.height}x24`, framebuffer: true });
  const helpers = [spawn('xcompmgr', [], { env: { ...process.env, DISPLAY: x.display }, stdio: 'ignore' }), startGame(x.display)];
  let app;
  let standin;
  try {
    await sleep(800);
    if (group[0].standin) standin = await startStandin();
    app = await startApp({ x, standin });
    if (uiScale !== 0) {
      const refused = await app.inPage('globalThis.__shotScale = args.uiScale; return s.store.updateSetting("uiScale", args.uiScale);', { uiScale });
      if (refused) throw new Error(`the scale ${uiScale} was refused: ${refused}`);
    }
    await app.invoke('plugin:window|show');
    for (const scene of group) {
      // Room for the scene first, so nothing in it is laid out squeezed.
      await app.invoke('place_window', { x: AT.x, y: AT.y, width: SCREEN.width - AT.x - MARGIN, height: SCREEN.height - AT.y - MARGIN });
      // A scene before may have set a scale of its own.
      if (uiScale !== 0) await app.inPage('if (s.store.settings.uiScale !== args.uiScale) await s.store.updateSetting("uiScale", args.uiScale);', { uiScale });
      await sleep(200);
      const size = await scene.show(app);
      let box;
      if (scene.placedByStore) {
        // The panel as tall as the screen allows: where and how big the store put it.
        await sleep(500);
        box = { ...(await app.invoke('plugin:window|outer_position')), ...(await app.invoke('plugin:window|outer_size')) };
      } else {
        // A tall panel moves up, so that the picture shows all of it.
        const at = { x: AT.x, y: Math.max(0, Math.min(AT.y, SCREEN.height - MARGIN - size.height)) };
        await app.invoke('place_window', { ...at, ...size });
        await sleep(500);
        box = { ...at, ...size };
      }
      const file = path.join(out, `${scene.name}.png`);
      capture(x.framebuffer, box, file);
      console.log(`${file} (${box.width}x${box.height})`);
    }
  } finally {
    await app?.stop();
    await standin?.close();
    for (const p of helpers) if (p.exitCode === null) p.kill('SIGTERM');
    await x.stop();
  }
}

await main();
