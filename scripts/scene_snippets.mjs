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
