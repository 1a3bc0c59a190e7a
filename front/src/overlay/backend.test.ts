// The backend's window steps against a recorded shell: the order of the
// calls, the answers and the log texts of each failure.
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { recordingLogger } from '../log/testing/recording_logger';

const calls: string[] = [];
const fail = new Set<string>();
const answers = { take: true, restore: true, foreground: false };
const step = (name: string) => {
  calls.push(name);
  if (fail.has(name)) throw new Error(`${name} failed`);
};

vi.mock('../shell/commands', () => ({
  rememberForeground: async (quiet?: boolean) => step(quiet ? 'remember(quiet)' : 'remember'),
  takeForeground: async () => (step('take'), answers.take),
  restoreForeground: async () => (step('restore'), answers.restore),
  panelIsForeground: async () => (step('isForeground'), answers.foreground),
}));
vi.mock('../shell/window', () => ({
  setFocusable: async (v: boolean) => step(`focusable(${v})`),
}));

const b = await import('./backend');

beforeEach(() => {
  calls.length = 0;
  fail.clear();
  Object.assign(answers, { take: true, restore: true, foreground: false });
});

describe('arming', () => {
  test('arm remembers the game window, then makes the window focusable', async () => {
    const log = recordingLogger();
    await b.armKeyboard(log);
    expect(calls).toEqual(['remember', 'focusable(true)']);
    expect(log.entries[0]).toMatchObject({
      level: 'debug',
      category: 'window',
      message: 'armed: the pointer is over a field, a press on it activates the window',
    });
  });

  test('a failed arm leaves the window not focusable and passes the failure on', async () => {
    const log = recordingLogger();
    fail.add('focusable(true)');
    await expect(b.armKeyboard(log)).rejects.toThrow('focusable(true) failed');
    expect(calls).toEqual(['remember', 'focusable(true)', 'focusable(false)']);
    expect(log.named('cannot arm the window')[0].data).toEqual({ err: 'focusable(true) failed' });
  });

  test('disarm', async () => {
    const log = recordingLogger();
    await b.disarmKeyboard(log);
    fail.add('focusable(false)');
    await expect(b.disarmKeyboard(log)).rejects.toThrow();
    expect(log.entries.map((e) => e.message)).toEqual([
      'disarmed: the pointer left the field, the window cannot be activated',
      'cannot disarm the window',
    ]);
  });
});

describe('taking and giving', () => {
  test('take: remember, focusable, foreground; a refusal is warned and answered', async () => {
    const log = recordingLogger();
    expect(await b.takeKeyboard(log)).toBe(true);
    expect(calls).toEqual(['remember', 'focusable(true)', 'take']);
    answers.take = false;
    expect(await b.takeKeyboard(log)).toBe(false);
    expect(log.entries.map((e) => [e.level, e.message.slice(0, 40), e.data])).toEqual([
      ['info', 'keyboard taken', { foreground: true }],
      ['warn', 'keyboard NOT taken: the window manager r', { foreground: false }],
    ]);
  });

  test('a failed take gives the keyboard back with a restore, then passes the failure on', async () => {
    const log = recordingLogger();
    fail.add('take');
    await expect(b.takeKeyboard(log)).rejects.toThrow('take failed');
    expect(calls).toEqual(['remember', 'focusable(true)', 'take', 'focusable(false)', 'restore']);
    expect(log.entries.map((e) => e.message)).toEqual(['cannot take the keyboard', 'keyboard given']);
  });

  test('give with and without restoring', async () => {
    const log = recordingLogger();
    expect(await b.giveKeyboard(log, true)).toBe(true);
    expect(await b.giveKeyboard(log, false)).toBe(false);
    answers.restore = false;
    expect(await b.giveKeyboard(log, true)).toBe(false);
    expect(calls).toEqual(['focusable(false)', 'restore', 'focusable(false)', 'focusable(false)', 'restore']);
    expect(log.named('keyboard given').map((e) => e.data)).toEqual([
      { restore: true, restored: true },
      { restore: false, restored: null },
      { restore: true, restored: false },
    ]);
    fail.add('restore');
    await expect(b.giveKeyboard(log, true)).rejects.toThrow();
    expect(log.named('cannot give the keyboard back')[0].data).toEqual({ restore: true, err: 'restore failed' });
  });

  test('when the shell cannot tell, the overlay counts as in front', async () => {
    const log = recordingLogger();
    expect(await b.isOverlayForeground(log)).toBe(false);
    fail.add('isForeground');
    expect(await b.isOverlayForeground(log)).toBe(true);
    expect(log.named('cannot ask whether the window is the foreground one')).toHaveLength(1);
  });
});

test('a failing refresh is warned once per run of failures and never passed on', async () => {
  const log = recordingLogger();
  fail.add('remember(quiet)');
  await b.refreshRememberedWindow(log);
  await b.refreshRememberedWindow(log);
  expect(log.named('cannot refresh the remembered window')).toHaveLength(1);
  fail.clear();
  await b.refreshRememberedWindow(log);
  fail.add('remember(quiet)');
  await b.refreshRememberedWindow(log);
  expect(log.named('cannot refresh the remembered window')).toHaveLength(2);
  expect(calls.every((c) => c === 'remember(quiet)')).toBe(true);
});
