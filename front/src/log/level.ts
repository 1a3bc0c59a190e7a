// One log level for page and shell.
import { invoke, type Invoke } from '../shell/bridge';
import { setShellLogLevel } from '../shell/commands';
import { errorText } from '../util';
import type { Logger, LogLevel } from './types';

export async function applyLogLevel(logger: Logger, level: LogLevel, call: Invoke = invoke): Promise<void> {
  // The page follows at once, whatever the shell answers.
  logger.setLevel(level);
  try {
    await setShellLogLevel(level, call);
  } catch (err) {
    logger.warn('log', 'failed to set the shell log level', { level, err: errorText(err) });
  }
}
