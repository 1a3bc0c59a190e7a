// The one application store of the page. This file is its window half: mini
// bar or panel, showing and fitting the window, the idle collapse, corner and
// drag, the keyboard holder, focus and tray, open sections, the settings view
// and the trigger keys. The data half is the class it extends.
import {
  effectiveUiScale,
  formatOpenSections,
  parseOpenSections,
  saveSetting,
  scaleNoticeAction,
  scaleNoticeText,
  toggleOpenSection,
  validateSetting,
  type ScaleMonitor,
  type StripCorner,
} from '../data';
import {
  clearEmptyKeyErrors,
  cornerFromRect,
  createKeyboardHolder,
  FIELD_REASON,
  nextBoundFlag,
  shownTriggerError,
  TRIGGER_NAMES,
  triggersNeedShell,
  type KeyboardHolder,
  type OverlayLayout,
  type PlacementCopy,
  type Rect,
  type Size,
  type TriggerErrors,
  type TriggerHandlers,
  type TriggerKeys,
} from '../overlay';
import { serialQueue } from '../util';
import { shouldIdleCollapse } from './idle';
import { shellFiles, shellWindow, type FilePlatform, type WindowPlatform } from './platform';
import { nowSeconds, StoreData, type StoreMode } from './store_data.svelte';

export type StoreView = 'main' | 'settings';

export interface StorePlatform {
  files: FilePlatform;
  window: WindowPlatform;
}

export const KEYBOARD_SETTLE_MS = 500;
export const FOCUS_RECHECK_MS = 550;
const DEFAULT_CORNER_OFFSET = 16;
const POSITION_FAILED = 'Не удалось сохранить положение окна. Подробности в логе.';
const EMPTY_KEYS: TriggerKeys = { panel: '', depart: '', arrive: '' };
const NO_HANDLERS: TriggerHandlers = { panel: () => undefined, depart: () => undefined, arrive: () => undefined };

const blank = (text: string) => text.trim() === '';

export class AppStore extends StoreData {
  // Reactive cells.
  mode = $state<StoreMode>('mini');
  view = $state<StoreView>('main');
  scaleMonitor = $state.raw<ScaleMonitor | null>(null);
  keyboardHeld = $state(false);
  keyboardGoneSign = $state(false);
  triggerErrors = $state.raw<TriggerErrors>({ panel: null, depart: null, arrive: null });

  // Derived values.
  readonly uiScalePct: number = $derived(effectiveUiScale(this.settings.uiScale, this.scaleMonitor));
  readonly layout: OverlayLayout = $derived({
    corner: this.settings.stripCorner,
    offset: { dx: this.settings.windowDx, dy: this.settings.windowDy },
    showMini: this.settings.showStrip,
    opacity: this.settings.opacity,
  });
  readonly windowLocked: boolean = $derived(this.settings.windowLocked);
  private readonly openSectionSet: Set<string> = $derived(parseOpenSections(this.settings.openSections));
  /** When the holder last stopped holding the keyboard, in monotonic milliseconds. */
  keysSignGoneAt = -Infinity;
  readonly keyboard: KeyboardHolder;

  // Private fields.
  private readonly windowQueue = serialQueue();
  private readonly fitQueue = serialQueue();
  private readonly sectionQueue = serialQueue();
  private readonly triggerQueue = serialQueue();
  private showRequested = false;
  private showFailed = false;
  private windowShown = false;
  private windowVisible = false;
  private contentSize: Size | null = null;
  private measuredScale = 100;
  private dragging = false;
  private lastActivityAt = nowSeconds();
  private pointerInside = false;
  private pointerChecking = false;
  private rootMeasurer: (() => Size | null | undefined) | null = null;
  private focusRecheckTimer: ReturnType<typeof setTimeout> | null = null;
  // Read only by the idle check, which polls it every second.
  // eslint-disable-next-line svelte/prefer-svelte-reactivity
  private readonly busyReasons = new Set<string>();
  private triggersSuspended = false;
  private triggersBound = false;
  private readonly win: WindowPlatform;

  constructor(platform: Partial<StorePlatform> = {}) {
    super(platform.files ?? shellFiles());
    const win = platform.window ?? shellWindow();
    this.win = win;
    const k = win.keyboard;
    this.keyboard = createKeyboardHolder(
      {
        arm: () => k.arm(this.log),
        disarm: () => k.disarm(this.log),
        take: () => {
          k.resetTracking();
          return k.take(this.log);
        },
        give: (restore) => k.give(this.log, restore),
        remember: () => k.remember(this.log),
        isForeground: () => k.isForeground(this.log),
      },
      (held) => {
        this.keyboardHeld = held;
        if (!held) {
          this.keysSignGoneAt = win.monotonicNow();
          this.markActivity();
        }
      },
      { settleMs: KEYBOARD_SETTLE_MS },
    );
  }

  // Activity and visibility.

  private markActivity(): void {
    this.lastActivityAt = nowSeconds();
  }

  private wantsVisible(): boolean {
    return this.mode === 'expanded' || this.settings.showStrip;
  }

  /** The first show of the window; later calls do nothing until a show has failed. */
  ensureShown(): Promise<void> {
    if (this.showRequested) return Promise.resolve();
    this.showRequested = true;
    this.showFailed = false;
    return this.windowQueue(async () => {
      const visible = this.wantsVisible();
      try {
        await this.win.showOverlay({ ...this.layout, showMini: visible }, this.log);
      } catch {
        // Logged where it happened; the next mode change tries again.
        this.showRequested = false;
        this.showFailed = true;
        return;
      }
      this.windowVisible = visible;
      this.windowShown = true;
      void this.refit();
    });
  }

  private async applyVisibility(): Promise<void> {
    const visible = this.wantsVisible();
    if (visible === this.windowVisible) return;
    if (visible) await this.pointerLeftFields();
    await this.win.setOverlayVisible(visible, this.log);
    this.windowVisible = visible;
  }

  private async pointerLeftFields(): Promise<void> {
    try {
      await this.keyboard.pointerOverField(false);
    } catch {
      // The holder's backend has logged it.
    }
  }

  // Mode changes.

  private changeMode(choose: (from: StoreMode) => StoreMode, reason: string, onExpanded?: () => void): Promise<void> {
    return this.windowQueue(async () => {
      // Queued behind this change, so the show takes the visibility the new mode wants.
      if (this.showFailed) void this.ensureShown();
      const from = this.mode;
      const to = choose(from);
      if (to === from) return;
      this.log.info('window', 'mode change', { from, to, reason });
      if (to === 'mini') {
        this.view = 'main';
        this.answer(false, 'collapse');
        this.pointerInside = false;
        await this.pointerLeftFields();
        try {
          await this.keyboard.release(FIELD_REASON);
        } catch {
          // As above.
        }
      }
      this.mode = to;
      this.markActivity();
      if (to === 'expanded') {
        onExpanded?.();
        void this.scaleNotice();
      }
      if (!this.windowShown) return;
      try {
        // The panel is laid out and the window grown to it before anything
        // else runs: a click right after expanding lands where the player sees.
        if (to === 'expanded') await this.measureAndFit();
        await this.applyVisibility();
      } catch {
        this.mode = from;
      }
    });
  }

  expand(reason: string): Promise<void> {
    this.log.info('ui', 'expand', { reason });
    return this.changeMode(() => 'expanded', reason);
  }

  expandByHand(reason: string): Promise<void> {
    this.log.info('ui', 'expand', { reason });
    return this.changeMode(
      () => 'expanded',
      reason,
      () => {
        const s = this.settings;
        if (blank(s.hotkeyPanel) && blank(s.hotkeyDepart) && blank(s.hotkeyArrive)) return;
        this.log.info('ui', 'apply trigger keys again', { why: reason });
        this.applyTriggers().catch(() => undefined);
      },
    );
  }

  collapse(reason: string): Promise<void> {
    this.log.info('ui', 'collapse', { reason });
    return this.changeMode(() => 'mini', reason);
  }

  toggleMode(): Promise<void> {
    this.log.info('ui', 'toggle window');
    return this.changeMode((from) => (from === 'expanded' ? 'mini' : 'expanded'), 'trigger');
  }

  // Idle collapse.

  protected idleCheck(): void {
    const idleSec = this.settings.idleCollapseSec;
    const facts = {
      mode: this.mode,
      idleSec,
      now: nowSeconds(),
      pointerInside: this.pointerInside,
      lastActivityAt: this.lastActivityAt,
      keyboardHeld: this.keyboardHeld,
      busy: this.busyReasons.size > 0 || this.view === 'settings',
      startFailed: this.phase === 'failed',
    };
    if (shouldIdleCollapse(facts)) void this.changeMode(() => 'mini', `idle ${idleSec} s`);
    else if (facts.pointerInside && shouldIdleCollapse({ ...facts, pointerInside: false }))
      void this.checkRealPointer();
  }

  // Only the pointer keeps the panel up: the page may have missed it leaving.
  private async checkRealPointer(): Promise<void> {
    if (this.pointerChecking) return;
    this.pointerChecking = true;
    try {
      if ((await this.win.pointerInOverlay(this.log)) !== false || !this.pointerInside) return;
      this.log.info('window', 'the pointer left the window unseen by the page');
      // Not an activity: the idle time counts on from before.
      this.pointerInside = false;
      this.idleCheck();
    } finally {
      this.pointerChecking = false;
    }
  }

  pointer(inside: boolean): void {
    this.pointerInside = inside;
    this.markActivity();
  }

  holdBusy(reason: string): void {
    this.busyReasons.add(reason);
  }

  releaseBusy(reason: string): void {
    if (this.busyReasons.delete(reason)) this.markActivity();
  }

  // Fitting the window to its content.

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

  private async measureAndFit(): Promise<void> {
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

  private refit(): Promise<void> {
    return this.fitQueue(async () => {
      if (!this.windowShown || !this.contentSize || this.dragging) return;
      try {
        this.trackMonitor();
        if (this.uiScalePct !== this.measuredScale && !(await this.measureContent())) return;
        await this.win.fitOverlay(this.contentSize, this.layout, this.log);
        this.trackMonitor();
        // A move onto another monitor can change the automatic scale, and with it the content.
        if (this.uiScalePct !== this.measuredScale && (await this.measureContent())) {
          await this.win.fitOverlay(this.contentSize, this.layout, this.log);
        }
      } catch {
        // The window operations have logged it; the window stays where it was.
      }
    });
  }

  protected refitAfterSetting(): Promise<void> {
    return this.refit();
  }

  protected applyStripVisibility(): Promise<void> {
    return this.windowQueue(async () => {
      if (!this.windowShown) return;
      try {
        await this.applyVisibility();
      } catch {
        // As above.
      }
    });
  }

  // Corner, lock and drag.

  private async savePosition(corner: StripCorner, dx: number, dy: number): Promise<string | null> {
    const values = [
      ['stripCorner', corner],
      ['windowDx', dx],
      ['windowDy', dy],
    ] as const;
    for (const [key, value] of values) {
      const reason = validateSetting(key, value, this.settings);
      if (reason !== null) {
        this.log.warn('ui', 'setting rejected', { key, value, reason });
        return reason;
      }
    }
    try {
      const { db, log } = this.serviceContext();
      for (const [key, value] of values) {
        if (!Object.is(this.settings[key], value)) await saveSetting(db, log, key, value as never);
      }
    } catch (err) {
      this.log.error('ui', 'cannot save the position of the window', {
        stripCorner: corner,
        windowDx: dx,
        windowDy: dy,
        err,
      });
      this.notify(POSITION_FAILED, 'error');
      return POSITION_FAILED;
    }
    // From the cell as it is now, so that a change saved meanwhile survives.
    this.settings = { ...this.settings, stripCorner: corner, windowDx: dx, windowDy: dy };
    return null;
  }

  async setCorner(corner: StripCorner): Promise<string | null> {
    this.log.info('ui', 'set corner', { corner });
    const result = await this.savePosition(corner, DEFAULT_CORNER_OFFSET, DEFAULT_CORNER_OFFSET);
    if (result === null) await this.refit();
    return result;
  }

  toggleWindowLock(): Promise<string | null> {
    const locked = !this.settings.windowLocked;
    this.log.info('ui', 'toggle window lock', { locked });
    return this.updateSetting('windowLocked', locked);
  }

  async dragBegin(): Promise<PlacementCopy | null> {
    if (this.settings.windowLocked || !this.windowShown || this.dragging) return null;
    this.dragging = true;
    // No fit queued before the press may move the window under the pointer.
    await this.fitQueue(async () => undefined);
    const placement = this.win.currentPlacement();
    if (!placement) this.dragging = false;
    return placement;
  }

  async dragMove(rect: Rect): Promise<void> {
    try {
      await this.win.moveOverlay(rect, this.log);
    } catch {
      // Logged by the move; the next position is tried.
    }
  }

  async dragEnd(rect: Rect | null): Promise<void> {
    const placement = this.win.currentPlacement();
    if (rect && placement) {
      const position = cornerFromRect(placement.monitor, rect);
      this.log.info('ui', 'window moved', position);
      await this.savePosition(position.corner, position.dx, position.dy);
    }
    this.dragging = false;
    await this.refit();
  }

  // Keyboard.

  async giveKeyboardBack(): Promise<void> {
    this.log.info('ui', 'the sign: the keyboard goes back to the game');
    this.win.blurFocused();
    try {
      await this.keyboard.release(FIELD_REASON);
    } catch {
      // The holder's backend has logged it.
    }
  }

  showKeyboardGone(on: boolean): void {
    this.keyboardGoneSign = on;
  }

  private async onFocusLost(): Promise<void> {
    try {
      if (await this.keyboard.drop()) {
        this.log.info('window', 'focus lost: the player went to the game, the keyboard is dropped');
      } else if (this.keyboard.held) {
        this.recheckFocusLater();
      }
    } catch {
      // As above.
    }
  }

  private recheckFocusLater(): void {
    if (this.focusRecheckTimer !== null) return;
    this.focusRecheckTimer = setTimeout(async () => {
      this.focusRecheckTimer = null;
      if (!this.keyboard.held) return;
      try {
        if (!(await this.win.keyboard.isForeground(this.log))) await this.onFocusLost();
      } catch {
        // As above.
      }
    }, FOCUS_RECHECK_MS);
  }

  private async onFocusGained(): Promise<void> {
    try {
      const answer = await this.keyboard.focusGained();
      if (answer === 'handed back') {
        this.log.info(
          'window',
          'the window was activated with nobody holding the keyboard and no press on a field: the keyboard went back to the game',
        );
      } else if (answer === 'not handed back') {
        this.log.warn(
          'window',
          'the window was activated with nobody holding the keyboard and no press on a field. It cannot be activated any more, but the focus did NOT go back to the game (its window may be gone): click the window you want',
        );
      }
    } catch {
      // As above.
    }
  }

  /** Listens for focus changes and the tray; answers an operation that ends every subscription made. */
  watchWindow(): () => Promise<void> {
    const stops: Array<() => Promise<void>> = [];
    let ended = false;
    const keep = (stop: () => Promise<void>) => {
      if (ended) void stop().catch(() => undefined);
      else stops.push(stop);
    };
    const started = (async () => {
      try {
        keep(
          await this.win.watchFocus(
            () => this.mode,
            this.log,
            () => void this.onFocusLost(),
            () => void this.onFocusGained(),
          ),
        );
      } catch (err) {
        this.log.error('app', 'cannot listen for focus changes', { err });
      }
      try {
        keep(
          await this.win.onShowPanel(() => {
            this.log.info('app', 'tray: show panel');
            void this.expandByHand('tray');
          }),
        );
      } catch (err) {
        this.log.error('app', 'cannot listen for the tray event', { err });
      }
      try {
        keep(
          await this.win.onMonitorsChanged(() => {
            this.log.info('window', 'the screen changed: the window is placed again');
            void this.refit();
          }),
        );
      } catch (err) {
        this.log.error('app', 'cannot listen for changes of the screen', { err });
      }
    })();
    return async () => {
      ended = true;
      await started;
      await Promise.all(stops.splice(0).map((stop) => stop().catch(() => undefined)));
    };
  }

  // Sections.

  sectionOpen(id: string): boolean {
    return this.openSectionSet.has(id);
  }

  toggleSection(id: string): Promise<void> {
    return this.sectionQueue(async () => {
      const next = toggleOpenSection(this.openSectionSet, id);
      this.log.info('ui', 'toggle section', { id, open: next.has(id.trim()) });
      await this.updateSetting('openSections', formatOpenSections(next));
    });
  }

  openSection(id: string): Promise<void> {
    return this.sectionQueue(async () => {
      const set = this.openSectionSet;
      if (set.has(id.trim())) return;
      this.log.info('ui', 'open section', { id });
      await this.updateSetting('openSections', formatOpenSections([...set, id]));
    });
  }

  // Settings view.

  openSettings(): void {
    this.switchView('settings', 'open settings', 'settings');
  }

  closeSettings(): void {
    this.switchView('main', 'close settings', 'settings closed');
  }

  /** An open question is answered no when the view changes under it. */
  private switchView(to: StoreView, what: string, why: string): void {
    if (this.view === to) return;
    this.log.info('ui', what);
    this.answer(false, why);
    this.view = to;
    this.markActivity();
  }

  async openKeysSettings(): Promise<void> {
    this.log.info('ui', 'keys hint: open the settings of the keys');
    this.dismissNotice();
    this.openSettings();
    await this.openSection('settings:keys');
  }

  // Trigger keys.

  private currentKeys(): TriggerKeys {
    const s = this.settings;
    return { panel: s.hotkeyPanel, depart: s.hotkeyDepart, arrive: s.hotkeyArrive };
  }

  applyTriggers(): Promise<void> {
    return this.triggerQueue(async () => {
      if (this.triggersSuspended) return;
      const keys = this.currentKeys();
      if (!triggersNeedShell(keys, this.triggersBound)) {
        this.triggerErrors = clearEmptyKeyErrors(keys, this.triggerErrors);
        return;
      }
      const previous = this.triggersBound;
      this.triggersBound = nextBoundFlag(keys, previous, false);
      const { errors, reached } = await this.win.bindTriggers(
        keys,
        {
          panel: () => void this.toggleMode(),
          depart: () => void this.mark('depart'),
          arrive: () => void this.mark('arrive'),
        },
        this.log,
      );
      this.triggersBound = nextBoundFlag(keys, previous, reached);
      const shown = { ...errors };
      for (const trigger of TRIGGER_NAMES) {
        shown[trigger] = shownTriggerError(errors[trigger]);
        if (shown[trigger] !== errors[trigger]) {
          this.log.warn('ui', 'trigger error not shown as it is', {
            trigger,
            raw: errors[trigger],
            shown: shown[trigger],
          });
        }
      }
      this.triggerErrors = shown;
    });
  }

  suspendTriggers(): Promise<void> {
    // Set before queueing, so that a binding queued earlier finds it too.
    this.triggersSuspended = true;
    return this.triggerQueue(async () => {
      if (!triggersNeedShell(this.currentKeys(), this.triggersBound)) return;
      const { reached } = await this.win.bindTriggers(EMPTY_KEYS, NO_HANDLERS, this.log);
      this.triggersBound = nextBoundFlag(EMPTY_KEYS, this.triggersBound, reached);
    });
  }

  resumeTriggers(): Promise<void> {
    this.triggersSuspended = false;
    return this.applyTriggers();
  }

  // Scale notice.

  protected async scaleNotice(): Promise<void> {
    if (this.phase !== 'ready') return;
    try {
      const pct = this.uiScalePct;
      const action = scaleNoticeAction(this.settings, pct);
      if (action === 'none') return;
      if (action === 'show') {
        if (this.mode !== 'expanded' || this.notice !== null) return;
        this.log.info('ui', 'scale notice shown', { pct });
        this.notify(scaleNoticeText(pct), 'info', null);
      }
      const { db, log } = this.serviceContext();
      await saveSetting(db, log, 'scaleNoticeShown', true);
      this.settings = { ...this.settings, scaleNoticeShown: true };
    } catch (err) {
      this.log.warn('ui', 'cannot say or remember the word on the larger window', { err });
    }
  }
}

export const appStore = new AppStore();
/** The statistics beside the store, which the views read directly. */
export const statsStore = appStore.stats;
