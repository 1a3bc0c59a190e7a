// When the overlay may take the keyboard from the game and when it gives it
// back. Three states: idle (the window cannot be focused), armed (the pointer
// is over a field: the window is focusable and the game's window remembered,
// so a click on the field activates the window by itself), held (someone
// keeps the keyboard: the window is in front). Every step that touches the
// window runs on one queue, so arming, taking and giving never interleave.
import { serialQueue } from '../util';

export interface KeyboardBackend {
  arm(): Promise<void>;
  disarm(): Promise<void>;
  /** True when the window became the foreground window. */
  take(): Promise<boolean>;
  /** True when the remembered window was restored. */
  give(restore: boolean): Promise<boolean>;
  remember(): Promise<void>;
  isForeground(): Promise<boolean>;
}

export type HolderState = 'idle' | 'armed' | 'held';
export type GiveBack = 'none' | 'handed back' | 'not handed back';

export interface KeyboardHolder {
  /** Whether the keyboard is held after the call. */
  hold(reason: string): Promise<boolean>;
  release(reason: string): Promise<void>;
  /** Whether the keyboard was dropped (the player went back to the game). */
  drop(): Promise<boolean>;
  pointerOverField(over: boolean): Promise<void>;
  pressOutsideField(): Promise<GiveBack>;
  focusGained(): Promise<GiveBack>;
  refreshRemembered(): Promise<void>;
  readonly held: boolean;
  readonly state: HolderState;
}

export interface HolderOptions {
  /** How long after a take, give or disarm a focus change still counts as its echo; the store passes 500. */
  settleMs?: number;
  /** Milliseconds of a monotonic clock. */
  now?: () => number;
  wait?: (ms: number) => Promise<void>;
}

const monotonic = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function createKeyboardHolder(
  backend: KeyboardBackend,
  onHeldChange: (held: boolean) => void = () => undefined,
  options: HolderOptions = {},
): KeyboardHolder {
  const settleMs = options.settleMs ?? 0;
  const now = options.now ?? monotonic;
  const wait = options.wait ?? sleep;

  const holders = new Set<string>();
  let wantArmed = false;
  let armed = false;
  let disarming = false;
  let disarmedAt = -Infinity;
  let lastChangeAt = -Infinity;
  let queued = 0;
  let waitingForFocus = false;
  const queue = serialQueue();

  // Could a click have activated the window just now?
  const recentlyArmable = () => armed || disarming || now() - disarmedAt < settleMs;

  async function timed<T>(step: () => Promise<T>): Promise<T> {
    try {
      return await step();
    } finally {
      lastChangeAt = now();
    }
  }

  // Counted jobs make drop() refuse while any of them waits or runs.
  function enqueue<T>(job: () => Promise<T>): Promise<T> {
    queued += 1;
    return queue(async () => {
      try {
        return await job();
      } finally {
        queued -= 1;
      }
    });
  }

  // Runs on the queue only. While held, the wish is only recorded.
  async function syncArm(): Promise<void> {
    if (holders.size > 0 || armed === wantArmed) return;
    if (wantArmed) {
      armed = true;
      try {
        await backend.arm();
      } catch (err) {
        armed = false;
        throw err;
      }
    } else {
      armed = false;
      disarming = true;
      try {
        await backend.disarm();
      } finally {
        disarming = false;
        disarmedAt = now();
      }
    }
  }

  async function giveBackIfForeground(): Promise<GiveBack> {
    if (holders.size > 0) return 'none';
    if (!(await backend.isForeground())) return 'none';
    armed = false;
    const restored = await timed(() => backend.give(true));
    await syncArm();
    return restored ? 'handed back' : 'not handed back';
  }

  return {
    get held() {
      return holders.size > 0;
    },
    get state(): HolderState {
      if (holders.size > 0) return 'held';
      return armed ? 'armed' : 'idle';
    },

    hold(reason) {
      return enqueue(async () => {
        if (holders.has(reason)) return true;
        const heldBefore = holders.size > 0;
        holders.add(reason);
        if (heldBefore) return true;
        armed = false;
        onHeldChange(true);
        let taken: boolean;
        try {
          taken = await timed(() => backend.take());
        } catch (err) {
          holders.delete(reason);
          onHeldChange(false);
          await syncArm().catch(() => undefined);
          throw err;
        }
        if (taken) return true;
        // Refused: the take has already made the window focusable and
        // remembered the game's window, which is the armed condition; so the
        // next click on the field activates the window by itself.
        holders.delete(reason);
        onHeldChange(false);
        armed = true;
        await syncArm();
        return false;
      });
    },

    release(reason) {
      return enqueue(async () => {
        if (!holders.delete(reason)) return;
        if (holders.size > 0) return;
        onHeldChange(false);
        await timed(() => backend.give(true));
        await syncArm();
      });
    },

    drop() {
      // A focus loss right after a take or give is that step's own echo.
      if (queued > 0 || holders.size === 0 || now() - lastChangeAt < settleMs) return Promise.resolve(false);
      return enqueue(async () => {
        if (holders.size === 0) return false;
        holders.clear();
        onHeldChange(false);
        // The player put the foreground where it is: leave it there.
        await timed(() => backend.give(false));
        await syncArm();
        return true;
      });
    },

    pointerOverField(over) {
      if (over === wantArmed) return Promise.resolve();
      wantArmed = over;
      return queue(() => syncArm());
    },

    pressOutsideField() {
      if (holders.size > 0 || !recentlyArmable()) return Promise.resolve<GiveBack>('none');
      return enqueue(giveBackIfForeground);
    },

    async focusGained() {
      if (holders.size > 0 || waitingForFocus || !recentlyArmable()) return 'none';
      waitingForFocus = true;
      try {
        await wait(settleMs);
      } finally {
        waitingForFocus = false;
      }
      // A hold that arrived meanwhile means the activation belonged to a press on a field.
      if (holders.size > 0 || queued > 0) return 'none';
      return enqueue(giveBackIfForeground);
    },

    refreshRemembered() {
      if (holders.size > 0 || !armed) return Promise.resolve();
      return queue(async () => {
        if (holders.size === 0 && armed) await backend.remember();
      });
    },
  };
}
