// The run section's and the settings view's scenes for scripts/screenshots,
// against the stand-in: the run section with a sell-here card, and the
// settings view at 100 % and at 125 %.
import { sleep } from '../e2e/lib/app.mjs';
import { xrun } from '../e2e/lib/x11.mjs';
import { sellOffRun } from './scene_snippets.mjs';

const SCREEN_HEIGHT = 800;

// A commodity sold at several terminals of the system besides the viewed one,
// so that the card has other buyers to list.
const sellHereSetup = `
  st.prefs.settings = { ...st.settings, idleCollapseSec: 0 };
  await st.expand('screenshot');
  if (st.settings.scuCapacity <= 0) await st.updateSetting('scuCapacity', 96);
  // The start's price sync fills the market a moment after the start.
  for (let i = 0; i < 100 && (st.market.uex.size === 0 || st.priceSync.running); i++) await new Promise((r) => setTimeout(r, 100));
  const byCommodity = st.market.byCommodity;
  const ctx = st.routeCtx();
  const sellers = (c) =>
    [...(byCommodity.get(c) ?? [])].filter((t) => st.reference.terminals.has(t) && s.model.resolveCell(st.market, t, c, 'sell', ctx));
  const commodityId = [...byCommodity.keys()].sort((a, b) => sellers(b).length - sellers(a).length)[0];
  const [from, to] = sellers(commodityId);
  const sell = s.model.resolveCell(st.market, to, commodityId, 'sell', ctx).price;
  // A run the scenes before left open with other goods: sold off where they were traded.
  if (st.activeRun && !st.activeRun.events.some((e) => e.type === 'buy' && e.commodityId === commodityId)) ${sellOffRun()}
  if (!st.activeRun) {
    await st.setCurrentTerminal(from);
    const err = await st.buy({ terminalId: from, commodityId, scu: 32, price: Math.round(sell * 0.8) });
    if (err) throw new Error(err);
  }
  const err = await st.recordPrice({ terminalId: to, commodityId, side: 'sell', price: Math.round(sell * 1.04), scu: null });
  // Flight times to the other buyers, as the distance sync would have them.
  const near = new Map(st.distances);
  sellers(commodityId).forEach((t, i) => { if (t !== to) near.set(s.model.distanceKey(to, t), 12 + 9 * i); });
  st.data.distances = near;
  if (err) throw new Error(err);
  await st.setTarget(null);
  await st.pickTerminal(to);
  st.flash = null;
  st.dismissNotice();
  for (const id of ['terminal', 'options']) if (st.sectionOpen(id)) await st.toggleSection(id);
  if (!st.sectionOpen('run')) await st.toggleSection('run');
  // A run some minutes old, as one looks when the player stands at a buyer.
  st.journal.activeRun = { ...st.activeRun, run: { ...st.activeRun.run, startedAt: st.now - 754 } };`;

// The panel at a scale of its own: WebKitGTK reports the zoomed root's box
// before its zoom, so the size on screen is the box times the zoom; the pointer
// is moved off the panel so that no tooltip covers it.
async function zoomedScene(app, frameScene, setup) {
  await frameScene(app, setup);
  xrun(app.x.display, 'xdotool', ['mousemove', '4', `${SCREEN_HEIGHT - 4}`]);
  await sleep(300);
  return app.inPage(`
    const el = document.querySelector('.hv-root');
    const r = el.getBoundingClientRect();
    const zoom = Number(getComputedStyle(el).zoom) || 1;
    const z = Math.abs(r.width - el.offsetWidth * zoom) < Math.abs(r.width - el.offsetWidth) ? 1 : zoom;
    return { width: Math.ceil(r.width * z), height: Math.ceil(r.height * z) };
  `);
}

const SETTINGS_GROUPS = ['settings:ship', 'settings:fresh', 'settings:routes', 'settings:keys', 'settings:window', 'settings:data'];
const settingsSetup = (scale, open) => `
  st.prefs.settings = { ...st.settings, idleCollapseSec: 0 };
  await st.expand('screenshot');
  await st.updateSetting('uiScale', ${scale});
  await st.updateSetting('hotkeyPanel', 'Ctrl+Alt+T');
  // The ship with the longest name, so that the picture shows how a long choice ends.
  const ship = [...st.reference.vehicles].sort((a, b) => b.name.length - a.name.length)[0];
  if (ship && st.settings.vehicleId !== ship.id) await st.updateSetting('vehicleId', ship.id);
  st.dismissNotice();
  st.openSettings();
  for (const id of ${JSON.stringify(SETTINGS_GROUPS)}) {
    if (st.sectionOpen(id) !== ${JSON.stringify(open)}.includes(id)) await st.toggleSection(id);
  }`;

export function runSettingsScenes({ frameScene }) {
  return [
    // Goods bought elsewhere, and a terminal with other buyers viewed, where
    // the player has just noted a sell price.
    { name: 'run-sell-here', standin: true, show: (app) => frameScene(app, sellHereSetup) },
    {
      name: 'settings-100',
      standin: true,
      show: (app) => zoomedScene(app, frameScene, settingsSetup(100, ['settings:ship', 'settings:keys', 'settings:window'])),
    },
    {
      name: 'settings-125',
      standin: true,
      show: (app) => zoomedScene(app, frameScene, settingsSetup(125, ['settings:fresh', 'settings:routes', 'settings:data'])),
    },
  ];
}
