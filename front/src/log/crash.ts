// Uncaught errors and unhandled rejections of the page go to the log.
import type { Logger } from './types';

/** The part of the page's window the hooks need. */
export interface CrashEventTarget {
  addEventListener(type: string, listener: (event: any) => void): void;
}

export function installCrashHooks(
  logger: Logger,
  target: CrashEventTarget = globalThis as unknown as CrashEventTarget,
): void {
  // The hooks only log: the page's own handling of the event stays as it is.
  target.addEventListener('error', (event: ErrorEvent) => {
    logger.error('crash', 'uncaught error', {
      message: event?.message,
      source: event?.filename,
      line: event?.lineno,
      column: event?.colno,
      error: event?.error ?? null,
    });
  });
  target.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    logger.error('crash', 'unhandled rejection', { reason: event?.reason });
  });
}
