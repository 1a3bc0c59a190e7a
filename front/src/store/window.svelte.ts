// The overlay window's mode: the mini bar or the expanded panel, the first show
// and the visibility each mode wants, and the idle collapse (the panel folds by
// itself after the idle time, unless the pointer, the keyboard, a question or a
// form holds it).
import { FIELD_REASON } from '../overlay';
import { serialQueue } from '../util';
import type { AppStore } from './app_store.svelte';
import { nowSeconds } from './clock.svelte';
import { shouldIdleCollapse } from './idle';
import type { WindowPlatform } from './platform';

export type StoreMode = 'mini' | 'expanded';

const blank = (text: string) => text.trim() === '';

type WindowStore = Pick<
  AppStore,
  | 'log'
  | 'settings'
  | 'layout'
  | 'phase'
  | 'view'
  | 'keyboard'
  | 'keyboardHeld'
  | 'prefs'
  | 'fitting'
  | 'sections'
  | 'answer'
  | 'applyTriggers'
>;

export class OverlayWindow {
  mode = $state<StoreMode>('mini');
  /** The window has been shown once; before that nothing is fitted or hidden. */
  shown = false;
  pointerInside = false;
  /** The window's queue: shows and mode changes, one at a time. */
  readonly queue = serialQueue();
  private showRequested = false;
  private showFailed = false;
  private visible = false;
  private lastActivityAt = nowSeconds();
  private pointerChecking = false;
  // Read only by the idle check, which polls it every second.
  // eslint-disable-next-line svelte/prefer-svelte-reactivity
  private readonly busyReasons = new Set<string>();

  constructor(
    private readonly store: WindowStore,
    private readonly win: WindowPlatform,
  ) {
    store.prefs.react(['showStrip'], () => this.applyStripVisibility());
  }

  markActivity(): void {
    this.lastActivityAt = nowSeconds();
  }

  private wantsVisible(): boolean {
    return this.mode === 'expanded' || this.store.settings.showStrip;
  }

  /** The first show of the window; later calls do nothing until a show has failed. */
  ensureShown(): Promise<void> {
    if (this.showRequested) return Promise.resolve();
    this.showRequested = true;
    this.showFailed = false;
    return this.queue(async () => {
      const visible = this.wantsVisible();
      try {
        await this.win.showOverlay({ ...this.store.layout, showMini: visible }, this.store.log);
      } catch {
        // Logged where it happened; the next mode change tries again.
        this.showRequested = false;
        this.showFailed = true;
        return;
      }
      this.visible = visible;
      this.shown = true;
      void this.store.fitting.refit();
    });
  }

  private async applyVisibility(): Promise<void> {
    const visible = this.wantsVisible();
    if (visible === this.visible) return;
    if (visible) await this.pointerLeftFields();
    await this.win.setOverlayVisible(visible, this.store.log);
    this.visible = visible;
  }

  /** Shows or hides the collapsed window after a change of `showStrip`. */
  private applyStripVisibility(): Promise<void> {
    return this.queue(async () => {
      if (!this.shown) return;
      try {
        await this.applyVisibility();
      } catch {
        // As above.
      }
    });
  }

  private async pointerLeftFields(): Promise<void> {
    try {
      await this.store.keyboard.pointerOverField(false);
    } catch {
      // The holder's backend has logged it.
    }
  }

  changeMode(choose: (from: StoreMode) => StoreMode, reason: string, onExpanded?: () => void): Promise<void> {
    const store = this.store;
    return this.queue(async () => {
      // Queued behind this change, so the show takes the visibility the new mode wants.
      if (this.showFailed) void this.ensureShown();
      const from = this.mode;
      const to = choose(from);
      if (to === from) return;
      store.log.info('window', 'mode change', { from, to, reason });
      if (to === 'mini') {
        store.sections.view = 'main';
        store.answer(false, 'collapse');
        this.pointerInside = false;
        await this.pointerLeftFields();
        try {
          await store.keyboard.release(FIELD_REASON);
        } catch {
          // As above.
        }
      }
      this.mode = to;
      this.markActivity();
      if (to === 'expanded') {
        onExpanded?.();
        void store.fitting.scaleNotice();
      }
      if (!this.shown) return;
      try {
        // The panel is laid out and the window grown to it before anything
        // else runs: a click right after expanding lands where the player sees.
        if (to === 'expanded') await store.fitting.measureAndFit();
        await this.applyVisibility();
      } catch {
        this.mode = from;
      }
    });
  }

  expand(reason: string): Promise<void> {
    this.store.log.info('ui', 'expand', { reason });
    return this.changeMode(() => 'expanded', reason);
  }

  expandByHand(reason: string): Promise<void> {
    const store = this.store;
    store.log.info('ui', 'expand', { reason });
    return this.changeMode(
      () => 'expanded',
      reason,
      () => {
        const s = store.settings;
        if (blank(s.hotkeyPanel) && blank(s.hotkeyDepart) && blank(s.hotkeyArrive)) return;
        store.log.info('ui', 'apply trigger keys again', { why: reason });
        store.applyTriggers().catch(() => undefined);
      },
    );
  }

  collapse(reason: string): Promise<void> {
    this.store.log.info('ui', 'collapse', { reason });
    return this.changeMode(() => 'mini', reason);
  }

  toggleMode(): Promise<void> {
    this.store.log.info('ui', 'toggle window');
    return this.changeMode((from) => (from === 'expanded' ? 'mini' : 'expanded'), 'trigger');
  }

  idleCheck(): void {
    const store = this.store;
    const idleSec = store.settings.idleCollapseSec;
    const facts = {
      mode: this.mode,
      idleSec,
      now: nowSeconds(),
      pointerInside: this.pointerInside,
      lastActivityAt: this.lastActivityAt,
      keyboardHeld: store.keyboardHeld,
      busy: this.busyReasons.size > 0 || store.view === 'settings',
      startFailed: store.phase === 'failed',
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
      if ((await this.win.pointerInOverlay(this.store.log)) !== false || !this.pointerInside) return;
      this.store.log.info('window', 'the pointer left the window unseen by the page');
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
}
