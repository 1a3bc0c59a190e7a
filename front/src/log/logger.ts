// The page's logger: drops lines below its level and hands the rest to a sink.
import { formatLogLine } from './format';
import type { LogCategory, Logger, LogLevel, LogSink } from './types';

export const LOG_LEVELS: readonly LogLevel[] = ['debug', 'info', 'warn', 'error'];

const RANK: Record<LogLevel, number> = { debug: 0, info: 1, warn: 2, error: 3 };

export function isLogLevel(word: unknown): word is LogLevel {
  return typeof word === 'string' && Object.prototype.hasOwnProperty.call(RANK, word);
}

export function createLogger(sink: LogSink, start: LogLevel = 'debug'): Logger {
  let threshold = isLogLevel(start) ? RANK[start] : RANK.debug;

  // Logging is never allowed to disturb the code that logs, whatever the data
  // or the sink does.
  const at =
    (level: LogLevel) =>
    (category: LogCategory, message: string, data?: unknown): void => {
      try {
        if (RANK[level] < threshold) return;
        const pending: unknown = sink.write(level, formatLogLine(category, message, data));
        // A sink may work asynchronously; its failure stays with it.
        if (pending instanceof Promise) pending.catch(() => undefined);
      } catch {
        /* a lost line is not reported anywhere */
      }
    };

  return {
    debug: at('debug'),
    info: at('info'),
    warn: at('warn'),
    error: at('error'),
    setLevel(level: LogLevel): void {
      // A word outside the four keeps the current level rather than silencing
      // or opening everything.
      if (isLogLevel(level)) threshold = RANK[level];
    },
  };
}
