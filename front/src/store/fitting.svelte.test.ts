import { describe, expect, it } from 'vitest';
import { settle, shownFixture, type StoreFixture, fileFixture } from './testing/store_fixture';

const t = fileFixture();

async function shown(): Promise<StoreFixture> {
  t.fx = await shownFixture();
  return t.fx;
}

describe('corner and drag', () => {
  it('setCorner puts both offsets back to 16 and re-fits', async () => {
    await shown();
    await t.fx.store.updateSetting('windowDx', 200);
    t.fx.win.calls.length = 0;
    expect(await t.fx.store.setCorner('bottom-left')).toBeNull();
    expect(t.fx.store.settings).toMatchObject({ stripCorner: 'bottom-left', windowDx: 16, windowDy: 16 });
    expect(t.fx.win.calls).toEqual(['fit 400x300 bottom-left 16,16']);
  });

  it('a change of the screen fits the window again with the same content, and not once the watch has stopped', async () => {
    await shown();
    const stop = t.fx.store.watchWindow();
    await settle();
    t.fx.win.calls.length = 0;
    t.fx.win.monitorsChanged?.();
    await settle();
    expect(t.fx.win.calls).toEqual(['fit 400x300 top-right 16,16']);
    await stop();
    expect(t.fx.win.monitorsChanged).toBeNull();
  });

  it('a locked window does not drag; a drop on the exact middle saves top-left with the left edge', async () => {
    await shown();
    await t.fx.store.toggleWindowLock();
    expect(await t.fx.store.dragBegin()).toBeNull();
    await t.fx.store.toggleWindowLock();
    const placement = await t.fx.store.dragBegin();
    expect(placement?.monitor).toEqual({ width: 1920, height: 1080 });
    await t.fx.store.dragMove({ x: 760, y: 40, width: 400, height: 300 });
    await t.fx.store.dragEnd({ x: 760, y: 40.6, width: 400, height: 300 });
    expect(t.fx.store.settings).toMatchObject({ stripCorner: 'top-left', windowDx: 760, windowDy: 41 });
    expect(t.fx.win.calls.at(-1)).toBe('fit 400x300 top-left 760,41');
  });
});

describe('position and settings in flight', () => {
  it('a drag end and a slider moved meanwhile both survive', async () => {
    await shown();
    expect(await t.fx.store.dragBegin()).not.toBeNull();
    const drop = t.fx.store.dragEnd({ x: 100, y: 50, width: 400, height: 300 });
    const slide = t.fx.store.updateSetting('opacity', 0.7);
    await Promise.all([drop, slide]);
    expect(t.fx.store.settings).toMatchObject({ stripCorner: 'top-left', windowDx: 100, windowDy: 50, opacity: 0.7 });
  });
});
