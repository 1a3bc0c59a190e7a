// Binding the three global trigger keys: the key texts go to the shell, the
// shell's trigger events come back to the store's handlers, and the shell's
// answers become the error shown under each key. The shell holds one binding
// for the page, so the page keeps its state here, once: the listener of the
// trigger events and whether the shell may still hold keys.
import type { Logger } from '../log';
import { setTriggerKeys as shellSetTriggerKeys } from '../shell/commands';
import { onTrigger, type Unlisten, type TriggerPayload, type TriggerName } from '../shell/events';

export type { TriggerName };

/** Always in this order: the shell answers by index. */
export const TRIGGER_NAMES: readonly TriggerName[] = ['panel', 'depart', 'arrive'];

export interface TriggerKeys {
  panel: string;
  depart: string;
  arrive: string;
}

export type TriggerErrors = Record<TriggerName, string | null>;
export type TriggerHandlers = Record<TriggerName, () => void>;

export interface TriggerBinding {
  errors: TriggerErrors;
  /** The shell answered `set_trigger_keys` (whatever it refused). */
  reached: boolean;
}

export const GENERIC_TRIGGER_ERROR = 'Не удалось включить клавиши. Подробности в логе.';

/** The shell calls the binding uses; replaceable in tests. */
export interface TriggerShell {
  setTriggerKeys(keys: TriggerKeys): Promise<(string | null)[]>;
  onTrigger(fn: (payload: TriggerPayload) => void): Promise<Unlisten>;
}

const realShell: TriggerShell = {
  setTriggerKeys: (keys) => shellSetTriggerKeys(keys),
  onTrigger: (fn) => onTrigger(fn),
};

/** The page's one binding in the shell. */
const binding: { stopListening: Unlisten | null; bound: boolean } = { stopListening: null, bound: false };

/** Whether the shell may still hold keys of the page: then even clearing every key must reach it. */
export function triggersBound(): boolean {
  return binding.bound;
}

function errText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') {
    return (err as { message: string }).message;
  }
  return String(err);
}

const isTriggerName = (name: unknown): name is TriggerName =>
  typeof name === 'string' && (TRIGGER_NAMES as readonly string[]).includes(name);

/** Never fails: every failure becomes the error text of each key that was set. */
export async function bindTriggers(
  keys: TriggerKeys,
  handlers: TriggerHandlers,
  log: Logger,
  shell: TriggerShell = realShell,
): Promise<TriggerBinding> {
  const boundBefore = binding.bound;
  // Counted as bound while the call is on its way: a clearing queued meanwhile must reach the shell.
  binding.bound = nextBoundFlag(keys, boundBefore, false);
  const answer = await bind(keys, handlers, log, shell);
  binding.bound = nextBoundFlag(keys, boundBefore, answer.reached);
  return answer;
}

async function bind(
  keys: TriggerKeys,
  handlers: TriggerHandlers,
  log: Logger,
  shell: TriggerShell,
): Promise<TriggerBinding> {
  const errors: TriggerErrors = { panel: null, depart: null, arrive: null };
  const set = TRIGGER_NAMES.filter((name) => keys[name].trim() !== '');

  // One listener at a time, so that a trigger is never handled twice.
  const previous = binding.stopListening;
  binding.stopListening = null;
  if (previous) await previous().catch(() => undefined);

  try {
    binding.stopListening = await shell.onTrigger((payload) => {
      const name = payload?.name as unknown;
      if (!isTriggerName(name)) {
        log.warn('trigger', 'unknown trigger name', { name });
        return;
      }
      log.debug('trigger', 'received', { name });
      handlers[name]();
    });
  } catch (err) {
    const text = errText(err);
    log.error('trigger', 'cannot listen for trigger events', { err: text });
    for (const name of set) errors[name] = text;
    return { errors, reached: false };
  }

  let answer: (string | null)[];
  try {
    answer = await shell.setTriggerKeys({ panel: keys.panel, depart: keys.depart, arrive: keys.arrive });
  } catch (err) {
    const text = errText(err);
    log.error('trigger', 'cannot set the trigger keys', { err: text });
    for (const name of set) errors[name] = text;
    return { errors, reached: false };
  }
  TRIGGER_NAMES.forEach((name, i) => {
    errors[name] = Array.isArray(answer) ? (answer[i] ?? null) : null;
  });
  log.info('trigger', 'bound', {
    assigned: set.filter((name) => errors[name] === null),
    rejected: set.filter((name) => errors[name] !== null),
  });
  return { errors, reached: true };
}

/** The parser's Russian reasons are shown as they are; anything else is the generic message. */
export function shownTriggerError(raw: string | null): string | null {
  if (raw === null) return null;
  const first = raw.trimStart().codePointAt(0);
  if (first !== undefined && first >= 0x400 && first <= 0x4ff) return raw;
  return GENERIC_TRIGGER_ERROR;
}

const anyKey = (keys: TriggerKeys) => TRIGGER_NAMES.some((name) => keys[name].trim() !== '');

/** A bound shell may still hold keys that must be cleared, so it is called even with none set. */
export function triggersNeedShell(keys: TriggerKeys, bound: boolean): boolean {
  return bound || anyKey(keys);
}

export function clearEmptyKeyErrors(keys: TriggerKeys, errors: TriggerErrors): TriggerErrors {
  const stale = TRIGGER_NAMES.some((name) => keys[name].trim() === '' && errors[name] !== null);
  if (!stale) return errors;
  const out = { ...errors };
  for (const name of TRIGGER_NAMES) if (keys[name].trim() === '') out[name] = null;
  return out;
}

/** A failed call that was to clear every key keeps the flag, so clearing is tried again. */
export function nextBoundFlag(keys: TriggerKeys, boundBefore: boolean, shellAnswered: boolean): boolean {
  if (anyKey(keys)) return true;
  return shellAnswered ? false : boundBefore;
}

export interface TriggerSuspender {
  readonly suspended: boolean;
  focus(): void;
  blur(): void;
  release(): void;
}

export interface SuspenderTimers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const pageTimers: SuspenderTimers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * Keeps the keys off while a hotkey field is edited; the short delay on blur
 * lets the cursor move to the next hotkey field without binding in between.
 */
export function createTriggerSuspender(
  actions: { suspend(): void; resume(): void },
  delay = 50,
  timers: SuspenderTimers = pageTimers,
): TriggerSuspender {
  let suspended = false;
  let pending: { handle: unknown } | null = null;
  const cancel = () => {
    if (pending) timers.clear(pending.handle);
    pending = null;
  };
  return {
    get suspended() {
      return suspended;
    },
    focus() {
      cancel();
      if (!suspended) {
        suspended = true;
        actions.suspend();
      }
    },
    blur() {
      if (!suspended || pending) return;
      const slot: { handle: unknown } = { handle: undefined };
      pending = slot;
      slot.handle = timers.set(() => {
        if (pending !== slot) return;
        pending = null;
        suspended = false;
        actions.resume();
      }, delay);
    },
    release() {
      cancel();
      if (suspended) {
        suspended = false;
        actions.resume();
      }
    },
  };
}
