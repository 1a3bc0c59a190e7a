// The window fitted to its content: the measured size of the page, the scale
// (set, or chosen for the monitor), the corner and offsets it is anchored by,
// dragging it elsewhere, and the one word on a larger window the first time the
// automatic scale grows it.
import {
  effectiveUiScale,
  scaleNoticeAction,
  scaleNoticeText,
  type ScaleMonitor,
  type SettingKey,
  type StripCorner,
} from '../data';
import { cornerFromRect, type OverlayLayout, type PlacementCopy, type Rect, type Size } from '../overlay';
import { serialQueue } from '../util';
import type { AppStore } from './app_store.svelte';
import type { WindowPlatform } from './platform';

const DEFAULT_CORNER_OFFSET = 16;
const POSITION_FAILED = 'Не удалось сохранить положение окна. Подробности в логе.';
/** The settings that move, fade or scale the window: it is anchored again after each. */
const LAYOUT_KEYS: readonly SettingKey[] = ['stripCorner', 'windowDx', 'windowDy', 'opacity', 'uiScale'];

type FittingStore = Pick<
  AppStore,
  'log' | 'settings' | 'phase' | 'mode' | 'notice' | 'overlay' | 'prefs' | 'notify' | 'updateSetting'
>;

export class Fitting {
  scaleMonitor = $state.raw<ScaleMonitor | null>(null);
  readonly uiScalePct: number = $derived.by(() => effectiveUiScale(this.store.settings.uiScale, this.scaleMonitor));
  readonly layout: OverlayLayout = $derived.by(() => {
    const s = this.store.settings;
    return {
      corner: s.stripCorner,
      offset: { dx: s.windowDx, dy: s.windowDy },
      showMini: s.showStrip,
      opacity: s.opacity,
    };
  });
  readonly windowLocked: boolean = $derived.by(() => this.store.settings.windowLocked);

  private readonly queue = serialQueue();
  private contentSize: Size | null = null;
  private measuredScale = 100;
  private dragging = false;
  private rootMeasurer: (() => Size | null | undefined) | null = null;

  constructor(
    private readonly store: FittingStore,
    private readonly win: WindowPlatform,
  ) {
    store.prefs.react(LAYOUT_KEYS, async (changed) => {
      await this.refit();
      if ('uiScale' in changed) await this.scaleNotice();
    });
  }

  setRootMeasurer(measure: (() => Size | null | undefined) | null): void {
    this.rootMeasurer = measure;
  }

  fit(size: Size): Promise<void> {
    this.contentSize = size;
    this.measuredScale = this.uiScalePct;
    return this.refit();
  }

  private async measureContent(): Promise<boolean> {
    await this.win.viewUpdated();
    const size = this.rootMeasurer?.();
    if (!size || !(size.width > 0) || !(size.height > 0)) return false;
    this.contentSize = size;
    this.measuredScale = this.uiScalePct;
    return true;
  }

  async measureAndFit(): Promise<void> {
    if (await this.measureContent()) await this.refit();
  }

  private trackMonitor(): void {
    const monitor = this.win.currentPlacement()?.monitor;
    if (!monitor) return;
    const known = this.scaleMonitor;
    if (known && known.width === monitor.width && known.height === monitor.height) return;
    this.scaleMonitor = { width: monitor.width, height: monitor.height };
  }

  knowMonitor(size: ScaleMonitor): void {
    this.scaleMonitor = size;
  }

  refit(): Promise<void> {
    return this.queue(async () => {
      if (!this.store.overlay.shown || !this.contentSize || this.dragging) return;
      const log = this.store.log;
      try {
        this.trackMonitor();
        if (this.uiScalePct !== this.measuredScale && !(await this.measureContent())) return;
        await this.win.fitOverlay(this.contentSize, this.layout, log);
        this.trackMonitor();
        // A move onto another monitor can change the automatic scale, and with it the content.
        if (this.uiScalePct !== this.measuredScale && (await this.measureContent())) {
          await this.win.fitOverlay(this.contentSize, this.layout, log);
        }
      } catch {
        // The window operations have logged it; the window stays where it was.
      }
    });
  }

  /** Saves where the window is anchored; the window is fitted again when that changed it. */
  private savePosition(corner: StripCorner, dx: number, dy: number): Promise<string | null> {
    const store = this.store;
    return store.prefs.write(
      { stripCorner: corner, windowDx: dx, windowDy: dy },
      {
        failed: (err) => {
          store.log.error('ui', 'cannot save the position of the window', {
            stripCorner: corner,
            windowDx: dx,
            windowDy: dy,
            err,
          });
          store.notify(POSITION_FAILED, 'error');
          return POSITION_FAILED;
        },
      },
    );
  }

  async setCorner(corner: StripCorner): Promise<string | null> {
    this.store.log.info('ui', 'set corner', { corner });
    const s = this.store.settings;
    const same =
      s.stripCorner === corner && s.windowDx === DEFAULT_CORNER_OFFSET && s.windowDy === DEFAULT_CORNER_OFFSET;
    const result = await this.savePosition(corner, DEFAULT_CORNER_OFFSET, DEFAULT_CORNER_OFFSET);
    // A new position is fitted by the reaction to it; the same one is fitted again as asked.
    if (result === null && same) await this.refit();
    return result;
  }

  toggleWindowLock(): Promise<string | null> {
    const locked = !this.store.settings.windowLocked;
    this.store.log.info('ui', 'toggle window lock', { locked });
    return this.store.updateSetting('windowLocked', locked);
  }

  async dragBegin(): Promise<PlacementCopy | null> {
    if (this.store.settings.windowLocked || !this.store.overlay.shown || this.dragging) return null;
    this.dragging = true;
    // No fit queued before the press may move the window under the pointer.
    await this.queue(async () => undefined);
    const placement = this.win.currentPlacement();
    if (!placement) this.dragging = false;
    return placement;
  }

  async dragMove(rect: Rect): Promise<void> {
    try {
      await this.win.moveOverlay(rect, this.store.log);
    } catch {
      // Logged by the move; the next position is tried.
    }
  }

  async dragEnd(rect: Rect | null): Promise<void> {
    const placement = this.win.currentPlacement();
    if (rect && placement) {
      const position = cornerFromRect(placement.monitor, rect);
      this.store.log.info('ui', 'window moved', position);
      await this.savePosition(position.corner, position.dx, position.dy);
    }
    this.dragging = false;
    await this.refit();
  }

  async scaleNotice(): Promise<void> {
    const store = this.store;
    if (store.phase !== 'ready') return;
    try {
      const pct = this.uiScalePct;
      const action = scaleNoticeAction(store.settings, pct);
      if (action === 'none') return;
      if (action === 'show') {
        if (store.mode !== 'expanded' || store.notice !== null) return;
        store.log.info('ui', 'scale notice shown', { pct });
        store.notify(scaleNoticeText(pct), 'info', null);
      }
      await store.prefs.write(
        { scaleNoticeShown: true },
        {
          failed: (err) => {
            store.log.warn('ui', 'cannot say or remember the word on the larger window', { err });
            return '';
          },
        },
      );
    } catch (err) {
      store.log.warn('ui', 'cannot say or remember the word on the larger window', { err });
    }
  }
}
