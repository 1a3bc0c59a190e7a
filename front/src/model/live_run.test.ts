import { describe, expect, it } from 'vitest';
import {
  applyKeysHint,
  dismissesKeysHint,
  expectedRunResult,
  extraMarks,
  flashTimes,
  KEYS_HINT,
  keysHintAction,
  legTime,
  markRefusal,
  nextMark,
  phaseClock,
  phaseSteps,
  phaseTimeline,
  quitQuestion,
  runCardModel,
  runClosedMessage,
  sameRun,
  sellHereOrElsewhere,
  withKeysHint,
  type RunMessage,
} from './live_run';
import { distanceKey, routeKey } from '../data';
import { commodity, context, market, reference, runWith, servicePrice, terminal, week } from './testing/model_fixtures';

const S = '\u00a0';

describe('phases', () => {
  const loop = runWith({ id: 1, startedAt: 100 }, [
    [100, 'buy', 1, 5, 10, 100],
    [400, 'depart'],
    [1000, 'arrive'],
    [1300, 'buy', 2, 6, 5, 50],
    [1500, 'sell', 2, 5, 10, 200],
  ]);

  it('goes back to loading on a buy after unloading and shows only that loading', () => {
    expect(phaseTimeline(loop.run, loop.events).map((s) => [s.phase, s.from])).toEqual([
      ['loading', 100],
      ['flight', 400],
      ['unloading', 1000],
      ['loading', 1300],
    ]);
    const clock = phaseClock(loop.run, loop.events, 2000);
    expect(clock).toEqual({
      phase: 'loading',
      sinceSec: 700,
      slots: { loading: 700, flight: null, unloading: null },
      totalSec: 1900,
    });
    expect(phaseSteps(clock)).toEqual({
      items: [
        { phase: 'loading', name: 'Погрузка', text: '11:40', state: 'running' },
        { phase: 'flight', name: 'Полёт', text: '—', state: 'future' },
        { phase: 'unloading', name: 'Выгрузка', text: '—', state: 'future' },
      ],
      total: '31:40',
    });
  });

  it('times each phase up to the current one, and stops at the end of a closed run', () => {
    const flying = runWith({ id: 2, startedAt: 100 }, [
      [100, 'buy', 1, 5, 10, 100],
      [400, 'depart'],
      [450, 'depart'],
    ]);
    expect(phaseClock(flying.run, flying.events, 1000)).toEqual({
      phase: 'flight',
      sinceSec: 600,
      slots: { loading: 300, flight: 600, unloading: null },
      totalSec: 900,
    });
    const closed = runWith({ id: 3, startedAt: 100, endedAt: 1200, status: 'done' }, [
      [100, 'buy', 1, 5, 10, 100],
      [400, 'depart'],
      [1000, 'arrive'],
      [1200, 'sell', 2, 5, 10, 200],
    ]);
    const steps = phaseSteps(phaseClock(closed.run, closed.events, 99_999));
    expect(steps.items.map((i) => [i.text, i.state])).toEqual([
      ['5:00', 'done'],
      ['10:00', 'done'],
      ['3:20', 'running'],
    ]);
    expect(steps.total).toBe('18:20');
  });

  it('offers the next mark and refuses a repeated one', () => {
    const loading = runWith({ id: 4 }, [[100, 'buy', 1, 5, 1, 1]]);
    const flight = runWith({ id: 4 }, [
      [100, 'buy', 1, 5, 1, 1],
      [200, 'depart'],
    ]);
    const landed = runWith({ id: 4 }, [
      [100, 'buy', 1, 5, 1, 1],
      [200, 'depart'],
      [300, 'arrive'],
    ]);
    expect([nextMark(null), nextMark(loading), nextMark(flight), nextMark(landed)]).toEqual([
      null,
      'depart',
      'arrive',
      null,
    ]);
    expect([extraMarks('loading'), extraMarks('flight'), extraMarks('unloading')]).toEqual([[], [], ['depart']]);
    expect(markRefusal('depart', null)).toBe('Нет активного рейса');
    expect(markRefusal('depart', flight)).toBe('Взлёт уже отмечен');
    expect(markRefusal('arrive', flight)).toBeNull();
    expect(markRefusal('arrive', landed)).toBe('Прилёт уже отмечен');
    expect(markRefusal('depart', landed)).toBeNull();
    expect(markRefusal('arrive', loading)).toBeNull();
  });

  it('knows an unchanged re-read run', () => {
    const a = runWith({ id: 4 }, [[100, 'buy', 1, 5, 1, 1]]);
    const copy = { run: { ...a.run }, events: a.events.map((e) => ({ ...e })) };
    expect(sameRun(null, null)).toBe(true);
    expect(sameRun(a, null)).toBe(false);
    expect(sameRun(a, copy)).toBe(true);
    expect(sameRun(a, { ...copy, run: { ...copy.run, endedAt: 5 } })).toBe(false);
    expect(sameRun(a, { ...copy, events: [...copy.events, { ...copy.events[0], id: 999 }] })).toBe(false);
  });
});

describe('run messages', () => {
  it.each([
    [
      'a profitable run',
      runWith({ id: 1, status: 'done', endedAt: 3700 }, [
        [100, 'buy', 1, 5, 10, 100],
        [3700, 'sell', 2, 5, 10, 250],
      ]),
      { text: `Рейс закрыт: +1${S}500 · 2k/ч · ROI 150%`, kind: 'info', closesRun: true },
    ],
    [
      'a run that rounds to nothing',
      runWith({ id: 1, status: 'done', endedAt: 100 }, [
        [100, 'buy', 1, 5, 1, 100],
        [100, 'sell', 2, 5, 1, 100.4],
      ]),
      { text: 'Рейс закрыт: 0 · ROI 0,4%', kind: 'info', closesRun: true },
    ],
    [
      'a lost load',
      runWith({ id: 1, status: 'lost', endedAt: 500 }, [[100, 'buy', 1, 5, 10, 100]]),
      { text: `Рейс закрыт: груз потерян, -1${S}000`, kind: 'error', closesRun: true },
    ],
    [
      'an income sale',
      runWith({ id: 1, status: 'done', endedAt: 100 }, [[100, 'sell', 2, 5, 4, 250]]),
      { text: 'Доход записан: +1\u00a0000', kind: 'info', closesRun: false },
    ],
  ])('%s', (_, run, message) => expect(runClosedMessage(run)).toEqual(message));

  it('keeps a run-closing flash readable', () => {
    const closes = { closesRun: true };
    expect(flashTimes(closes, 3000, 8000)).toEqual({ flashMs: 8000, noticeMs: 8000 });
    expect(flashTimes({ closesRun: false }, 3000, 8000)).toEqual({ flashMs: 3000, noticeMs: 8000 });
    expect(flashTimes(closes, 6000, 5999)).toEqual({ flashMs: 6000, noticeMs: 8000 });
  });

  const closed: RunMessage = { text: 'Рейс закрыт: +5.', kind: 'info', closesRun: true };
  const keys = (p = {}) => ({ keysHintShown: false, hotkeyDepart: '', hotkeyArrive: '', ...p });

  it.each([
    ['not a closing message', { ...closed, closesRun: false }, keys(), true, 'none'],
    ['already dealt with', closed, keys({ keysHintShown: true }), true, 'none'],
    ['the keys are set', closed, keys({ hotkeyArrive: 'Ctrl+F10' }), false, 'remember'],
    ['blank keys count as unset', closed, keys({ hotkeyDepart: '  ' }), true, 'show'],
    ['a loss is not the moment', { ...closed, kind: 'error' }, keys(), true, 'none'],
    ['the panel is collapsed', closed, keys(), false, 'none'],
  ] as const)('keys hint: %s', (_, message, settings, expanded, action) => {
    expect(keysHintAction(message, settings, expanded)).toBe(action);
  });

  it('remembers the hint only once it was shown', () => {
    const calls: string[] = [];
    const hooks = (shown: boolean) => ({
      show: () => (calls.push('show'), shown),
      remember: () => void calls.push('remember'),
    });
    applyKeysHint('show', hooks(false));
    expect(calls).toEqual(['show']);
    applyKeysHint('show', hooks(true));
    applyKeysHint('remember', hooks(true));
    applyKeysHint('none', hooks(true));
    expect(calls).toEqual(['show', 'show', 'remember', 'remember']);
  });

  it('appends and recognises the hint', () => {
    expect(withKeysHint('Рейс закрыт: +5.')).toBe(`Рейс закрыт: +5. ${KEYS_HINT}`);
    expect(withKeysHint('Рейс закрыт: +5')).toBe(`Рейс закрыт: +5. ${KEYS_HINT}`);
    const notice = { text: withKeysHint('x') };
    expect(dismissesKeysHint('hotkeyDepart', 'F9', notice)).toBe(true);
    expect(dismissesKeysHint('hotkeyArrive', ' ', notice)).toBe(false);
    expect(dismissesKeysHint('hotkeyPanel', 'F9', notice)).toBe(false);
    expect(dismissesKeysHint('hotkeyDepart', 'F9', { text: 'другое' })).toBe(false);
    expect(dismissesKeysHint('hotkeyDepart', 'F9', null)).toBe(false);
    expect(quitQuestion(true)).toEqual({
      text: 'Идёт рейс. Закрыть программу? Рейс сохранится и продолжит отсчёт.',
      yes: 'Да, закрыть',
    });
    expect(quitQuestion(false)).toBeNull();
  });
});

describe('expected result of the going run', () => {
  const NOW = 100_000;
  const r = reference({
    terminals: [terminal(1), terminal(2), terminal(3), terminal(4, { starSystemId: 2 }), terminal(5), terminal(6)],
    commodities: [commodity(5, 'Laranite', 'LARA'), commodity(6, 'Gold', 'GOLD')],
  });
  const m = market([
    servicePrice(2, 5, { sell: week(150, 140, 160) }),
    servicePrice(3, 5, { sell: week(200) }),
    servicePrice(4, 5, { sell: week(500) }),
    servicePrice(5, 5, { sell: week(180, 90, 200) }),
    servicePrice(6, 5, { sell: week(120) }),
  ]);
  // First purchase at terminal 1, 10 minutes ago.
  const inFlight = runWith({ id: 1, startedAt: NOW - 600 }, [
    [NOW - 600, 'buy', 1, 5, 10, 100],
    [NOW - 500, 'depart'],
  ]);
  const ctx = (p = {}) => context(NOW, { terminals: r.terminals, ownMedian: new Map([[routeKey(1, 2), 1500]]), ...p });

  it('a run in flight lasts at least the expected flight', () => {
    const result = expectedRunResult(inFlight, m, 2, ctx());
    expect(result).toEqual({ invested: 1000, revenue: 0, profit: 500, rate: (500 * 3600) / 1500 });
    const landed = {
      ...inFlight,
      events: [...inFlight.events, { ...inFlight.events[1], id: 999, type: 'arrive' as const }],
    };
    expect(expectedRunResult(landed, m, 2, ctx())?.rate).toBe((500 * 3600) / 600);
    // Without a known leg time the rate is unknown until the arrival.
    expect(expectedRunResult(inFlight, m, 2, ctx({ ownMedian: new Map() }))?.rate).toBeNull();
  });

  it('falls back to the distance for the leg time', () => {
    const distances = new Map([[distanceKey(2, 1), 20]]);
    expect(legTime(ctx({ ownMedian: new Map([[routeKey(1, 2), 0]]), distances }), 1, 2)).toBe(820);
    expect(legTime(ctx(), 1, 2)).toBe(1500);
    expect(legTime(ctx(), 2, 1)).toBeNull();
  });

  it('run card: needs a target, and a price there', () => {
    const card = (target: number | null) =>
      runCardModel(inFlight, m, r, { currentTerminalId: 1, targetTerminalId: target }, ctx());
    expect(card(null)).toEqual({ invested: `1${S}000`, revenue: '0', expected: null, why: 'выбери цель' });
    expect(card(77)).toMatchObject({ expected: null, why: 'выбери цель' });
    expect(card(1)).toMatchObject({ expected: null, why: 'нет цены в точке цели' });
    expect(card(2)).toEqual({
      invested: `1${S}000`,
      revenue: '0',
      expected: { profit: '≈ 500', profitLoss: false, roi: '≈ 50%', rate: '≈ 1k' },
      why: null,
    });
    const noTime = runCardModel(
      inFlight,
      m,
      r,
      { currentTerminalId: 1, targetTerminalId: 6 },
      ctx({ ownMedian: new Map() }),
    );
    expect(noTime.expected).toEqual({ profit: '≈ 200', profitLoss: false, roi: '≈ 20%', rate: '—' });
  });

  it('sell here or at the three best other buyers', () => {
    const line = { commodityId: 5, scu: 10, avgBuyPrice: 100 };
    const median = new Map([
      [routeKey(2, 3), 1200],
      [routeKey(2, 5), 600],
      [routeKey(2, 6), 300],
    ]);
    const { here, alternatives } = sellHereOrElsewhere(m, line, 2, 150, 1800, ctx({ ownMedian: median }));
    expect(here).toEqual({ qty: 10, profit: 500, roi: 0.5, uecPerHour: 1000 });
    // Terminal 4 lies in another system: without a filter it is listed, but has no leg time.
    // 3 and 5 both expect 1200 per hour: the larger profit goes first.
    expect(alternatives.map((a) => a.destId)).toEqual([3, 5, 6]);
    expect(alternatives[1]).toMatchObject({
      expectedProfit: 800,
      expectedUecPerHour: 1200,
      worstUecPerHour: -150,
      extraSec: 600,
    });
    const all = sellHereOrElsewhere(m, line, 2, 150, 1800, ctx({ ownMedian: new Map() }));
    // Nobody has a time: then the profit decides.
    expect(all.alternatives.map((a) => [a.destId, a.expectedUecPerHour])).toEqual([
      [4, null],
      [3, null],
      [5, null],
    ]);
    const clockBehind = sellHereOrElsewhere(m, line, 2, 150, -5, ctx());
    expect(clockBehind.here.uecPerHour).toBeNull();
    const inSystem = sellHereOrElsewhere(
      m,
      line,
      2,
      150,
      0,
      context(NOW, { terminals: r.terminals }, { starSystemId: 1 }),
    );
    expect(inSystem.alternatives.map((a) => a.destId)).toEqual([3, 5, 6]);
  });
});
