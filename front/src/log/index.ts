export type { LogCategory, Logger, LogLevel, LogSink } from './types';
export { formatLogLine } from './format';
export { createLogger, isLogLevel, LOG_LEVELS } from './logger';
export { createLogSink } from './sink';
export { installCrashHooks } from './crash';
export { applyLogLevel } from './level';
