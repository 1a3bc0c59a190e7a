// The app plugin's calls, typed.
import { invoke, type Invoke } from './bridge';

/** The program's version, as the shell reports it. */
export function appVersion(call: Invoke = invoke): Promise<string> {
  return call('plugin:app|version', {}) as Promise<string>;
}
