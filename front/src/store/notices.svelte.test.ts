import { describe, expect, it, vi } from 'vitest';
import { BUY_AGRI, settle, storeFixture, fileFixture } from './testing/store_fixture';

const t = fileFixture();

describe('notices and the confirmation', () => {
  it('a question left for 10 s is answered no; a new one answers the open one no first', async () => {
    vi.useFakeTimers();
    t.fx = await storeFixture();
    const yes = vi.fn();
    t.fx.store.ask({ text: 'Первый?', yes: 'Да' }, yes);
    t.fx.store.ask({ text: 'Второй?', yes: 'Да' }, yes);
    expect(t.fx.log.named('answer')[0].data).toEqual({ yes: false, why: 'replaced', text: 'Первый?' });
    vi.advanceTimersByTime(9_999);
    expect(t.fx.store.confirm?.text).toBe('Второй?');
    vi.advanceTimersByTime(1);
    expect(t.fx.store.confirm).toBeNull();
    expect(t.fx.log.named('answer')[1].data).toEqual({ yes: false, why: 'no answer', text: 'Второй?' });
    expect(yes).not.toHaveBeenCalled();
  });

  it('yes runs the action once and a failing action is logged', async () => {
    t.fx = await storeFixture();
    t.fx.store.ask({ text: 'Q', yes: 'Да' }, async () => {
      throw new Error('boom');
    });
    t.fx.store.answer(true);
    t.fx.store.answer(true);
    await settle();
    expect(t.fx.log.named('answer')).toHaveLength(1);
    expect(t.fx.log.named('the confirmed action failed')).toHaveLength(1);
  });

  it('a notice is dismissed after its time; a sticky one stays', async () => {
    vi.useFakeTimers();
    t.fx = await storeFixture();
    t.fx.store.notify('a', 'info', 100);
    vi.advanceTimersByTime(100);
    expect(t.fx.store.notice).toBeNull();
    t.fx.store.notify('b', 'error', null);
    vi.advanceTimersByTime(60_000);
    expect(t.fx.store.notice?.text).toBe('b');
  });

  it('quit without a run closes at once; with one it asks first', async () => {
    await t.withCatalogue();
    t.fx.store.askQuit();
    await settle();
    expect(t.fx.files.calls).toEqual(['close']);
    await t.fx.store.buy(BUY_AGRI);
    t.fx.store.askQuit();
    expect(t.fx.store.confirm).not.toBeNull();
    expect(t.fx.files.calls).toEqual(['close']);
  });

  it('openLogs reveals the live log file', async () => {
    t.fx = await storeFixture();
    await t.fx.store.openLogs();
    expect(t.fx.files.calls).toEqual(['reveal /logs/holvane.log']);
  });
});
