// The window operations against a recorded shell: which calls go out, in
// which order, and what the module remembers between them.
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { recordingLogger } from '../log/testing/recording_logger';

const calls: [string, unknown?][] = [];
const shell = {
  primary: null as unknown,
  current: null as unknown,
  failPlace: false,
};

vi.mock('../shell/commands', () => ({
  placeWindow: async (rect: unknown) => {
    calls.push(['place', rect]);
    if (shell.failPlace) throw new Error('BadWindow');
  },
}));
vi.mock('../shell/window', () => ({
  setFocusable: async (v: boolean) => void calls.push(['focusable', v]),
  setIgnoreCursorEvents: async (v: boolean) => void calls.push(['ignoreCursor', v]),
  setSkipTaskbar: async (v: boolean) => void calls.push(['skipTaskbar', v]),
  showWindow: async () => void calls.push(['show']),
  hideWindow: async () => void calls.push(['hide']),
  primaryMonitor: async () => (calls.push(['primary']), shell.primary),
  currentMonitor: async () => (calls.push(['current']), shell.current),
}));

const styles = new Map<string, string>();
vi.stubGlobal('document', { documentElement: { style: { setProperty: (k: string, v: string) => styles.set(k, v) } } });
vi.stubGlobal('screen', { width: 1366, height: 768 });
vi.stubGlobal('devicePixelRatio', 1.5);

const ops = await import('./window_ops');

const FHD = { name: 'HDMI-1', scaleFactor: 1, position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } };
const layout = { corner: 'bottom-right' as const, offset: { dx: 16, dy: 16 }, showMini: true, opacity: 0.8 };

beforeEach(() => {
  calls.length = 0;
  shell.primary = FHD;
  shell.current = null;
  shell.failPlace = false;
});

describe('findMonitor', () => {
  test('the primary monitor in logical pixels', async () => {
    shell.primary = {
      name: 'DP-2',
      scaleFactor: 1.25,
      position: { x: -1920, y: 0 },
      size: { width: 2400, height: 1350 },
    };
    const m = await ops.findMonitor(recordingLogger());
    expect(m).toEqual({
      size: { width: 1920, height: 1080 },
      origin: { x: -1920, y: 0 },
      source: 'primary',
      name: 'DP-2',
      scaleFactor: 1.25,
    });
  });

  test('falls back to the current monitor, then to the screen, warning at each step', async () => {
    const log = recordingLogger();
    shell.primary = null;
    shell.current = FHD;
    expect((await ops.findMonitor(log)).source).toBe('current');
    shell.current = null;
    const m = await ops.findMonitor(log);
    expect(m).toEqual({
      size: { width: 1366, height: 768 },
      origin: { x: 0, y: 0 },
      source: 'screen',
      name: null,
      scaleFactor: 1.5,
    });
    expect(log.entries.map((e) => [e.level, e.message])).toEqual([
      ['warn', 'no primary monitor, trying the current one'],
      ['warn', 'no primary monitor, trying the current one'],
      ['warn', 'no current monitor, falling back to the screen size'],
    ]);
    expect(log.entries[2].data).toEqual({ width: 1366, height: 768 });
  });
});

describe('showing and fitting', () => {
  test('showOverlay: the flags in order, the style variables, the mini size in the corner, then show', async () => {
    const log = recordingLogger();
    const max = await ops.showOverlay(layout, log);
    expect(max).toEqual({ width: 1888, height: 1048 });
    expect(calls).toEqual([
      ['focusable', false],
      ['ignoreCursor', false],
      ['skipTaskbar', true],
      ['primary'],
      ['place', { x: 1664, y: 1038, width: 240, height: 26 }],
      ['show'],
    ]);
    expect(styles.get('--overlay-opacity')).toBe('0.8');
    expect(styles.get('--hv-max-w')).toBe('1888px');
    expect(styles.get('--hv-max-h')).toBe('1048px');
    expect(log.named('window shown, clickable, not focusable')).toHaveLength(1);
    expect(ops.currentPlacement()).toEqual({
      rect: { x: 1664, y: 1038, width: 240, height: 26 },
      monitor: { width: 1920, height: 1080 },
    });
  });

  test('a second show always sends the command again, and stays hidden when the mini bar is off', async () => {
    const log = recordingLogger();
    await ops.showOverlay(layout, log);
    calls.length = 0;
    await ops.showOverlay({ ...layout, showMini: false }, log);
    expect(calls.map((c) => c[0])).toEqual(['focusable', 'ignoreCursor', 'skipTaskbar', 'primary', 'place']);
    expect(log.named('mini bar is off, window stays hidden')).toHaveLength(1);
  });

  test('fits with an unchanged rectangle send one command; an empty content sends none', async () => {
    const log = recordingLogger();
    await ops.showOverlay(layout, log);
    calls.length = 0;
    const content = { width: 400, height: 300 };
    await ops.fitOverlay(content, layout, log);
    await ops.fitOverlay(content, layout, log);
    await ops.fitOverlay({ width: 0, height: 300 }, layout, log);
    expect(calls.filter((c) => c[0] === 'place')).toEqual([['place', { x: 1504, y: 764, width: 400, height: 300 }]]);
    expect(log.named('window placed').at(-1)?.data).toMatchObject({
      corner: 'bottom-right',
      physical: { x: 1504, y: 764 },
      scale: 1,
    });
  });

  test('a failed placement is logged, passed on, and leaves the state so the next fit tries again', async () => {
    const log = recordingLogger();
    await ops.showOverlay(layout, log);
    const before = ops.currentPlacement();
    shell.failPlace = true;
    await expect(ops.fitOverlay({ width: 400, height: 300 }, layout, log)).rejects.toThrow('BadWindow');
    expect(log.named('cannot fit the window')[0]).toMatchObject({ level: 'error', data: { err: 'BadWindow' } });
    expect(ops.currentPlacement()).toEqual(before);
    shell.failPlace = false;
    calls.length = 0;
    await ops.fitOverlay({ width: 400, height: 300 }, layout, log);
    expect(calls.filter((c) => c[0] === 'place')).toHaveLength(1);
  });

  test('a failed show is logged and passed on', async () => {
    const log = recordingLogger();
    shell.failPlace = true;
    await expect(ops.showOverlay(layout, log)).rejects.toThrow('BadWindow');
    expect(log.named('show window failed')).toHaveLength(1);
  });
});

describe('moving and visibility', () => {
  test('moveOverlay sends only changed rectangles and keeps a copy', async () => {
    await ops.showOverlay(layout, recordingLogger());
    const log = recordingLogger();
    calls.length = 0;
    const rect = { x: 10, y: 20, width: 240, height: 26 };
    await ops.moveOverlay(rect, log);
    await ops.moveOverlay({ ...rect }, log);
    rect.x = 999; // the caller's object is not the placement
    expect(calls).toEqual([['place', { x: 10, y: 20, width: 240, height: 26 }]]);
    expect(ops.currentPlacement()?.rect).toEqual({ x: 10, y: 20, width: 240, height: 26 });
    expect(log.entries).toHaveLength(0);
    shell.failPlace = true;
    await expect(ops.moveOverlay({ x: 1, y: 1, width: 240, height: 26 }, log)).rejects.toThrow();
    expect(log.named('cannot move the window')).toHaveLength(1);
    expect(ops.currentPlacement()?.rect.x).toBe(10);
  });

  test('showing re-asserts not focusable; hiding only hides', async () => {
    const log = recordingLogger();
    await ops.setOverlayVisible(true, log);
    await ops.setOverlayVisible(false, log);
    expect(calls).toEqual([['focusable', false], ['show'], ['hide']]);
    expect(log.entries.map((e) => e.message)).toEqual(['window shown', 'window hidden']);
  });
});
