import { describe, expect, it } from 'vitest';
import { routeKey } from '../data';
import {
  commodity,
  context,
  market,
  note,
  reference,
  runWith,
  servicePrice,
  terminal,
  week,
} from './testing/model_fixtures';
import {
  holdLines,
  recomputeKey,
  retimeEntry,
  runSectionKind,
  runSectionSummary,
  sellHereEntries,
  targetOffer,
} from './run_section';
import { idleStrip, runStrip } from './testing/strips';

const NOW = 100_000;
const r = reference({
  terminals: [terminal(1, { name: 'Area18' }), terminal(2, { name: 'Lorville' }), terminal(3, { name: 'Orison' })],
  commodities: [commodity(5, 'Laranite', 'LARA'), commodity(6, 'Titanium', '')],
});

describe('the target offer', () => {
  // Bought first at 2 (the earlier id wins a tie in time), then at 1.
  const run = runWith({ id: 1, startedAt: 10 }, [
    [10, 'buy', 2, 5, 4, 100],
    [10, 'buy', 1, 5, 4, 100],
    [50, 'buy', 1, 6, 2, 10],
  ]);
  it.each([
    ['the terminal of the first purchase offers nothing', run, null, 2, null],
    [
      'another known terminal is offered',
      run,
      null,
      1,
      { terminalId: 1, label: 'Цель: Area18', title: 'Сделать целью рейса: Area18' },
    ],
    ['nothing while a target is set', run, 3, 1, null],
    ['nothing without a viewed terminal', run, null, null, null],
    ['nothing for a terminal the reference does not know', run, null, 99, null],
    ['nothing without a run', null, null, 1, null],
    [
      'a run without purchases offers any known terminal',
      runWith({ id: 2, startedAt: 10 }, []),
      null,
      2,
      { terminalId: 2, label: 'Цель: Lorville', title: 'Сделать целью рейса: Lorville' },
    ],
  ])('%s', (_what, entry, target, viewed, offer) => {
    expect(targetOffer(entry, target, viewed, r)).toEqual(offer);
  });
});

describe('the section card', () => {
  it('is a run, a plan with a target, or absent', () => {
    expect(runSectionKind(idleStrip())).toBeNull();
    const plan = idleStrip({ target: 'Orison' });
    expect(runSectionKind(plan)).toBe('plan');
    expect(runSectionSummary(plan)).toBe('цель: Orison');
  });

  it('sums a run up by phase, timer and hold', () => {
    const strip = runStrip({
      timer: '5:00',
      phase: 'flight',
      phaseLabel: 'ПОЛЁТ',
      phaseTimer: '1:10',
      next: 'arrive',
      cargo: 'LARA 4 SCU по 100',
    });
    expect(runSectionKind(strip)).toBe('run');
    expect(runSectionSummary(strip)).toBe('Полёт 1:10 · LARA 4 SCU по 100');
    expect(runSectionSummary({ ...strip, cargo: '' })).toBe('Полёт 1:10');
  });

  it('names hold lines by code, else name', () => {
    const run = runWith({ id: 1 }, [
      [10, 'buy', 1, 5, 4, 100],
      [20, 'buy', 1, 6, 2, 10],
      [30, 'buy', 1, 7, 1, 1],
    ]);
    expect(holdLines(run.events, r)).toEqual([
      { commodityId: 5, code: 'LARA', name: 'Laranite', scu: 4, avgBuyPrice: 100 },
      { commodityId: 6, code: 'Titanium', name: 'Titanium', scu: 2, avgBuyPrice: 10 },
      { commodityId: 7, code: '#7', name: '#7', scu: 1, avgBuyPrice: 1 },
    ]);
  });

  it('keeps raw and refined goods that share a code apart, each with its own figures and name', () => {
    const shared = reference({ commodities: [commodity(20, 'Copper', 'COPP'), commodity(21, 'Copper (Ore)', 'COPP')] });
    const run = runWith({ id: 1 }, [
      [10, 'buy', 1, 20, 8, 300],
      [20, 'buy', 1, 21, 16, 100],
    ]);
    expect(holdLines(run.events, shared)).toEqual([
      { commodityId: 20, code: 'Copper', name: 'Copper', scu: 8, avgBuyPrice: 300 },
      { commodityId: 21, code: 'Copper (Ore)', name: 'Copper (Ore)', scu: 16, avgBuyPrice: 100 },
    ]);
  });
});

describe('sell-here entries', () => {
  // Bought 10 LARA at 100 at terminal 1, an hour ago; terminal 2 is viewed.
  const startedAt = NOW - 3600;
  const run = runWith({ id: 1, startedAt }, [
    [startedAt, 'buy', 1, 5, 10, 100],
    [startedAt + 60, 'buy', 1, 6, 4, 50],
  ]);
  const prices = [
    servicePrice(2, 6, { sell: week(80) }),
    servicePrice(3, 5, { sell: week(180, 120, 200) }),
    servicePrice(1, 5, { sell: week(130) }),
  ];
  const ctx = context(NOW, {
    terminals: r.terminals,
    ownMedian: new Map([[routeKey(2, 3), 1800]]),
  });
  const fresh = note({ ts: NOW - 600, terminalId: 2, commodityId: 5, side: 'sell', price: 150 });
  const cold = note({ ts: NOW - 5 * 3600, terminalId: 2, commodityId: 5, side: 'sell', price: 150 });

  it('exist only for lines the viewed terminal buys at a fresh own price', () => {
    const entries = sellHereEntries(run, market(prices, [fresh]), 2, r, ctx);
    // Titanium has only a service price here: no entry.
    expect(entries.map((e) => [e.code, e.actualPrice, e.elapsedSec])).toEqual([['LARA', 150, 3600]]);
    expect(entries[0].here).toEqual({ qty: 10, profit: 500, roi: 0.5, uecPerHour: 500 });
    expect(entries[0].alternatives.map((a) => a.destId)).toEqual([3, 1]);
    expect(sellHereEntries(run, market(prices, [cold]), 2, r, ctx)).toEqual([]);
    expect(sellHereEntries(run, market(prices), 2, r, ctx)).toEqual([]);
  });

  it('re-time: the rate here falls as the run grows older while no price changes', () => {
    const [entry] = sellHereEntries(run, market(prices, [fresh]), 2, r, ctx);
    const rates = [0, 1, 2, 3600].map((dt) => retimeEntry(entry, NOW + dt, startedAt));
    expect(rates.map((e) => e.here.uecPerHour)).toEqual([500, (500 * 3600) / 3601, (500 * 3600) / 3602, 250]);
    expect(rates.map((e) => e.elapsedSec)).toEqual([3600, 3601, 3602, 7200]);
    // Orison: 800 expected, 200 at the worst, 1800 s away; the order stays as ranked.
    const later = rates[3];
    expect(later.alternatives.map((a) => a.destId)).toEqual([3, 1]);
    expect(later.alternatives[0]).toMatchObject({
      expectedUecPerHour: (800 * 3600) / 9000,
      worstUecPerHour: (200 * 3600) / 9000,
    });
    // Area18 has no flight time from here: no rates at all.
    expect(later.alternatives[1]).toMatchObject({ extraSec: null, expectedUecPerHour: null, worstUecPerHour: null });
    // A clock behind the start gives no rate rather than a negative one.
    expect(retimeEntry(entry, startedAt - 10, startedAt).here.uecPerHour).toBeNull();
  });

  it('a buyer whose service price has no bounds has no worst rate, before and after re-timing', () => {
    const unbounded = [servicePrice(3, 5, { sell: week(180, 0, 0) })];
    const [entry] = sellHereEntries(run, market(unbounded, [fresh]), 2, r, ctx);
    expect(entry.alternatives.map((a) => [a.destId, a.expectedUecPerHour !== null, a.worstUecPerHour])).toEqual([
      [3, true, null],
    ]);
    expect(retimeEntry(entry, NOW + 60, startedAt).alternatives[0].worstUecPerHour).toBeNull();
  });

  it('the recompute key follows prices and the hold, not the clock', () => {
    const [entry] = sellHereEntries(run, market(prices, [fresh]), 2, r, ctx);
    const key = recomputeKey([entry]);
    expect(key).toBe('2:5:150:10:100');
    expect(recomputeKey([retimeEntry(entry, NOW + 30, startedAt)])).toBe(key);
    const dearer = note({ ts: NOW - 60, terminalId: 2, commodityId: 5, side: 'sell', price: 160 });
    expect(recomputeKey(sellHereEntries(run, market(prices, [fresh, dearer]), 2, r, ctx))).toBe('2:5:160:10:100');
    expect(recomputeKey([entry, { ...entry, commodityId: 6, line: { ...entry.line, avgBuyPrice: 49.6 } }])).toBe(
      '2:5:150:10:100|2:6:150:10:50',
    );
  });
});
