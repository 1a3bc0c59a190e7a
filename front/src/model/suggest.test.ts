import { describe, expect, it } from 'vitest';
import { defaultSettings } from '../data';
import { terminal } from '../service/testing/records';
import type { LookupHooks, RouteOption, SuggestionResult } from './routes';
import { cellDump, originsFor, runTwoPhaseLookup } from './suggest';
import type { MarketCell } from './market';

describe('originsFor', () => {
  const reference = {
    terminals: new Map([
      [4, terminal(4, { planetId: 10 })],
      [9, terminal(9, { planetId: 10 })],
      [2, terminal(2, { planetId: 10 })],
      [3, terminal(3, { planetId: 20 })],
      [6, terminal(6, { planetId: 0 })],
      [7, terminal(7, { planetId: 0 })],
    ]),
    commodities: new Map(),
  };
  it.each([
    ['nearby off', false, 4, [4]],
    ['the current terminal first, then its planet ascending', true, 4, [4, 2, 9]],
    ['planet 0 has no neighbours', true, 6, [6]],
    ['a terminal the reference lacks', true, 99, [99]],
  ])('%s', (_, nearby, id, want) => {
    expect(originsFor({ reference, settings: { ...defaultSettings, nearby } }, id)).toEqual(want);
  });
});

describe('runTwoPhaseLookup', () => {
  const option = { commodityId: 1 } as RouteOption;
  function harness(
    p: {
      first?: SuggestionResult | Error;
      second?: SuggestionResult | Error;
      newest?: () => boolean;
      canRun?: boolean;
    } = {},
  ) {
    const shown: unknown[][] = [];
    const calls: string[] = [];
    let queued: Promise<unknown> = Promise.resolve();
    const hooks: LookupHooks = {
      async suggest(opts) {
        calls.push(opts.distances ?? 'fetch');
        const r = opts.distances === 'cached' ? p.first : p.second;
        if (opts.onProgress) opts.onProgress({ done: 1, total: 2 });
        if (r instanceof Error) throw r;
        return r ?? { options: [option], missing: 0 };
      },
      withUex(job) {
        const run = queued.then(job);
        queued = run.catch(() => undefined);
        return run;
      },
      isNewest: p.newest ?? (() => true),
      canRun: () => p.canRun ?? true,
      distancesChanged: () => calls.push('distancesChanged'),
      show: {
        answer: (options, preliminary) => shown.push(['answer', options.length, preliminary]),
        progress: (pr) => shown.push(['progress', pr.done, pr.total]),
        failed: (e) => shown.push(['failed', (e as Error).message]),
        refineFailed: (e) => shown.push(['refineFailed', (e as Error).message]),
      },
    };
    return { hooks, shown, calls };
  }

  it('stops after the cached answer when nothing is missing', async () => {
    const h = harness({ first: { options: [option], missing: 0 } });
    await runTwoPhaseLookup(h.hooks);
    expect(h.shown).toEqual([['answer', 1, false]]);
    expect(h.calls).toEqual(['cached']);
  });

  it('refines a preliminary answer and reloads the distances', async () => {
    const h = harness({ first: { options: [option], missing: 3 }, second: { options: [option, option], missing: 1 } });
    await runTwoPhaseLookup(h.hooks);
    expect(h.shown).toEqual([
      ['answer', 1, true],
      ['progress', 1, 2],
      ['answer', 2, true],
    ]);
    expect(h.calls).toEqual(['cached', 'fetch', 'distancesChanged']);
  });

  it('reports a failed first phase only while newest', async () => {
    const h = harness({ first: new Error('no db') });
    await runTwoPhaseLookup(h.hooks);
    expect(h.shown).toEqual([['failed', 'no db']]);
    const stale = harness({ first: new Error('no db'), newest: () => false });
    await runTwoPhaseLookup(stale.hooks);
    expect(stale.shown).toEqual([]);
  });

  it('keeps the preliminary answer when the fetch fails, and still reloads the distances', async () => {
    const h = harness({ first: { options: [option], missing: 2 }, second: new Error('UEX down') });
    await runTwoPhaseLookup(h.hooks);
    expect(h.shown).toEqual([
      ['answer', 1, true],
      ['progress', 1, 2],
      ['refineFailed', 'UEX down'],
    ]);
    expect(h.calls.at(-1)).toBe('distancesChanged');
  });

  it.each([
    ['a newer lookup started while it waited', { newestAfterFirst: false, canRun: true }],
    ['the hold size was cleared while it waited', { newestAfterFirst: true, canRun: false }],
  ])('does nothing in its turn when %s', async (_, c) => {
    let answered = false;
    const h = harness({
      first: { options: [option], missing: 2 },
      newest: () => !answered || c.newestAfterFirst,
      canRun: c.canRun,
    });
    const answer = h.hooks.show.answer;
    h.hooks.show.answer = (o, pre) => {
      answer(o, pre);
      answered = true;
    };
    await runTwoPhaseLookup(h.hooks);
    expect(h.shown).toEqual([['answer', 1, true]]);
    expect(h.calls).toEqual(['cached']);
  });
});

describe('cellDump', () => {
  const cell: MarketCell = {
    price: 10,
    low: 9,
    high: 11,
    source: 'own',
    temp: 'warm',
    ageSec: 60,
    ageKnown: true,
    ownLast: null,
    uexRange: null,
    scu: 70,
    scuOrigin: 'own',
    stock: null,
    prev: null,
  };
  it('adds the stock estimate (rate to two places) and the previous price only when the cell has them', () => {
    expect(Object.keys(cellDump(cell))).toEqual(['price', 'source', 'temp', 'ageSec', 'ageKnown', 'scu', 'scuOrigin']);
    const stock = {
      scu: 70,
      baseScu: 50,
      baseAgeSec: 450,
      ratePerMin: 8 / 3,
      rateSource: 'default' as const,
      maxScu: 200,
    };
    const full = cellDump({ ...cell, stock, prev: { price: 9, ageSec: 900 } });
    expect(full).toMatchObject({ stock: { ...stock, ratePerMin: 2.67 }, prev: { price: 9, ageSec: 900 } });
    expect(Object.keys(full).slice(-2)).toEqual(['stock', 'prev']);
  });
});
