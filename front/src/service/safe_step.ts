// A request whose failure a pass handles itself: logged once, handed back as a value.
import type { Logger } from '../log';
import { errorText } from '../util';

export type StepResult<T> = { ok: true; value: T } | { ok: false; error: unknown };

export async function safeStep<T>(
  log: Logger,
  name: string,
  data: Record<string, unknown>,
  run: () => Promise<T>,
): Promise<StepResult<T>> {
  try {
    return { ok: true, value: await run() };
  } catch (error) {
    log.warn('sync', `${name} failed`, { ...data, reason: errorText(error) });
    return { ok: false, error };
  }
}

/** Calls a progress callback; a failing one is logged and never stops the pass. */
export function reporter<P>(
  log: Logger,
  callback: ((p: P) => void) | undefined,
  extra: Record<string, unknown> = {},
): (p: P) => void {
  return (p) => {
    if (!callback) return;
    try {
      callback(p);
    } catch (err) {
      log.warn('sync', 'progress callback failed', { ...extra, reason: errorText(err) });
    }
  };
}
