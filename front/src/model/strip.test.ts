import { describe, expect, it } from 'vitest';
import { routeKey } from '../data';
import { holdLineCodes, stripFigures, stripModel, stripTooltip } from './strip';
import { commodity, context, market, reference, runWith, servicePrice, terminal, week } from './testing/model_fixtures';

const S = '\u00a0';
const NOW = 50_000;
const r = reference({
  terminals: [
    terminal(1, { nickname: 'Origin' }),
    terminal(2, { nickname: 'Target' }),
    terminal(3, { nickname: 'Bare' }),
  ],
  commodities: [commodity(5, 'Laranite', 'LARA'), commodity(6, 'Gold', ''), commodity(7, '', '')],
});
const m = market([servicePrice(2, 5, { sell: week(1500) })]);
const ctx = context(NOW, { terminals: r.terminals, ownMedian: new Map([[routeKey(1, 2), 1200]]) });
const oneLine = runWith({ id: 1, startedAt: NOW - 600 }, [
  [NOW - 600, 'buy', 1, 5, 10, 1000],
  [NOW - 300, 'depart'],
]);
const twoLines = runWith({ id: 2, startedAt: NOW - 600 }, [
  [NOW - 600, 'buy', 1, 5, 10, 1000],
  [NOW - 590, 'buy', 1, 6, 2, 50],
  [NOW - 580, 'buy', 1, 7, 1, 5],
]);
const settings = (targetTerminalId: number | null, currentTerminalId: number | null = null) => ({
  targetTerminalId,
  currentTerminalId,
});

describe('strip model', () => {
  it('idle: the location, the target and the session', () => {
    const session = { short: '+5k', line: `сессия +5${S}000`, tone: 'gain' as const };
    const idle = stripModel(null, m, r, settings(2, 1), ctx, session);
    expect(idle).toEqual({ kind: 'idle', location: 'Origin', target: 'Target', session });
    expect(stripTooltip(idle)).toBe(`Origin → Target · сессия +5${S}000`);
    const lost = stripModel(null, m, r, settings(99, 98), ctx);
    expect(lost).toEqual({ kind: 'idle', location: 'Локация не выбрана', target: null, session: null });
    expect(stripTooltip(lost)).toBe('Локация не выбрана');
    expect(stripFigures(lost)).toBeNull();
  });

  it('a run with one line towards a target with a price', () => {
    const model = stripModel(oneLine, m, r, settings(2), ctx);
    expect(model).toEqual({
      kind: 'run',
      timer: '10:00',
      phase: 'flight',
      phaseLabel: 'ПОЛЁТ',
      phaseTimer: '5:00',
      next: 'arrive',
      cargo: `LARA 10 SCU по 1${S}000`,
      cargoLine: `LARA 10 SCU по 1${S}000, ждём 1${S}500`,
      cargoTitle: `LARA 10 SCU · куплено по 1${S}000 · ждём 1${S}500`,
      target: 'Target',
      profit: `≈ +5${S}000`,
      profitLoss: false,
      // Ten minutes gone, twenty expected: the rate counts the twenty.
      rate: '15k/ч',
    });
    expect(stripFigures(model)).toBe(`≈ +5${S}000 · 15k/ч`);
    expect(stripTooltip(model)).toBe(
      `ПОЛЁТ 5:00 · всего 10:00 · → Target · ≈ +5${S}000 · 15k/ч\nLARA 10 SCU · куплено по 1${S}000 · ждём 1${S}500`,
    );
  });

  it('a run without a target has no figures', () => {
    const model = stripModel(oneLine, m, r, settings(null), ctx);
    expect(model).toMatchObject({
      cargoLine: `LARA 10 SCU по 1${S}000`,
      target: null,
      profit: null,
      rate: null,
      profitLoss: false,
    });
    expect(stripTooltip(model)).toBe(`ПОЛЁТ 5:00 · всего 10:00 · цель не выбрана\nLARA 10 SCU · куплено по 1${S}000`);
  });

  it('several lines: no SCU in the line, always in the title; a line without a price spoils the estimate', () => {
    const model = stripModel(twoLines, m, r, settings(2), ctx);
    expect(model).toMatchObject({
      phase: 'loading',
      next: 'depart',
      cargoLine: `LARA 10 по 1${S}000, Gold 2 по 50, #7 1 по 5`,
      cargoTitle: `LARA 10 SCU · куплено по 1${S}000 · ждём 1${S}500\nGold 2 SCU · куплено по 50\n#7 1 SCU · куплено по 5`,
      profit: null,
      rate: null,
    });
  });

  it('lines whose goods share a code are named by their commodities, in the line and in the title', () => {
    const shared = reference({
      terminals: [...r.terminals.values()],
      commodities: [
        commodity(20, 'Copper', 'COPP'),
        commodity(21, 'Copper (Ore)', 'COPP'),
        commodity(22, 'Tin', 'TIN'),
        commodity(23, '', 'COPP'),
      ],
    });
    expect(holdLineCodes(shared, [20, 21, 22])).toEqual(['Copper', 'Copper (Ore)', 'TIN']);
    // Without a name to fall back to, the code stays.
    expect(holdLineCodes(shared, [20, 23])).toEqual(['Copper', 'COPP']);
    expect(holdLineCodes(shared, [20, 22])).toEqual(['COPP', 'TIN']);
    const run = runWith({ id: 3, startedAt: NOW - 600 }, [
      [NOW - 600, 'buy', 1, 20, 8, 300],
      [NOW - 590, 'buy', 1, 21, 16, 100],
    ]);
    const model = stripModel(run, m, shared, settings(null), ctx);
    expect(model.kind === 'run' && [model.cargo, model.cargoTitle]).toEqual([
      'Copper 8 по 300, Copper (Ore) 16 по 100',
      'Copper 8 SCU · куплено по 300\nCopper (Ore) 16 SCU · куплено по 100',
    ]);
  });

  it('a run with nothing on board is valued by what it made', () => {
    const sold = runWith({ id: 3, startedAt: NOW - 3600 }, [
      [NOW - 3600, 'buy', 1, 5, 1, 1000],
      [NOW - 1800, 'sell', 3, 5, 1, 400],
    ]);
    const model = stripModel(sold, m, r, settings(3), ctx);
    expect(model).toMatchObject({ cargo: '', cargoTitle: '', profit: '≈ -600', profitLoss: true, rate: '-600/ч' });
    expect(stripTooltip(model)).toBe('ПОГРУЗКА 1:00:00 · всего 1:00:00 · → Bare · ≈ -600 · -600/ч');
  });
});
