import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle, shownFixture, type StoreFixture } from './testing/store_fixture';

let fx: StoreFixture;

afterEach(() => {
  vi.useRealTimers();
  fx?.dispose();
});

async function shown(): Promise<StoreFixture> {
  fx = await shownFixture();
  return fx;
}

describe('corner and drag', () => {
  it('setCorner puts both offsets back to 16 and re-fits', async () => {
    await shown();
    await fx.store.updateSetting('windowDx', 200);
    fx.win.calls.length = 0;
    expect(await fx.store.setCorner('bottom-left')).toBeNull();
    expect(fx.store.settings).toMatchObject({ stripCorner: 'bottom-left', windowDx: 16, windowDy: 16 });
    expect(fx.win.calls).toEqual(['fit 400x300 bottom-left 16,16']);
  });

  it('a change of the screen fits the window again with the same content, and not once the watch has stopped', async () => {
    await shown();
    const stop = fx.store.watchWindow();
    await settle();
    fx.win.calls.length = 0;
    fx.win.monitorsChanged?.();
    await settle();
    expect(fx.win.calls).toEqual(['fit 400x300 top-right 16,16']);
    await stop();
    expect(fx.win.monitorsChanged).toBeNull();
  });

  it('a locked window does not drag; a drop on the exact middle saves top-left with the left edge', async () => {
    await shown();
    await fx.store.toggleWindowLock();
    expect(await fx.store.dragBegin()).toBeNull();
    await fx.store.toggleWindowLock();
    const placement = await fx.store.dragBegin();
    expect(placement?.monitor).toEqual({ width: 1920, height: 1080 });
    await fx.store.dragMove({ x: 760, y: 40, width: 400, height: 300 });
    await fx.store.dragEnd({ x: 760, y: 40.6, width: 400, height: 300 });
    expect(fx.store.settings).toMatchObject({ stripCorner: 'top-left', windowDx: 760, windowDy: 41 });
    expect(fx.win.calls.at(-1)).toBe('fit 400x300 top-left 760,41');
  });
});

describe('position and settings in flight', () => {
  it('a drag end and a slider moved meanwhile both survive', async () => {
    await shown();
    expect(await fx.store.dragBegin()).not.toBeNull();
    const drop = fx.store.dragEnd({ x: 100, y: 50, width: 400, height: 300 });
    const slide = fx.store.updateSetting('opacity', 0.7);
    await Promise.all([drop, slide]);
    expect(fx.store.settings).toMatchObject({ stripCorner: 'top-left', windowDx: 100, windowDy: 50, opacity: 0.7 });
  });
});
