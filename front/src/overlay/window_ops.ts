// Placing, showing and hiding the one overlay window. Module state: the last
// physical rectangle sent to the shell and the current placement; a failed
// call leaves both as they were, so the next attempt sends the command again.
import type { Logger } from '../log';
import { errorText } from '../util';
import { placeWindow } from '../shell/commands';
import {
  currentMonitor,
  hideWindow,
  primaryMonitor,
  setFocusable,
  setIgnoreCursorEvents,
  setSkipTaskbar,
  showWindow,
  type ShellMonitor,
} from '../shell/window';
import { onWindowBlur, onWindowFocus } from '../shell/events';
import {
  anchorRect,
  MINI_SIZE,
  sameRect,
  toPhysicalRect,
  usableArea,
  type MonitorInfo,
  type MonitorSource,
  type OverlayLayout,
  type OverlayPlacement,
  type PlacementCopy,
  type Rect,
  type Size,
} from './geometry';

let lastSent: Rect | null = null;
let placement: OverlayPlacement | null = null;

function rootStyle(): CSSStyleDeclaration | null {
  return typeof document === 'undefined' ? null : document.documentElement.style;
}

export function setOverlayOpacity(value: number): void {
  rootStyle()?.setProperty('--overlay-opacity', String(value));
}

export function setContentLimits(max: Size): void {
  const style = rootStyle();
  style?.setProperty('--hv-max-w', `${max.width}px`);
  style?.setProperty('--hv-max-h', `${max.height}px`);
}

function fromShell(m: ShellMonitor, source: MonitorSource): MonitorInfo {
  return {
    size: { width: m.size.width / m.scaleFactor, height: m.size.height / m.scaleFactor },
    origin: { x: m.position.x, y: m.position.y },
    source,
    name: m.name ?? null,
    scaleFactor: m.scaleFactor,
  };
}

/** Shell failures are not caught here: they reach the caller. */
export async function findMonitor(log: Logger): Promise<MonitorInfo> {
  const primary = await primaryMonitor();
  if (primary) return fromShell(primary, 'primary');
  log.warn('window', 'no primary monitor, trying the current one');
  const current = await currentMonitor();
  if (current) return fromShell(current, 'current');
  const width = screen.width;
  const height = screen.height;
  log.warn('window', 'no current monitor, falling back to the screen size', { width, height });
  return {
    size: { width, height },
    origin: { x: 0, y: 0 },
    source: 'screen',
    name: null,
    scaleFactor: devicePixelRatio,
  };
}

export async function placeOverlay(
  content: Size,
  layout: OverlayLayout,
  monitor: MonitorInfo,
  log: Logger,
): Promise<void> {
  if (!(content.width > 0) || !(content.height > 0)) return;
  const rect = anchorRect(monitor.size, layout.corner, content, layout.offset);
  const physical = toPhysicalRect(rect, monitor.origin, monitor.scaleFactor);
  if (lastSent && sameRect(lastSent, physical)) {
    placement = { rect, monitor };
    return;
  }
  await placeWindow(physical);
  lastSent = physical;
  placement = { rect, monitor };
  log.info('window', 'window placed', {
    corner: layout.corner,
    offset: layout.offset,
    content,
    rect,
    physical,
    scale: monitor.scaleFactor,
  });
}

/** The first show: never focusable, clickable, off the taskbar; shown only when the layout asks. */
export async function showOverlay(layout: OverlayLayout, log: Logger): Promise<Size> {
  log.info('window', 'show window', { layout });
  try {
    setOverlayOpacity(layout.opacity);
    await setFocusable(false);
    await setIgnoreCursorEvents(false);
    await setSkipTaskbar(true);
    const monitor = await findMonitor(log);
    const max = usableArea(monitor.size);
    setContentLimits(max);
    lastSent = null;
    await placeOverlay(MINI_SIZE, layout, monitor, log);
    if (layout.showMini) await showWindow();
    log.info(
      'window',
      layout.showMini ? 'window shown, clickable, not focusable' : 'mini bar is off, window stays hidden',
      {
        max,
        monitor: {
          source: monitor.source,
          name: monitor.name,
          size: monitor.size,
          origin: monitor.origin,
          scale: monitor.scaleFactor,
        },
      },
    );
    return max;
  } catch (err) {
    log.error('window', 'show window failed', { err: errorText(err) });
    throw err;
  }
}

/** The monitor is looked up on every fit: the store fits again when the content or the screen changes. */
export async function fitOverlay(content: Size, layout: OverlayLayout, log: Logger): Promise<void> {
  try {
    setOverlayOpacity(layout.opacity);
    const monitor = await findMonitor(log);
    setContentLimits(usableArea(monitor.size));
    await placeOverlay(content, layout, monitor, log);
  } catch (err) {
    log.error('window', 'cannot fit the window', { content, err: errorText(err) });
    throw err;
  }
}

export function currentPlacement(): PlacementCopy | null {
  if (!placement) return null;
  return {
    rect: { ...placement.rect },
    monitor: { width: placement.monitor.size.width, height: placement.monitor.size.height },
  };
}

/** Moves to a logical rectangle on the monitor of the current placement (while dragging). */
export async function moveOverlay(rect: Rect, log: Logger): Promise<void> {
  if (!placement) return;
  const { monitor } = placement;
  const physical = toPhysicalRect(rect, monitor.origin, monitor.scaleFactor);
  if (lastSent && sameRect(lastSent, physical)) return;
  try {
    await placeWindow(physical);
  } catch (err) {
    log.error('window', 'cannot move the window', { rect, err: errorText(err) });
    throw err;
  }
  lastSent = physical;
  placement = { rect: { ...rect }, monitor };
}

/** Showing re-asserts "not focusable": only the keyboard hand-over makes the window focusable. */
export async function setOverlayVisible(visible: boolean, log: Logger): Promise<void> {
  try {
    if (visible) {
      await setFocusable(false);
      await showWindow();
      log.info('window', 'window shown');
    } else {
      await hideWindow();
      log.info('window', 'window hidden');
    }
  } catch (err) {
    log.error('window', 'cannot change the visibility', { visible, err: errorText(err) });
    throw err;
  }
}

/** Answers the function that ends both subscriptions. */
export async function watchFocus(
  mode: () => string,
  log: Logger,
  lost: () => void,
  gained: () => void,
): Promise<() => Promise<void>> {
  const stopFocus = await onWindowFocus(() => {
    log.info('window', 'focus changed', { focused: true, mode: mode() });
    gained();
  });
  let stopBlur;
  try {
    stopBlur = await onWindowBlur(() => {
      log.info('window', 'focus changed', { focused: false, mode: mode() });
      lost();
    });
  } catch (err) {
    await stopFocus().catch(() => undefined);
    throw err;
  }
  return async () => {
    await Promise.allSettled([stopFocus(), stopBlur()]);
  };
}
