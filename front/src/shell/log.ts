// The log plugin's one call, typed: a finished line and its level go to the
// shell's log file.
import { invoke, type Invoke } from './bridge';

/** The plugin's level numbers (1 is trace, which the page never sends). */
export const PLUGIN_LOG_LEVEL = { debug: 2, info: 3, warn: 4, error: 5 } as const;

export type PluginLogLevel = keyof typeof PLUGIN_LOG_LEVEL;

export function logToShell(level: PluginLogLevel, message: string, call: Invoke = invoke): Promise<unknown> {
  return call('plugin:log|log', { level: PLUGIN_LOG_LEVEL[level] ?? PLUGIN_LOG_LEVEL.info, message });
}
