// The page's sink: every line goes to the shell's log plugin, fire and forget.
import { invoke, type Invoke } from '../shell/bridge';
import { logToShell } from '../shell/log';
import type { LogLevel, LogSink } from './types';

export function createLogSink(call: Invoke = invoke): LogSink {
  return {
    write(level: LogLevel, line: string): void {
      try {
        const pending = logToShell(level, line, call);
        // A line that cannot reach the shell has nowhere else to go.
        void Promise.resolve(pending).catch(() => undefined);
      } catch {
        /* same: dropped */
      }
    },
  };
}
