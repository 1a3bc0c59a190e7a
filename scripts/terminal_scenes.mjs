// The terminal section's scenes for scripts/screenshots, against the stand-in:
// Port Tressler on either side with an open row and its trade form, and the
// quick entry with its list open and with a refused price. The rows and forms
// are opened with real clicks and keys, as a player would.
import { spawnSync } from 'node:child_process';
import { keys } from '../e2e/lib/overlay.mjs';
import { KEY } from '../e2e/lib/keys.mjs';
import { pressElement } from './scene_snippets.mjs';

const TRESSLER = 66;
const COPPER = 20;

// The page's pointer leaves for the root's top-left border afterwards, so that no row stays in its hover colour.
async function click(app, css) {
  await pressElement(app, css);
  await app.session.actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x: 1, y: 1, origin: 'viewport' }] }]);
}
const settle = (app) => app.inPage('await new Promise((r) => setTimeout(r, 300));');

// The screen's own pointer rests over the game, so that no tooltip opens in the
// picture (the session's pointer moves only inside the page).
function pointerAway(app) {
  spawnSync('xdotool', ['mousemove', '4', '4'], { env: { ...process.env, DISPLAY: app.x.display } });
}

// The panel at Port Tressler once the start's price sync has filled the market,
// on the given side, with no row, form or quick entry open.
async function atTressler(app, side) {
  pointerAway(app);
  await app.waitForPriceSync();
  await app.inPage(
    `
    const st = s.store;
    if (st.settings.scuCapacity !== 96) await st.updateSetting('scuCapacity', 96);
    if (st.settings.idleCollapseSec !== 0) await st.updateSetting('idleCollapseSec', 0);
    await st.expand('screenshot');
    if (st.viewTerminalId !== args.at) await st.pickTerminal(args.at);
    if (st.sectionOpen('entry')) await st.toggleSection('entry');
    // A change of side closes the open row; the section sees it on its next update.
    st.setTerminalSide(args.side === 'buy' ? 'sell' : 'buy');
    await new Promise((r) => requestAnimationFrame(r));
    st.setTerminalSide(args.side);
    st.notices.notice = null;
  `,
    { at: TRESSLER, side },
  );
  await settle(app);
}

async function openTrade(app, commodityId) {
  const row = `[role=table] [role=row][data-commodity="${commodityId}"]`;
  await click(app, `${row} .line`);
  await settle(app);
  await click(app, `${row} .editor button[data-opens-entry^="trade-"]`);
  await settle(app);
}

async function openQuickEntry(app, text) {
  await click(app, 'button[data-opens-entry="quick"]');
  await settle(app);
  await keys(app, text);
  await settle(app);
}

export function terminalScenes({ frameScene }) {
  return [
    {
      name: 'terminal-buy-trade',
      standin: true,
      show: async (app) => {
        await atTressler(app, 'buy');
        await openTrade(app, COPPER);
        return frameScene(app, '');
      },
    },
    {
      name: 'terminal-sell-trade',
      standin: true,
      show: async (app) => {
        await atTressler(app, 'sell');
        // The third row: a sale of goods not aboard, with the income note.
        const id = await app.session.execute(`return document.querySelectorAll('[role=table] [role=row][data-commodity]')[2].dataset.commodity;`);
        await openTrade(app, Number(id));
        return frameScene(app, '');
      },
    },
    {
      name: 'terminal-quick-list',
      standin: true,
      show: async (app) => {
        await atTressler(app, 'sell');
        await openQuickEntry(app, 'am');
        return frameScene(app, '');
      },
    },
    {
      name: 'terminal-quick-refused',
      standin: true,
      show: async (app) => {
        await atTressler(app, 'sell');
        // Ammonia, then a price of 0.
        await openQuickEntry(app, `am${KEY.Enter}`);
        await keys(app, `0${KEY.Enter}`);
        await settle(app);
        return frameScene(app, '');
      },
    },
  ];
}
