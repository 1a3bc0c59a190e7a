import { flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import { BUY_AGRI, settle, fileFixture } from './testing/store_fixture';

const t = fileFixture();

describe('a clock that jumps', () => {
  it('back during a flight: every event keeps the journal in order, a second arrive is refused', async () => {
    await t.withCatalogue();
    const start = t.fx.clock.now;
    expect(await t.fx.store.buy(BUY_AGRI)).toBeNull();
    t.fx.clock.now += 60;
    expect(await t.fx.store.mark('depart')).toBeNull();
    t.fx.clock.now -= 2 * 3600;
    expect(await t.fx.store.mark('arrive')).toBeNull();
    expect(await t.fx.store.mark('arrive')).toBe('Прилёт уже отмечен');
    expect(await t.fx.store.sell({ ...BUY_AGRI, terminalId: 2, price: 150 })).toBeNull();

    const written = await t.events();
    expect(written.map((e) => e.type)).toEqual(['buy', 'depart', 'arrive', 'sell']);
    expect(written.map((e) => e.ts)).toEqual([start, start + 60, start + 60, start + 60]);
    const run = t.fx.trade.db.raw.prepare('SELECT started_at, ended_at, status FROM run').get();
    expect(run).toEqual({ started_at: start, ended_at: start + 60, status: 'done' });
    expect(t.fx.log.named("the clock is behind the run's last event: the new event takes that time")).toHaveLength(2);
  });

  it('ahead for a note: the note written later, with the clock set right, is the newest', async () => {
    await t.withCatalogue();
    const note = { terminalId: 1, commodityId: 10, side: 'buy' as const, scu: null };
    const right = t.fx.clock.now;
    t.fx.clock.now = right + 86_400;
    expect(await t.fx.store.recordPrice({ ...note, price: 90 })).toBeNull();
    t.fx.clock.now = right + 60;
    expect(await t.fx.store.recordPrice({ ...note, price: 120 })).toBeNull();
    expect(t.fx.store.market.own.get('1:10:buy')).toMatchObject({ price: 120, ts: right + 60 });
    expect(t.fx.log.named('notes dated ahead of the clock are taken as written now')).toHaveLength(1);
  });
});

describe('trades', () => {
  it('two quick depart presses write one depart', async () => {
    await t.withCatalogue();
    expect(await t.fx.store.buy(BUY_AGRI)).toBeNull();
    const [a, b] = await Promise.all([t.fx.store.mark('depart'), t.fx.store.mark('depart')]);
    expect(a).toBeNull();
    expect(b).toBe('Взлёт уже отмечен');
    expect(await t.events('depart')).toHaveLength(1);
    expect(t.fx.store.flash).toBe('Взлёт уже отмечен');
  });

  it('a mark shows on the strip before the journal has written it, at the second it is written', async () => {
    await t.withCatalogue();
    t.fx.store.phase = 'ready';
    expect(await t.fx.store.buy(BUY_AGRI)).toBeNull();
    t.fx.clock.now += 45;
    const db = t.fx.trade.db;
    const execute = db.execute.bind(db);
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    let reached = false;
    db.execute = async (sql, params) => {
      if (sql.startsWith('INSERT INTO run_event')) {
        reached = true;
        await held;
      }
      return execute(sql, params);
    };
    const marked = t.fx.store.mark('depart');
    await vi.waitFor(() => expect(reached).toBe(true));
    flushSync();
    expect(t.fx.store.strip).toMatchObject({ phase: 'flight', phaseLabel: 'ПОЛЁТ' });
    expect(await t.events('depart')).toHaveLength(0);
    t.fx.clock.now += 1;
    release();
    expect(await marked).toBeNull();
    flushSync();
    expect(t.fx.store.strip).toMatchObject({ phase: 'flight', phaseLabel: 'ПОЛЁТ' });
    const [written] = await t.events('depart');
    expect(t.fx.store.activeRun?.events.at(-1)).toMatchObject({ id: written.id, type: 'depart', ts: written.ts });
    expect(written.ts).toBe(t.fx.clock.now - 1);
  });

  it.each([
    ['the run is read back', false],
    ['the run cannot be read back either', true],
  ])('a mark the journal fails to write is taken back from the strip: %s', async (_what, readFails) => {
    await t.withCatalogue();
    t.fx.store.phase = 'ready';
    expect(await t.fx.store.buy(BUY_AGRI)).toBeNull();
    const db = t.fx.trade.db;
    const execute = db.execute.bind(db);
    const select = db.select.bind(db);
    let failed = false;
    db.execute = async (sql, params) => {
      if (sql.startsWith('INSERT INTO run_event')) {
        failed = true;
        throw new Error('disk I/O error');
      }
      return execute(sql, params);
    };
    db.select = async <T>(sql: string, params?: Parameters<typeof select>[1]) => {
      if (readFails && failed) throw new Error('disk I/O error');
      return select<T>(sql, params);
    };
    const message = await t.fx.store.mark('depart');
    expect(message).toEqual(expect.any(String));
    flushSync();
    expect(t.fx.store.strip).toMatchObject({ phase: 'loading', phaseLabel: 'ПОГРУЗКА' });
    expect(t.fx.store.activeRun?.events.map((e) => e.type)).toEqual(['buy']);
    expect(await t.events('depart')).toHaveLength(0);
  });

  it('a mark without a run is refused with a flash and writes nothing', async () => {
    await t.withCatalogue();
    expect(await t.fx.store.mark('arrive')).toBe('Нет активного рейса');
    expect(await t.events()).toHaveLength(0);
    expect(t.fx.log.named('mark refused')[0].data).toEqual({ type: 'arrive', refusal: 'Нет активного рейса' });
  });

  it('a sale that empties the hold announces the run, clears the target and re-reads the run', async () => {
    await t.withCatalogue();
    await t.fx.store.updateSetting('targetTerminalId', 2);
    await t.fx.store.buy(BUY_AGRI);
    expect(t.fx.store.activeRun).not.toBeNull();
    expect(await t.fx.store.sell({ terminalId: 2, commodityId: 10, scu: 20, price: 160, knownScu: null })).toBeNull();
    expect(t.fx.store.activeRun).toBeNull();
    expect(t.fx.store.settings.targetTerminalId).toBeNull();
    expect(t.fx.store.flash).toMatch(/^Рейс закрыт: \+1/);
    expect(t.fx.log.named('run closed')).toHaveLength(1);
    expect(t.fx.store.settings.currentTerminalId).toBe(2);
  });

  it('a sale without purchase announces the income and keeps the target', async () => {
    await t.withCatalogue();
    await t.fx.store.updateSetting('targetTerminalId', 3);
    const sale = { terminalId: 2, commodityId: 10, scu: 5, price: 160, knownScu: null };
    expect(await t.fx.store.sell(sale, true)).toBeNull();
    expect(t.fx.store.flash).toMatch(/^Доход записан/);
    expect(t.fx.store.settings.targetTerminalId).toBe(3);
  });

  it('a refused trade shows its own message and does not reload the market', async () => {
    await t.withCatalogue();
    const reloads = t.fx.log.named('statistics loaded').length;
    let marketReloads = 0;
    const real = t.fx.store.reloadMarket.bind(t.fx.store);
    t.fx.store.reloadMarket = async () => {
      marketReloads += 1;
      await real();
    };
    const message = await t.fx.store.sell({ terminalId: 2, commodityId: 10, scu: 5, price: 160, knownScu: null });
    expect(message).toEqual(expect.any(String));
    expect(t.fx.log.named('trade refused')[0].data).toMatchObject({ what: 'sell', code: 'no_active_run' });
    expect(t.fx.log.named('statistics loaded').length).toBe(reloads);
    expect(marketReloads).toBe(0);
  });

  it('after an arrive without a target the program asks where until a pick, which follows the jump', async () => {
    await t.withCatalogue();
    await t.fx.store.buy(BUY_AGRI);
    await t.fx.store.mark('depart');
    await t.fx.store.mark('arrive');
    flushSync();
    expect(t.fx.store.askingWhere).toBe(true);
    await t.fx.store.pickTerminal(2);
    flushSync();
    expect(t.fx.store.askingWhere).toBe(false);
    expect(t.fx.store.viewTerminalId).toBe(2);
    expect(t.fx.store.terminalSide).toBe('sell');
    expect(t.fx.store.settings.currentTerminalId).toBe(2);
    await t.fx.store.mark('depart');
    await t.fx.store.mark('arrive');
    expect(t.fx.store.askingWhere).toBe(true);
    await t.fx.store.buy({ ...BUY_AGRI, terminalId: 2, scu: 1 });
    expect(t.fx.store.askingWhere).toBe(false);
  });

  it('an arrive with a target shows the target on the sell side and makes it the location', async () => {
    await t.withCatalogue();
    await t.fx.store.buy(BUY_AGRI);
    await t.fx.store.setTarget(2);
    await t.fx.store.mark('depart');
    await t.fx.store.mark('arrive');
    expect(t.fx.store.askingWhere).toBe(false);
    expect(t.fx.store.viewTerminalId).toBe(2);
    expect(t.fx.store.terminalSide).toBe('sell');
    expect(t.fx.store.settings.currentTerminalId).toBe(2);
  });

  it('the statistics follow a replaced active run through the effect', async () => {
    await t.withCatalogue();
    await t.fx.store.buy(BUY_AGRI);
    await settle();
    expect(t.fx.log.named('statistics loaded').map((e) => (e.data as { reason: string }).reason)).toContain(
      'active run changed',
    );
  });
});
