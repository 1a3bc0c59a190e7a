// The keyboard and the focus: the holder that takes the keyboard from the game
// for a field and gives it back, the sign that shows it is held, what the
// window's focus changes mean for it, and the shell's events the store listens
// to while the page lives (focus, the tray, the screen).
import { createKeyboardHolder, FIELD_REASON, type KeyboardHolder } from '../overlay';
import type { AppStore } from './app_store.svelte';
import type { WindowPlatform } from './platform';

export const KEYBOARD_SETTLE_MS = 500;
export const FOCUS_RECHECK_MS = 550;

type FocusStore = Pick<AppStore, 'log' | 'mode' | 'overlay' | 'fitting' | 'expandByHand'>;

export class Focus {
  keyboardHeld = $state(false);
  keyboardGoneSign = $state(false);
  /** When the holder last stopped holding the keyboard, in monotonic milliseconds. */
  keysSignGoneAt = -Infinity;
  readonly keyboard: KeyboardHolder;
  private recheckTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly store: FocusStore,
    private readonly win: WindowPlatform,
  ) {
    const k = win.keyboard;
    this.keyboard = createKeyboardHolder(
      {
        arm: () => k.arm(store.log),
        disarm: () => k.disarm(store.log),
        take: () => {
          k.resetTracking();
          return k.take(store.log);
        },
        give: (restore) => k.give(store.log, restore),
        remember: () => k.remember(store.log),
        isForeground: () => k.isForeground(store.log),
      },
      (held) => {
        this.keyboardHeld = held;
        if (!held) {
          this.keysSignGoneAt = win.monotonicNow();
          store.overlay.markActivity();
        }
      },
      { settleMs: KEYBOARD_SETTLE_MS },
    );
  }

  async giveKeyboardBack(): Promise<void> {
    this.store.log.info('ui', 'the sign: the keyboard goes back to the game');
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
        this.store.log.info('window', 'focus lost: the player went to the game, the keyboard is dropped');
      } else if (this.keyboard.held) {
        this.recheckLater();
      }
    } catch {
      // As above.
    }
  }

  private recheckLater(): void {
    if (this.recheckTimer !== null) return;
    this.recheckTimer = setTimeout(async () => {
      this.recheckTimer = null;
      if (!this.keyboard.held) return;
      try {
        if (!(await this.win.keyboard.isForeground(this.store.log))) await this.onFocusLost();
      } catch {
        // As above.
      }
    }, FOCUS_RECHECK_MS);
  }

  private async onFocusGained(): Promise<void> {
    const log = this.store.log;
    try {
      const answer = await this.keyboard.focusGained();
      if (answer === 'handed back') {
        log.info(
          'window',
          'the window was activated with nobody holding the keyboard and no press on a field: the keyboard went back to the game',
        );
      } else if (answer === 'not handed back') {
        log.warn(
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
    const store = this.store;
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
            () => store.mode,
            store.log,
            () => void this.onFocusLost(),
            () => void this.onFocusGained(),
          ),
        );
      } catch (err) {
        store.log.error('app', 'cannot listen for focus changes', { err });
      }
      try {
        keep(
          await this.win.onShowPanel(() => {
            store.log.info('app', 'tray: show panel');
            void store.expandByHand('tray');
          }),
        );
      } catch (err) {
        store.log.error('app', 'cannot listen for the tray event', { err });
      }
      try {
        keep(
          await this.win.onMonitorsChanged(() => {
            store.log.info('window', 'the screen changed: the window is placed again');
            void store.fitting.refit();
          }),
        );
      } catch (err) {
        store.log.error('app', 'cannot listen for changes of the screen', { err });
      }
    })();
    return async () => {
      ended = true;
      await started;
      await Promise.all(stops.splice(0).map((stop) => stop().catch(() => undefined)));
    };
  }
}
