// What the store asks of the world outside the page: the shell's files and exit,
// the shell's log level, the overlay window and its keyboard and trigger keys. Gathered in one record so that tests hand in fakes and
// the page hands in the shell.
import { applyLogLevel, type Logger, type LogLevel } from '../log';
import { appLogDir, joinPath, revealInFolder } from '../shell/app';
import { closeWindow } from '../shell/window';
import { onMonitorsChanged, onShowPanel, type Unlisten } from '../shell/events';
import { tick } from 'svelte';
import {
  armKeyboard,
  bindTriggers,
  triggersBound,
  currentPlacement,
  disarmKeyboard,
  fitOverlay,
  giveKeyboard,
  isOverlayForeground,
  moveOverlay,
  pointerInOverlay,
  refreshRememberedWindow,
  resetKeyboardTracking,
  setOverlayVisible,
  showOverlay,
  takeKeyboard,
  watchFocus,
  type OverlayLayout,
  type PlacementCopy,
  type Rect,
  type Size,
  type TriggerBinding,
  type TriggerHandlers,
  type TriggerKeys,
} from '../overlay';

export interface FilePlatform {
  /** Sets the page logger's level and the shell's. */
  applyLogLevel(log: Logger, level: LogLevel): Promise<void>;
  /** The full name of the shell's live log file. */
  logFile(): Promise<string>;
  revealInFolder(path: string): Promise<void>;
  /** Ends the program by closing its only window. */
  closeWindow(): Promise<void>;
}

export const LOG_FILE_NAME = 'holvane.log';

export function shellFiles(): FilePlatform {
  return {
    applyLogLevel: (log, level) => applyLogLevel(log, level),
    logFile: async () => joinPath([await appLogDir(), LOG_FILE_NAME]),
    revealInFolder: (path) => revealInFolder(path),
    closeWindow: () => closeWindow(),
  };
}

/** The overlay window, the keyboard hand-over and the trigger keys, as the window half uses them. */
export interface WindowPlatform {
  showOverlay(layout: OverlayLayout, log: Logger): Promise<Size>;
  fitOverlay(content: Size, layout: OverlayLayout, log: Logger): Promise<void>;
  setOverlayVisible(visible: boolean, log: Logger): Promise<void>;
  moveOverlay(rect: Rect, log: Logger): Promise<void>;
  currentPlacement(): PlacementCopy | null;
  /** Whether the screen's pointer is over the window; null when unknown. */
  pointerInOverlay(log: Logger): Promise<boolean | null>;
  watchFocus(mode: () => string, log: Logger, lost: () => void, gained: () => void): Promise<() => Promise<void>>;
  onShowPanel(fn: () => void): Promise<Unlisten>;
  /** The screen's size or its monitors changed. */
  onMonitorsChanged(fn: () => void): Promise<Unlisten>;
  keyboard: {
    arm(log: Logger): Promise<void>;
    disarm(log: Logger): Promise<void>;
    take(log: Logger): Promise<boolean>;
    give(log: Logger, restore: boolean): Promise<boolean>;
    remember(log: Logger): Promise<void>;
    isForeground(log: Logger): Promise<boolean>;
    /** Forgets the keys seen held down, so their repeats are swallowed after a take. */
    resetTracking(): void;
  };
  bindTriggers(keys: TriggerKeys, handlers: TriggerHandlers, log: Logger): Promise<TriggerBinding>;
  /** Whether the shell may still hold keys of an earlier binding. */
  triggersBound(): boolean;
  /** Milliseconds of a monotonic clock. */
  monotonicNow(): number;
  /** Takes the focus from whichever element of the page has it. */
  blurFocused(): void;
  /** Resolves once the view has applied every pending state change. */
  viewUpdated(): Promise<void>;
}

export function shellWindow(): WindowPlatform {
  return {
    showOverlay,
    fitOverlay,
    setOverlayVisible,
    moveOverlay,
    currentPlacement,
    pointerInOverlay,
    watchFocus,
    onShowPanel: (fn) => onShowPanel(fn),
    onMonitorsChanged: (fn) => onMonitorsChanged(fn),
    keyboard: {
      arm: armKeyboard,
      disarm: disarmKeyboard,
      take: takeKeyboard,
      give: giveKeyboard,
      remember: refreshRememberedWindow,
      isForeground: isOverlayForeground,
      resetTracking: resetKeyboardTracking,
    },
    bindTriggers: (keys, handlers, log) => bindTriggers(keys, handlers, log),
    triggersBound,
    monotonicNow: () => performance.now(),
    blurFocused: () => {
      const el = typeof document === 'undefined' ? null : document.activeElement;
      if (el instanceof HTMLElement) el.blur();
    },
    viewUpdated: () => tick(),
  };
}
