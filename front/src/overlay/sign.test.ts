import { describe, expect, test } from 'vitest';
import { keyboardSign, statusSlotClick } from './sign';

const status = { title: 'Цены обновлены', stale: true, busy: true, extra: 1 };

describe('keyboardSign', () => {
  test('held wins over gone and hides the service status', () => {
    expect(keyboardSign(true, status, true)).toEqual({
      sign: true,
      text: 'Esc — в игру',
      muted: false,
      title: 'Клавиатура у окна: Esc или клик сюда возвращают её игре',
      stale: false,
      busy: false,
    });
  });

  test('gone: a muted sign with a no-break space and the idle time', () => {
    expect(keyboardSign(false, status, true)).toEqual({
      sign: true,
      text: 'Клавиатура у\u00a0игры',
      muted: true,
      title: 'Клавиатура вернулась игре сама: 15 секунд не было ни одной клавиши. Чтобы печатать снова, кликни в поле',
      stale: false,
      busy: false,
    });
  });

  test('otherwise the slot shows the service status', () => {
    expect(keyboardSign(false, status)).toEqual({
      sign: false,
      text: '',
      muted: false,
      title: 'Цены обновлены',
      stale: true,
      busy: true,
    });
  });
});

describe('statusSlotClick', () => {
  test.each([
    [true, 10_000, 9_900, true, 'give-back'],
    [false, 10_000, 0, true, 'ignore'],
    [false, 10_300, 10_000, false, 'ignore'],
    [false, 10_699, 10_000, false, 'ignore'],
    [false, 10_700, 10_000, false, 'refresh'],
    [false, 10_800, 10_000, false, 'refresh'],
    [false, 9_000, 10_000, false, 'refresh'], // a sign time in the future is no reason to ignore
    [false, 10_000, -Infinity, false, 'refresh'],
  ])('held %s, now %s, gone at %s, gone sign %s: %s', (held, now, goneAt, gone, want) => {
    expect(statusSlotClick(held, now, goneAt, gone)).toBe(want);
  });
});
