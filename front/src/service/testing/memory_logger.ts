// A Logger that keeps its lines, for tests that check what a service logged.
import type { LogCategory, Logger, LogLevel } from '../../log';

export interface LoggedLine {
  level: LogLevel;
  category: LogCategory;
  message: string;
  data?: unknown;
}

export interface MemoryLogger extends Logger {
  lines: LoggedLine[];
  /** Lines whose message starts with the given text. */
  find(message: string): LoggedLine[];
}

export function memoryLogger(): MemoryLogger {
  const lines: LoggedLine[] = [];
  const add = (level: LogLevel) => (category: LogCategory, message: string, data?: unknown) => {
    lines.push(data === undefined ? { level, category, message } : { level, category, message, data });
  };
  return {
    lines,
    find: (message) => lines.filter((l) => l.message.startsWith(message)),
    debug: add('debug'),
    info: add('info'),
    warn: add('warn'),
    error: add('error'),
    setLevel: () => undefined,
  };
}
