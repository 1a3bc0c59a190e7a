// The page's logger: one per page load, handed to every service.

export type LogLevel = 'debug' | 'info' | 'warn' | 'error';

export type LogCategory =
  | 'db'
  | 'settings'
  | 'diary'
  | 'run'
  | 'uex'
  | 'sync'
  | 'suggest'
  | 'trigger'
  | 'window'
  | 'ui'
  | 'app'
  | 'crash'
  | 'log'
  | 'sell';

export interface Logger {
  debug(category: LogCategory, message: string, data?: unknown): void;
  info(category: LogCategory, message: string, data?: unknown): void;
  warn(category: LogCategory, message: string, data?: unknown): void;
  error(category: LogCategory, message: string, data?: unknown): void;
  setLevel(level: LogLevel): void;
}

export interface LogSink {
  write(level: LogLevel, line: string): void;
}
