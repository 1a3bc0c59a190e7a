// The options' and the statistics' scenes for scripts/screenshots, against the
// stand-in: the options of a lookup from ARC-L1 with the first row open, and
// the statistics after three runs that ended hours ago, one picture per tab.
import { sleep, waitFor } from '../e2e/lib/app.mjs';
import { xrun } from '../e2e/lib/x11.mjs';
import { pressElement, sellOffRun } from './scene_snippets.mjs';

const SCREEN_HEIGHT = 800;
const HERE = 1;

// The main view at 100 % (or the scale the run was asked for), whatever the
// scenes before left: the settings view, another scale, a notice.
const mainView = `
  st.prefs.settings = { ...st.settings, idleCollapseSec: 0 };
  if (st.view !== 'main') st.closeSettings();
  const scale = globalThis.__shotScale ?? 100;
  if (st.settings.uiScale !== scale) await st.updateSetting('uiScale', scale);
  await st.expand('screenshot');
  st.dismissNotice();
  st.flash = null;`;

const sections = (open, closed) => `
  for (const id of ${JSON.stringify(open)}) if (!st.sectionOpen(id)) await st.toggleSection(id);
  for (const id of ${JSON.stringify(closed)}) if (st.sectionOpen(id)) await st.toggleSection(id);`;

async function optionsScene(app, frameScene) {
  // The start's price sync brings the market the lookup ranks.
  await app.waitForPriceSync();
  await app.inPage(`const st = s.store;${mainView}
    if (st.settings.scuCapacity <= 0) await st.updateSetting('scuCapacity', 96);
    await st.setCurrentTerminal(${HERE});
    void st.newRoute();`);
  await waitFor('the answer', () => app.inPage('const l = s.store.lookup; return l.options.length > 0 && !l.loading;'), 60000);
  // The refined answer follows within a second or two.
  await sleep(3000);
  await frameScene(app, sections(['options'], ['terminal', 'run', 'routes']));
  await pressElement(app, '[role=table][aria-label="Варианты"] .row > button');
  // The pointer off the panel, so that no tooltip covers it.
  xrun(app.x.display, 'xdotool', ['mousemove', '4', `${SCREEN_HEIGHT - 4}`]);
  await sleep(300);
  return frameScene(app, '');
}

// Three runs from ARC-L1 on a clock put hours back: two to one buyer, one to another.
const runs = `
  // A run the scenes before left open: sold off here, so the runs below start afresh.
  if (st.activeRun) ${sellOffRun(HERE)}
  if (st.stats.routes.length < 2) {
    if (st.settings.scuCapacity < 200) await st.updateSetting('scuCapacity', 200);
    const services = st.data.services;
    const realNow = services.now;
    let t = realNow() - 4 * 3600;
    services.now = () => t;
    try {
      const trade = async (side, terminalId, scu, price) => {
        const err = await st[side]({ terminalId, commodityId: 47, scu, price });
        if (err) throw new Error(err);
      };
      for (const [dest, scu, sell, minutes] of [[12, 10, 600, 10], [18, 100, 300, 30], [12, 20, 580, 14]]) {
        await trade('buy', ${HERE}, scu, 100);
        t += minutes * 60;
        await trade('sell', dest, scu, sell);
        t += 300;
      }
    } finally {
      services.now = realNow;
    }
  }`;

async function statsScene(app, frameScene, view) {
  await app.waitForPriceSync();
  return frameScene(app, `${mainView}${runs}
    st.closeLookup();${sections(['routes'], ['terminal', 'run'])}
    await st.stats.opened();
    st.stats.setView('${view}');
    st.dismissNotice();`);
}

// Every section open at once over a long price table, the panel as tall as the
// screen allows: each card keeps its head and its first rows.
async function crowdedScene(app, frameScene) {
  await app.waitForPriceSync();
  await app.inPage(`const st = s.store;${mainView}${runs}
    // A trade hub, whose table is long.
    const hub = [...st.reference.terminals.values()].find((t) => /Levski/.test(t.name))?.id ?? ${HERE};
    await st.setCurrentTerminal(hub);
    st.viewTerminalId = hub;
    const commodityId = [...st.reference.commodities.keys()][0];
    if (!st.activeRun) {
      const err = await st.buy({ terminalId: hub, commodityId, scu: 24, price: 1520 });
      if (err) throw new Error(err);
    }
    await st.setTarget(12);
    void st.newRoute();`);
  await waitFor('the answer', () => app.inPage('const l = s.store.lookup; return l.options.length > 0 && !l.loading;'), 60000);
  await sleep(3000);
  xrun(app.x.display, 'xdotool', ['mousemove', '4', `${SCREEN_HEIGHT - 4}`]);
  return frameScene(app, `${sections(['run', 'terminal', 'options', 'routes'], [])}
    await st.stats.opened();
    st.stats.setView('routes');
    st.dismissNotice();
    st.flash = null;`);
}

export function optionsStatsScenes({ frameScene }) {
  return [
    { name: 'panel-crowded', standin: true, placedByStore: true, show: (app) => crowdedScene(app, frameScene) },
    { name: 'options-open-row', standin: true, show: (app) => optionsScene(app, frameScene) },
    ...['routes', 'history', 'sessions'].map((view) => ({
      name: `stats-${view}`,
      standin: true,
      show: (app) => statsScene(app, frameScene, view),
    })),
  ];
}
