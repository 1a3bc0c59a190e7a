// The shell's own commands, typed. Every page module calls the shell
// through these functions (or the plugin modules beside them); no other
// module writes a command name.
import { invoke, type Invoke } from './bridge';

/** A rectangle in physical pixels, as `place_window` takes it. */
export interface PhysicalRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** One entry per trigger (panel, depart, arrive): null when accepted or empty, else why the key was refused. */
export type TriggerAnswer = [string | null, string | null, string | null];

/** Copies the database into backups/; the copy's file name, or null when there was nothing to copy. */
export function backupDb(call: Invoke = invoke): Promise<string | null> {
  return call('backup_db', {}) as Promise<string | null>;
}

/** What the backups hold of the journal: their folder, and the most runs one copy holds. */
export interface BackupRuns {
  folder: string;
  runs: number;
}

export function backupRuns(call: Invoke = invoke): Promise<BackupRuns> {
  return call('backup_runs', {}) as Promise<BackupRuns>;
}

export async function placeWindow(rect: PhysicalRect, call: Invoke = invoke): Promise<void> {
  await call('place_window', { x: rect.x, y: rect.y, width: rect.width, height: rect.height });
}

export async function setShellLogLevel(level: string, call: Invoke = invoke): Promise<void> {
  await call('set_log_level', { level });
}

export function takeForeground(call: Invoke = invoke): Promise<boolean> {
  return call('take_foreground', {}) as Promise<boolean>;
}

export function restoreForeground(call: Invoke = invoke): Promise<boolean> {
  return call('restore_foreground', {}) as Promise<boolean>;
}

export async function rememberForeground(quiet?: boolean, call: Invoke = invoke): Promise<void> {
  await call('remember_foreground', quiet === undefined ? {} : { quiet });
}

export function panelIsForeground(call: Invoke = invoke): Promise<boolean> {
  return call('panel_is_foreground', {}) as Promise<boolean>;
}

export function setTriggerKeys(
  keys: { panel: string; depart: string; arrive: string },
  call: Invoke = invoke,
): Promise<TriggerAnswer> {
  return call('set_trigger_keys', {
    panel: keys.panel,
    depart: keys.depart,
    arrive: keys.arrive,
  }) as Promise<TriggerAnswer>;
}
