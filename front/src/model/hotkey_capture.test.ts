import { describe, expect, it } from 'vitest';
import { captureHotkey, hotkeyKeyName, windowManagerNote, type HotkeyPress } from './hotkey_capture';

const press = (key: string, code: string, mods: string = ''): HotkeyPress => ({
  key,
  code,
  ctrlKey: mods.includes('c'),
  altKey: mods.includes('a'),
  shiftKey: mods.includes('s'),
  metaKey: mods.includes('w'),
});

const NO = 'Эта клавиша не подходит: ';
const FITS =
  'Подходят F1–F24, кроме F5, F11 и F12, ScrollLock, Pause, Insert, Home, End, PageUp, PageDown, а также буква или цифра с Ctrl или Alt.';
const LETTER = `${NO}нужен Ctrl или Alt (буква или цифра сама по себе не подходит).`;

describe('captureHotkey', () => {
  it.each([
    ['Enter leaves the field', press('Enter', 'Enter'), { kind: 'pass' }],
    ['Tab moves on', press('Tab', 'Tab', 's'), { kind: 'pass' }],
    ['a modifier alone waits for its key', press('Control', 'ControlLeft', 'c'), { kind: 'pass' }],
    ['a dead key of the layout', press('Dead', 'BracketLeft'), { kind: 'pass' }],
    ['Alt+F4 is the system\u2019s', press('F4', 'F4', 'a'), { kind: 'pass' }],
    ['Backspace alone clears', press('Backspace', 'Backspace'), { kind: 'clear' }],
    ['Delete alone clears', press('Delete', 'Delete'), { kind: 'clear' }],
    [
      'Shift+Backspace is refused naming Backspace',
      press('Backspace', 'Backspace', 's'),
      { kind: 'refuse', reason: `${NO}неизвестная клавиша: Backspace. ${FITS}` },
    ],
    ['T alone needs a modifier', press('t', 'KeyT'), { kind: 'refuse', reason: LETTER }],
    ['Shift is not enough for a letter', press('T', 'KeyT', 's'), { kind: 'refuse', reason: LETTER }],
    ['Ctrl+Shift+T', press('T', 'KeyT', 'cs'), { kind: 'set', text: 'Ctrl+Shift+T' }],
    ['Ctrl+Alt+T', press('t', 'KeyT', 'ca'), { kind: 'set', text: 'Ctrl+Alt+T' }],
    ['Ctrl+R reloads the window', press('r', 'KeyR', 'c'), { kind: 'refuse', reason: `${NO}R — её занимает окно.` }],
    ['Ctrl+Alt+R is free', press('r', 'KeyR', 'ca'), { kind: 'set', text: 'Ctrl+Alt+R' }],
    ['F5 with anything', press('F5', 'F5', 's'), { kind: 'refuse', reason: `${NO}F5 — её занимает окно.` }],
    ['F12', press('F12', 'F12'), { kind: 'refuse', reason: `${NO}F12 — её занимает окно.` }],
    ['F8 alone', press('F8', 'F8'), { kind: 'set', text: 'F8' }],
    ['Shift+F8', press('F8', 'F8', 's'), { kind: 'set', text: 'Shift+F8' }],
    ['F24', press('F24', 'F24'), { kind: 'set', text: 'F24' }],
    [
      'F25 is no key of the list',
      press('F25', 'F25'),
      { kind: 'refuse', reason: `${NO}неизвестная клавиша: F25. ${FITS}` },
    ],
    [
      'a keypad digit is refused naming its code',
      press('5', 'Numpad5', 'c'),
      { kind: 'refuse', reason: `${NO}неизвестная клавиша: Numpad5. ${FITS}` },
    ],
    [
      'Ctrl+Pause arrives as Cancel and is refused',
      press('Cancel', 'Pause', 'c'),
      {
        kind: 'refuse',
        reason: `${NO}Pause с Ctrl Windows передаёт как другую клавишу, и запись не сработала бы. Pause подходит сама, с Alt или с Shift.`,
      },
    ],
    ['Pause alone', press('Pause', 'Pause'), { kind: 'set', text: 'Pause' }],
    ['Alt+Pause', press('Pause', 'Pause', 'a'), { kind: 'set', text: 'Alt+Pause' }],
    ['a Russian letter takes its physical key', press('е', 'KeyT', 'ca'), { kind: 'set', text: 'Ctrl+Alt+T' }],
    ['Alt changes the value, the key stays', press('†', 'KeyT', 'a'), { kind: 'set', text: 'Alt+T' }],
    ['Ctrl+digit', press('7', 'Digit7', 'c'), { kind: 'set', text: 'Ctrl+7' }],
    ['a Russian letter alone is still a letter', press('е', 'KeyT'), { kind: 'refuse', reason: LETTER }],
    [
      'Win is never written',
      press('F8', 'F8', 'w'),
      { kind: 'refuse', reason: `${NO}клавиша Win в записи не используется.` },
    ],
    [
      'Win with Backspace does not clear',
      press('Backspace', 'Backspace', 'w'),
      { kind: 'refuse', reason: `${NO}клавиша Win в записи не используется.` },
    ],
    ['Ctrl+Home', press('Home', 'Home', 'c'), { kind: 'set', text: 'Ctrl+Home' }],
    ['Ctrl+Plus', press('+', 'Equal', 'cs'), { kind: 'refuse', reason: `${NO}неизвестная клавиша: Plus. ${FITS}` }],
    ['Ctrl+Space', press(' ', 'Space', 'c'), { kind: 'refuse', reason: `${NO}неизвестная клавиша: Space. ${FITS}` }],
  ])('%s', (_what, event, outcome) => {
    expect(captureHotkey(event)).toEqual(outcome);
  });
});

describe('hotkeyKeyName', () => {
  it.each([
    ['', 'IntlBackslash', { name: 'IntlBackslash', known: false, letterOrDigit: false }],
    ['ScrollLock', 'ScrollLock', { name: 'ScrollLock', known: true, letterOrDigit: false }],
    ['ё', 'Backquote', { name: 'ё', known: false, letterOrDigit: false }],
    ['q', 'KeyQ', { name: 'Q', known: true, letterOrDigit: true }],
  ])('%s / %s', (key, code, name) => {
    expect(hotkeyKeyName(key, code)).toEqual(name);
  });
});

describe('windowManagerNote', () => {
  it.each([
    ['Ctrl+F1', true],
    ['Ctrl+F5', true],
    ['Ctrl+F12', true],
    ['Ctrl+F13', false],
    ['F5', false],
    ['Ctrl+Shift+F5', false],
    ['Alt+F5', false],
  ])('%s: the workspace note %s', (text, noted) => {
    const note = windowManagerNote(text);
    expect(note !== null).toBe(noted);
    if (note) expect(note.startsWith(`${text} забирают себе некоторые оконные менеджеры Linux`)).toBe(true);
  });

  it.each(['Ctrl+Alt+F1', 'Ctrl+Alt+F12'])('%s: the console note', (text) => {
    expect(windowManagerNote(text)).toBe(
      `${text} в Linux переключает на текстовую консоль, и игра с экрана уйдёт. Если так и вышло, выбери другую клавишу.`,
    );
  });
  it('Ctrl+Alt+F13 has none', () => expect(windowManagerNote('Ctrl+Alt+F13')).toBeNull());
});
