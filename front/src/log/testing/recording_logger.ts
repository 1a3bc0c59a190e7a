// A Logger that keeps each call as given, for tests that check what was logged.
import type { LogCategory, Logger, LogLevel } from '..';

export interface LogEntry {
  level: LogLevel;
  category: LogCategory;
  message: string;
  data?: unknown;
}

export interface RecordingLogger extends Logger {
  readonly entries: LogEntry[];
  /** The entries with exactly this message. */
  named(message: string): LogEntry[];
}

export function recordingLogger(): RecordingLogger {
  const entries: LogEntry[] = [];
  const at = (level: LogLevel) => (category: LogCategory, message: string, data?: unknown) => {
    entries.push(data === undefined ? { level, category, message } : { level, category, message, data });
  };
  return {
    entries,
    named: (message) => entries.filter((e) => e.message === message),
    debug: at('debug'),
    info: at('info'),
    warn: at('warn'),
    error: at('error'),
    setLevel: () => undefined,
  };
}
