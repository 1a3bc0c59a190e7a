// The keyboard sign in the header's status slot, and what a click on that slot means.

/** Seconds without a key after which the keyboard goes back to the game. */
export const IDLE_GIVE_BACK_SEC = 15;
/** A click this soon after the held sign went away was aimed at that sign. */
export const SIGN_CLICK_GRACE_MS = 700;

export interface ServiceStatus {
  title: string;
  stale: boolean;
  busy: boolean;
}

export interface KeyboardSign {
  /** A keyboard sign occupies the slot. */
  sign: boolean;
  text: string;
  muted: boolean;
  title: string;
  stale: boolean;
  busy: boolean;
}

export const HELD_SIGN_TEXT = 'Esc — в игру';
export const HELD_SIGN_TITLE = 'Клавиатура у окна: Esc или клик сюда возвращают её игре';
export const GONE_SIGN_TEXT = 'Клавиатура у\u00a0игры';
export const GONE_SIGN_TITLE = `Клавиатура вернулась игре сама: ${IDLE_GIVE_BACK_SEC} секунд не было ни одной клавиши. Чтобы печатать снова, кликни в поле`;

export function keyboardSign(held: boolean, status: ServiceStatus, gone = false): KeyboardSign {
  if (held)
    return { sign: true, text: HELD_SIGN_TEXT, muted: false, title: HELD_SIGN_TITLE, stale: false, busy: false };
  if (gone) return { sign: true, text: GONE_SIGN_TEXT, muted: true, title: GONE_SIGN_TITLE, stale: false, busy: false };
  return { sign: false, text: '', muted: false, title: status.title, stale: status.stale, busy: status.busy };
}

export type SlotClick = 'give-back' | 'ignore' | 'refresh';

export function statusSlotClick(held: boolean, nowMs: number, signGoneAtMs: number, gone = false): SlotClick {
  if (held) return 'give-back';
  if (gone) return 'ignore';
  const since = nowMs - signGoneAtMs;
  if (since >= 0 && since < SIGN_CLICK_GRACE_MS) return 'ignore';
  return 'refresh';
}
