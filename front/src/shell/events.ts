// The names of the events the shell sends to the page, and typed listeners.
import { listen, type EventHandler } from './bridge';

export const TRIGGER_EVENT = 'input://trigger';
export const SHOW_PANEL_EVENT = 'tray://show-panel';
export const WINDOW_FOCUS_EVENT = 'window://focus';
export const WINDOW_BLUR_EVENT = 'window://blur';
export const PRESS_HELD_ELSEWHERE_EVENT = 'window://press-held-elsewhere';
export const MONITORS_CHANGED_EVENT = 'window://monitors-changed';

export type TriggerName = 'panel' | 'depart' | 'arrive';
export interface TriggerPayload {
  name: TriggerName;
}

/** Resolves to a function that stops listening. */
export type Unlisten = () => Promise<void>;

/** A listener registration, replaceable in tests. */
export type Listen = <T>(event: string, fn: EventHandler<T>) => Promise<Unlisten>;

export function onTrigger(fn: (payload: TriggerPayload) => void, on: Listen = listen): Promise<Unlisten> {
  return on<TriggerPayload>(TRIGGER_EVENT, (e) => fn(e.payload));
}

export function onShowPanel(fn: () => void, on: Listen = listen): Promise<Unlisten> {
  return on(SHOW_PANEL_EVENT, () => fn());
}

export function onWindowFocus(fn: () => void, on: Listen = listen): Promise<Unlisten> {
  return on(WINDOW_FOCUS_EVENT, () => fn());
}

export function onWindowBlur(fn: () => void, on: Listen = listen): Promise<Unlisten> {
  return on(WINDOW_BLUR_EVENT, () => fn());
}

/** A press inside the window that another program holding the pointer received; x and y in physical pixels of the window. */
export interface HeldPress {
  x: number;
  y: number;
}

export function onPressHeldElsewhere(fn: (press: HeldPress) => void, on: Listen = listen): Promise<Unlisten> {
  return on<HeldPress>(PRESS_HELD_ELSEWHERE_EVENT, (e) => fn(e.payload));
}

/** The screen's size or its monitors changed. */
export function onMonitorsChanged(fn: () => void, on: Listen = listen): Promise<Unlisten> {
  return on(MONITORS_CHANGED_EVENT, () => fn());
}
