// The window steps of the keyboard hand-over, through the shell's foreground
// commands and the window's focusable flag. The holder decides when; these
// only do and log.
import type { Logger } from '../log';
import { errorText } from '../util';
import { panelIsForeground, rememberForeground, restoreForeground, takeForeground } from '../shell/commands';
import { setFocusable } from '../shell/window';

export async function armKeyboard(log: Logger): Promise<void> {
  try {
    await rememberForeground();
    await setFocusable(true);
    log.debug('window', 'armed: the pointer is over a field, a press on it activates the window');
  } catch (err) {
    log.error('window', 'cannot arm the window', { err: errorText(err) });
    await setFocusable(false).catch(() => undefined);
    throw err;
  }
}

export async function disarmKeyboard(log: Logger): Promise<void> {
  try {
    await setFocusable(false);
    log.debug('window', 'disarmed: the pointer left the field, the window cannot be activated');
  } catch (err) {
    log.error('window', 'cannot disarm the window', { err: errorText(err) });
    throw err;
  }
}

export async function takeKeyboard(log: Logger): Promise<boolean> {
  try {
    await rememberForeground();
    await setFocusable(true);
    const foreground = await takeForeground();
    if (foreground) {
      log.info('window', 'keyboard taken', { foreground });
    } else {
      log.warn(
        'window',
        'keyboard NOT taken: the window manager refused to bring the window to the front, the keys still go to the game. Click the field once more: with the pointer on a field the click itself activates the window',
        { foreground },
      );
    }
    return foreground;
  } catch (err) {
    log.error('window', 'cannot take the keyboard', { err: errorText(err) });
    await giveKeyboard(log, true).catch(() => undefined);
    throw err;
  }
}

/** When the shell cannot tell, the overlay counts as being in front, so a give-back still happens. */
export async function isOverlayForeground(log: Logger): Promise<boolean> {
  try {
    return await panelIsForeground();
  } catch (err) {
    log.warn('window', 'cannot ask whether the window is the foreground one', { err: errorText(err) });
    return true;
  }
}

export async function giveKeyboard(log: Logger, restore: boolean): Promise<boolean> {
  try {
    await setFocusable(false);
    const restored = restore ? await restoreForeground() : null;
    log.info('window', 'keyboard given', { restore, restored });
    return restored === true;
  } catch (err) {
    log.error('window', 'cannot give the keyboard back', { restore, err: errorText(err) });
    throw err;
  }
}

// The page refreshes every 400 ms while armed; a failing shell is told once
// per run of failures, not at every poll.
let refreshFailureTold = false;

export async function refreshRememberedWindow(log: Logger): Promise<void> {
  try {
    await rememberForeground(true);
    refreshFailureTold = false;
  } catch (err) {
    if (!refreshFailureTold) {
      refreshFailureTold = true;
      log.warn('window', 'cannot refresh the remembered window', { err: errorText(err) });
    }
  }
}
