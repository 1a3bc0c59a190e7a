// The page's sink: every line goes to the shell's log plugin, fire and forget.
import { invoke, type Invoke } from '../shell/bridge';
import type { LogLevel, LogSink } from './types';

// The plugin's level numbers (1 is trace, which the page never sends).
const PLUGIN_LEVEL: Record<LogLevel, number> = { debug: 2, info: 3, warn: 4, error: 5 };


export function createLogSink(call: Invoke = invoke): LogSink {
  return {
    write(level: LogLevel, line: string): void {
      try {
        const pending = call('plugin:log|log', { level: PLUGIN_LEVEL[level] ?? PLUGIN_LEVEL.info, message: line });
        // A line that cannot reach the shell has nowhere else to go.
        void Promise.resolve(pending).catch(() => undefined);
      } catch {
        /* same: dropped */
      }
    },
  };
}
