// Page-side set-up shared by the screenshot scenes (script text run with the
// store as `st`).

/**
 * Sells off what the open run still has aboard, at terminal `at` or, without
 * it, where each line of goods was last traded, so that the run ends before a
 * scene starts its own.
 */
export const sellOffRun = (at = null) => `
  {
    const held = new Map();
    for (const e of st.activeRun?.events ?? []) {
      if (e.type === 'buy' || e.type === 'sell') held.set(e.commodityId, [e.terminalId, (held.get(e.commodityId)?.[1] ?? 0) + (e.type === 'buy' ? e.scu : -e.scu)]);
    }
    for (const [goods, [traded, scu]] of held) if (scu > 0) await st.sell({ terminalId: ${at ?? 'traded'}, commodityId: goods, scu, price: 1600 });
  }`;

/**
 * A click by the driver on the element. Under the page's zoom (125 %, 150 %)
 * the driver may place an element outside the view it scrolled to; the
 * element's own events stand in then.
 */
export async function pressElement(app, css) {
  const el = await app.session.find(css);
  try {
    await app.session.click(el);
  } catch (err) {
    if (!/not interactable/.test(err.message)) throw err;
    await app.session.execute(
      `const e = arguments[0];
       e.scrollIntoView({ block: 'nearest' });
       for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup']) e.dispatchEvent(new PointerEvent(type, { bubbles: true }));
       e.click();`,
      [{ 'element-6066-11e4-a52e-4f735466cecf': el }],
    );
  }
}
