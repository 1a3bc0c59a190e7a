// The app plugin's calls, typed.
import { invoke, type Invoke } from './bridge';

/** The program's version, as the shell reports it. */
export function appVersion(call: Invoke = invoke): Promise<string> {
  return call('plugin:app|version', {}) as Promise<string>;
}

/** The operating system's version, as the shell reports it. */
export function osVersion(call: Invoke = invoke): Promise<string> {
  return call('plugin:os|version', {}) as Promise<string>;
}

// The path plugin's number for the application's log directory.
const APP_LOG_DIRECTORY = 17;

/** The folder the shell writes its log files into. */
export function appLogDir(call: Invoke = invoke): Promise<string> {
  return call('plugin:path|resolve_directory', { directory: APP_LOG_DIRECTORY }) as Promise<string>;
}

export function joinPath(parts: string[], call: Invoke = invoke): Promise<string> {
  return call('plugin:path|join', { paths: parts }) as Promise<string>;
}

/** Shows the file selected in its folder in the desktop's file manager. */
export async function revealInFolder(path: string, call: Invoke = invoke): Promise<void> {
  await call('plugin:opener|reveal_item_in_dir', { path });
}
