// The store's two clocks. Reading `now` always gives the current second; what
// it drives is recomputed each second only while something shows a running time
// (the panel, a going run or a flash): an idle mini bar changes nothing per
// second, so the page does no work then. The rows of a terminal age on a slower
// clock of their own.
import type { AppStore } from './app_store.svelte';

export const CLOCK_MS = 1_000;
export const ROWS_CLOCK_MS = 15_000;
// The longest delay a timer takes as it is (a signed 32-bit count of milliseconds).
const MAX_TIMEOUT_MS = 2 ** 31 - 1;

export function nowSeconds(): number {
  return Math.floor(Date.now() / 1000);
}

export class Clock {
  private ticks = $state(0);
  rowsNow = $state(nowSeconds());

  /** The store's mode, run, flash and statistics, and the idle check each second runs. */
  constructor(private readonly store: Pick<AppStore, 'mode' | 'activeRun' | 'flash' | 'stats' | 'overlay'>) {}

  get now(): number {
    void this.ticks;
    return nowSeconds();
  }

  /** Starts both clocks; they run as long as the page. */
  start(): void {
    $effect.root(() => {
      $effect(() => {
        if (this.shown()) {
          // What starts showing a running time reads the clock afresh, so the
          // first tick can wait its second.
          const id = setInterval(() => {
            this.ticks++;
            this.store.overlay.idleCheck();
          }, CLOCK_MS);
          return () => clearInterval(id);
        }
        // Idle, the strip's session figure still lapses on time.
        const lapses = this.store.stats.sessionEndsAt;
        const wait = lapses === null ? -1 : lapses * 1000 - Date.now();
        if (wait < 0) return;
        const id = setTimeout(() => this.ticks++, Math.min(wait + 1, MAX_TIMEOUT_MS));
        return () => clearTimeout(id);
      });
    });
    setInterval(() => {
      this.rowsNow = nowSeconds();
    }, ROWS_CLOCK_MS);
  }

  /** The rows read the time again now, after a write that changes what they show. */
  touchRows(): void {
    this.rowsNow = nowSeconds();
  }

  private shown(): boolean {
    const store = this.store;
    return store.mode !== 'mini' || store.activeRun !== null || store.flash !== null;
  }
}
