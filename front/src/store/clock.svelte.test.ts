import { flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import { BUY_AGRI, storeFixture, fileFixture } from './testing/store_fixture';

const t = fileFixture();

describe('the clocks', () => {
  const fixtureSecond = 1_800_000_000;
  it('now follows every second and the rows every 15 s', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000_000_000);
    t.fx = await storeFixture();
    t.fx.store.init(t.fx.log);
    vi.advanceTimersByTime(1_000);
    expect(t.fx.store.now).toBe(1_000_000_001);
    const rows = t.fx.store.rowsNow;
    vi.advanceTimersByTime(13_000);
    expect(t.fx.store.rowsNow).toBe(rows);
    vi.advanceTimersByTime(1_000);
    expect(t.fx.store.rowsNow).toBe(1_000_000_015);
  });

  it('drives its readers only while something shows a running time; idle, only the session figure lapsing wakes it', async () => {
    vi.useFakeTimers();
    // The fixture's records are stamped at its own clock's second.
    vi.setSystemTime(fixtureSecond * 1000);
    t.fx = await t.withCatalogue();
    t.fx.store.init(t.fx.log);
    t.fx.store.phase = 'ready';
    let runs = 0;
    const stop = $effect.root(() => {
      $effect(() => {
        void t.fx.store.now;
        void t.fx.store.strip;
        runs += 1;
      });
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(runs).toBe(1);
    const ticksOver = async (ms: number): Promise<number> => {
      flushSync();
      const before = runs;
      await vi.advanceTimersByTimeAsync(ms);
      flushSync();
      return runs - before;
    };
    try {
      expect(await ticksOver(10_000)).toBe(0);
      expect(t.fx.store.now).toBe(fixtureSecond + 10);
      await t.fx.store.buy(BUY_AGRI);
      expect(await ticksOver(3_000)).toBe(3);
      expect(t.fx.store.strip).toMatchObject({ kind: 'run' });
      expect(await t.fx.store.sell({ terminalId: 2, commodityId: 10, scu: 20, price: 160, knownScu: null })).toBeNull();
      expect(t.fx.store.flash).not.toBeNull();
      await vi.advanceTimersByTimeAsync(60_000);
      expect(t.fx.store.flash).toBeNull();
      const idle = t.fx.store.strip;
      expect(idle).toMatchObject({ kind: 'idle', session: { tone: 'gain' } });
      // The session's last record was the sale; it stops counting 2 h after it.
      expect(t.fx.clock.now).toBe(fixtureSecond);
      expect(await ticksOver(7_200_000 - (Date.now() - fixtureSecond * 1000) - 1_000)).toBe(0);
      expect(await ticksOver(2_000)).toBe(1);
      expect(t.fx.store.strip).toMatchObject({ kind: 'idle', session: null });
      expect(await ticksOver(60_000)).toBe(0);
    } finally {
      stop();
    }
  });

  it('a tick that changes nothing in the strip keeps the shown model, and a real change gives a new one', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000_000_000);
    t.fx = await t.withCatalogue();
    t.fx.store.init(t.fx.log);
    t.fx.store.phase = 'ready';
    const shown = t.fx.store.strip;
    expect(shown.kind).toBe('idle');
    vi.advanceTimersByTime(3_000);
    expect(t.fx.store.now).toBe(1_000_000_003);
    expect(t.fx.store.strip).toBe(shown);
    expect(await t.fx.store.updateSetting('currentTerminalId', 1)).toBeNull();
    expect(t.fx.store.strip).not.toBe(shown);
    expect(t.fx.store.strip).toMatchObject({ kind: 'idle' });
    expect(JSON.stringify(t.fx.store.strip)).not.toBe(JSON.stringify(shown));
  });
});
