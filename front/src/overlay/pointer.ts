// Where the real pointer is. The page learns that the pointer left the window
// from a pointer-leave, which never comes when the control under the pointer
// goes away in the click (a confirm button, a notice's close): the screen's
// pointer, asked of the shell, settles it.
import type { Logger } from '../log';
import { errorText } from '../util';
import { cursorPosition, outerRect } from '../shell/window';

/** Whether the pointer is over the overlay window; null when the shell cannot tell. */
export async function pointerInOverlay(log: Logger): Promise<boolean | null> {
  try {
    const [p, r] = await Promise.all([cursorPosition(), outerRect()]);
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
  } catch (err) {
    log.warn('window', 'cannot tell where the pointer is', { err: errorText(err) });
    return null;
  }
}
