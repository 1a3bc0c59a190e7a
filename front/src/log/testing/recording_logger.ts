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
  /** The entries whose message starts with the given text. */
  find(prefix: string): LogEntry[];
  /** The messages in order, of one level when one is given. */
  messages(level?: LogLevel): string[];
}

export function recordingLogger(): RecordingLogger {
  const entries: LogEntry[] = [];
  const at = (level: LogLevel) => (category: LogCategory, message: string, data?: unknown) => {
    entries.push(data === undefined ? { level, category, message } : { level, category, message, data });
  };
  return {
    entries,
    named: (message) => entries.filter((e) => e.message === message),
    find: (prefix) => entries.filter((e) => e.message.startsWith(prefix)),
    messages: (level) => entries.filter((e) => !level || e.level === level).map((e) => e.message),
    debug: at('debug'),
    info: at('info'),
    warn: at('warn'),
    error: at('error'),
    setLevel: () => undefined,
  };
}
