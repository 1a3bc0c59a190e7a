// A trigger key recorded from one key press in a settings field: which presses
// the field leaves to the system, which clear the key, which are refused and
// why, and the text a good press writes.

/** The part of a keyboard event the capture reads. */
export interface HotkeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

export type CaptureOutcome =
  { kind: 'pass' } | { kind: 'clear' } | { kind: 'refuse'; reason: string } | { kind: 'set'; text: string };

export interface HotkeyKeyName {
  name: string;
  known: boolean;
  letterOrDigit: boolean;
}

// Keys that move the focus, edit the field or only modify another key.
const PASSED = new Set([
  'Enter',
  'Escape',
  'Tab',
  'Control',
  'Alt',
  'Shift',
  'Meta',
  'OS',
  'AltGraph',
  'Dead',
  'Process',
  'Unidentified',
]);
const NAMED_KEYS = new Set(['ScrollLock', 'Pause', 'Insert', 'Home', 'End', 'PageUp', 'PageDown']);
const FUNCTION_KEY = /^F([1-9]|1\d|2[0-4])$/;
const LATIN_OR_DIGIT = /^[A-Za-z0-9]$/;
const PHYSICAL_LETTER = /^Key([A-Z])$/;
const PHYSICAL_DIGIT = /^Digit([0-9])$/;
const WINDOW_KEYS = new Set(['F5', 'F11', 'F12']);

const REFUSED = 'Эта клавиша не подходит: ';
const WHAT_FITS =
  'Подходят F1–F24, кроме F5, F11 и F12, ScrollLock, Pause, Insert, Home, End, PageUp, PageDown, а также буква или цифра с Ctrl или Alt.';

const refuse = (text: string): CaptureOutcome => ({ kind: 'refuse', reason: REFUSED + text });

/** The key's name from its value and, where the layout or a modifier changed the value, its physical key. */
export function hotkeyKeyName(key: string, code: string): HotkeyKeyName {
  // Ctrl+Pause arrives as Cancel.
  if (key === 'Cancel' && code === 'Pause') return { name: 'Pause', known: true, letterOrDigit: false };
  if (FUNCTION_KEY.test(key) || NAMED_KEYS.has(key)) return { name: key, known: true, letterOrDigit: false };
  if (code.startsWith('Numpad')) return { name: code, known: false, letterOrDigit: false };
  if (LATIN_OR_DIGIT.test(key)) return { name: key.toUpperCase(), known: true, letterOrDigit: true };
  const physical = PHYSICAL_LETTER.exec(code) ?? PHYSICAL_DIGIT.exec(code);
  if (physical) return { name: physical[1], known: true, letterOrDigit: true };
  const name = key === '+' ? 'Plus' : key === ' ' ? 'Space' : key === '' ? code : key;
  return { name, known: false, letterOrDigit: false };
}

export function captureHotkey(press: HotkeyPress): CaptureOutcome {
  const { key, ctrlKey: ctrl, altKey: alt, shiftKey: shift, metaKey: win } = press;
  if (PASSED.has(key) || (alt && key === 'F4')) return { kind: 'pass' };
  if (!ctrl && !alt && !shift && !win && (key === 'Backspace' || key === 'Delete')) return { kind: 'clear' };
  const { name, known, letterOrDigit } = hotkeyKeyName(key, press.code);
  if (win) return refuse('клавиша Win в записи не используется.');
  if (!known) return refuse(`неизвестная клавиша: ${name}. ${WHAT_FITS}`);
  if (WINDOW_KEYS.has(name) || (name === 'R' && ctrl && !alt)) return refuse(`${name} — её занимает окно.`);
  if (name === 'Pause' && ctrl) {
    return refuse(
      'Pause с Ctrl Windows передаёт как другую клавишу, и запись не сработала бы. Pause подходит сама, с Alt или с Shift.',
    );
  }
  if (letterOrDigit && !ctrl && !alt) return refuse('нужен Ctrl или Alt (буква или цифра сама по себе не подходит).');
  return { kind: 'set', text: `${ctrl ? 'Ctrl+' : ''}${alt ? 'Alt+' : ''}${shift ? 'Shift+' : ''}${name}` };
}

// Keys the desktop on Linux takes before any program: window managers that
// switch workspaces with Ctrl+F1…F12 (fluxbox and xfwm4 by default), so the
// desktop moves and the game loses the focus; and Ctrl+Alt+F1…F12, with which
// the X server switches to a text console. The keys stay allowed, since the
// player may have freed them.
const WORKSPACE_KEY = /^Ctrl\+F([1-9]|1[0-2])$/;
const CONSOLE_KEY = /^Ctrl\+Alt\+F([1-9]|1[0-2])$/;

/** A note for a captured key that the desktop may take for itself, or null. */
export function windowManagerNote(text: string): string | null {
  if (WORKSPACE_KEY.test(text)) {
    return `${text} забирают себе некоторые оконные менеджеры Linux (fluxbox и xfwm4 переключают ею рабочий стол): окно откроется, но игра может потерять фокус. Если так и вышло, выбери другую клавишу.`;
  }
  if (CONSOLE_KEY.test(text)) {
    return `${text} в Linux переключает на текстовую консоль, и игра с экрана уйдёт. Если так и вышло, выбери другую клавишу.`;
  }
  return null;
}
