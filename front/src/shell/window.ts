// The window plugin's calls on the page's own window (`main`), typed.
import { invoke, type Invoke } from './bridge';

/** A monitor as the window plugin reports it: position and size in physical pixels. */
export interface ShellMonitor {
  name: string | null;
  scaleFactor: number;
  position: { x: number; y: number };
  size: { width: number; height: number };
}

export async function showWindow(call: Invoke = invoke): Promise<void> {
  await call('plugin:window|show', {});
}

export async function hideWindow(call: Invoke = invoke): Promise<void> {
  await call('plugin:window|hide', {});
}

export async function setFocusable(value: boolean, call: Invoke = invoke): Promise<void> {
  await call('plugin:window|set_focusable', { value });
}

export async function setSkipTaskbar(value: boolean, call: Invoke = invoke): Promise<void> {
  await call('plugin:window|set_skip_taskbar', { value });
}

export async function setIgnoreCursorEvents(ignore: boolean, call: Invoke = invoke): Promise<void> {
  await call('plugin:window|set_ignore_cursor_events', { ignore });
}

/** The primary monitor, or null when the shell knows none. */
export function primaryMonitor(call: Invoke = invoke): Promise<ShellMonitor | null> {
  return call('plugin:window|primary_monitor', {}) as Promise<ShellMonitor | null>;
}

/** The monitor the window is on, or null when the shell knows none. */
export function currentMonitor(call: Invoke = invoke): Promise<ShellMonitor | null> {
  return call('plugin:window|current_monitor', {}) as Promise<ShellMonitor | null>;
}

/** Closes the page's window, which ends the program. */
export async function closeWindow(call: Invoke = invoke): Promise<void> {
  await call('plugin:window|close', {});
}

/** The pointer on the screen, in physical pixels. */
export function cursorPosition(call: Invoke = invoke): Promise<{ x: number; y: number }> {
  return call('plugin:window|cursor_position', {}) as Promise<{ x: number; y: number }>;
}

/** The window's outer rectangle on the screen, in physical pixels. */
export async function outerRect(
  call: Invoke = invoke,
): Promise<{ x: number; y: number; width: number; height: number }> {
  const at = (await call('plugin:window|outer_position', {})) as { x: number; y: number };
  const size = (await call('plugin:window|outer_size', {})) as { width: number; height: number };
  return { x: at.x, y: at.y, width: size.width, height: size.height };
}
