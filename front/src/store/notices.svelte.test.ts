import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  BUY_AGRI,
  catalogueFixture,
  catalogueScript,
  settle,
  storeFixture,
  type StoreFixture,
} from './testing/store_fixture';

let fx: StoreFixture;

afterEach(() => {
  vi.useRealTimers();
  fx?.dispose();
});

async function withCatalogue(script = catalogueScript()): Promise<StoreFixture> {
  fx = await catalogueFixture(script);
  return fx;
}

const buyAgri = BUY_AGRI;

describe('notices and the confirmation', () => {
  it('a question left for 10 s is answered no; a new one answers the open one no first', async () => {
    vi.useFakeTimers();
    fx = await storeFixture();
    const yes = vi.fn();
    fx.store.ask({ text: 'Первый?', yes: 'Да' }, yes);
    fx.store.ask({ text: 'Второй?', yes: 'Да' }, yes);
    expect(fx.log.named('answer')[0].data).toEqual({ yes: false, why: 'replaced', text: 'Первый?' });
    vi.advanceTimersByTime(9_999);
    expect(fx.store.confirm?.text).toBe('Второй?');
    vi.advanceTimersByTime(1);
    expect(fx.store.confirm).toBeNull();
    expect(fx.log.named('answer')[1].data).toEqual({ yes: false, why: 'no answer', text: 'Второй?' });
    expect(yes).not.toHaveBeenCalled();
  });

  it('yes runs the action once and a failing action is logged', async () => {
    fx = await storeFixture();
    fx.store.ask({ text: 'Q', yes: 'Да' }, async () => {
      throw new Error('boom');
    });
    fx.store.answer(true);
    fx.store.answer(true);
    await settle();
    expect(fx.log.named('answer')).toHaveLength(1);
    expect(fx.log.named('the confirmed action failed')).toHaveLength(1);
  });

  it('a notice is dismissed after its time; a sticky one stays', async () => {
    vi.useFakeTimers();
    fx = await storeFixture();
    fx.store.notify('a', 'info', 100);
    vi.advanceTimersByTime(100);
    expect(fx.store.notice).toBeNull();
    fx.store.notify('b', 'error', null);
    vi.advanceTimersByTime(60_000);
    expect(fx.store.notice?.text).toBe('b');
  });

  it('quit without a run closes at once; with one it asks first', async () => {
    await withCatalogue();
    fx.store.askQuit();
    await settle();
    expect(fx.files.calls).toEqual(['close']);
    await fx.store.buy(buyAgri);
    fx.store.askQuit();
    expect(fx.store.confirm).not.toBeNull();
    expect(fx.files.calls).toEqual(['close']);
  });

  it('openLogs reveals the live log file', async () => {
    fx = await storeFixture();
    await fx.store.openLogs();
    expect(fx.files.calls).toEqual(['reveal /logs/holvane.log']);
  });
});
