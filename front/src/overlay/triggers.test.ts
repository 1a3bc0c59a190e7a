import { describe, expect, test, vi } from 'vitest';
import { recordingLogger } from '../log/testing/recording_logger';
import type { TriggerPayload } from '../shell/events';
import {
  bindTriggers,
  clearEmptyKeyErrors,
  createTriggerSuspender,
  GENERIC_TRIGGER_ERROR,
  nextBoundFlag,
  shownTriggerError,
  triggersBound,
  triggersNeedShell,
  type TriggerShell,
} from './triggers';

/** A shell with one event channel: emit() reaches every listener still registered. */
function fakeShell(answer: () => Promise<(string | null)[]>) {
  const listeners = new Set<(p: TriggerPayload) => void>();
  const calls: unknown[] = [];
  const shell: TriggerShell = {
    setTriggerKeys: (keys) => {
      calls.push(keys);
      return answer();
    },
    onTrigger: async (fn) => {
      listeners.add(fn);
      return async () => void listeners.delete(fn);
    },
  };
  return {
    shell,
    calls,
    listeners,
    emit: (name: string) => [...listeners].forEach((fn) => fn({ name } as TriggerPayload)),
  };
}

const handlers = () => ({ panel: vi.fn(), depart: vi.fn(), arrive: vi.fn() });

describe('bindTriggers', () => {
  test('maps the answer by index and logs what was assigned and rejected', async () => {
    const log = recordingLogger();
    const { shell, calls } = fakeShell(async () => [null, null, 'нужен Ctrl или Alt']);
    const keys = { panel: 'Ctrl+F5', depart: '  ', arrive: 'Shift+A' };
    const r = await bindTriggers(keys, handlers(), log, shell);
    expect(r).toEqual({ errors: { panel: null, depart: null, arrive: 'нужен Ctrl или Alt' }, reached: true });
    expect(calls).toEqual([keys]); // blanks are passed as they are
    expect(log.named('bound')).toEqual([
      { level: 'info', category: 'trigger', message: 'bound', data: { assigned: ['panel'], rejected: ['arrive'] } },
    ]);
  });

  test('a short answer leaves the missing triggers without an error', async () => {
    const { shell } = fakeShell(async () => ['bad']);
    const r = await bindTriggers({ panel: 'A', depart: 'B', arrive: 'C' }, handlers(), recordingLogger(), shell);
    expect(r.errors).toEqual({ panel: 'bad', depart: null, arrive: null });
  });

  test('a failed call gives every set key the failure text, keeps the listener, and does not count as reached', async () => {
    const log = recordingLogger();
    const { shell, listeners } = fakeShell(async () => {
      throw new Error('cannot start the hook thread');
    });
    const r = await bindTriggers({ panel: 'Ctrl+F5', depart: '', arrive: 'Alt+1' }, handlers(), log, shell);
    expect(r).toEqual({
      errors: { panel: 'cannot start the hook thread', depart: null, arrive: 'cannot start the hook thread' },
      reached: false,
    });
    expect(log.named('cannot set the trigger keys')[0]).toMatchObject({
      level: 'error',
      data: { err: 'cannot start the hook thread' },
    });
    expect(listeners.size).toBe(1);
  });

  test('a failure to listen does not call the shell', async () => {
    const log = recordingLogger();
    const setTriggerKeys = vi.fn();
    const shell: TriggerShell = {
      setTriggerKeys,
      onTrigger: async () => {
        throw 'no event plugin';
      },
    };
    const r = await bindTriggers({ panel: '', depart: 'Alt+2', arrive: '' }, handlers(), log, shell);
    expect(r).toEqual({ errors: { panel: null, depart: 'no event plugin', arrive: null }, reached: false });
    expect(setTriggerKeys).not.toHaveBeenCalled();
    expect(log.named('cannot listen for trigger events')).toHaveLength(1);
  });

  test('binding twice replaces the listener; unknown names are warned and dropped', async () => {
    const log = recordingLogger();
    const { shell, emit, listeners } = fakeShell(async () => [null, null, null]);
    const first = handlers();
    const second = handlers();
    await bindTriggers({ panel: '', depart: 'Alt+2', arrive: '' }, first, log, shell);
    await bindTriggers({ panel: '', depart: 'Alt+2', arrive: '' }, second, log, shell);
    expect(listeners.size).toBe(1);
    emit('depart');
    emit('nonsense');
    expect(first.depart).not.toHaveBeenCalled();
    expect(second.depart).toHaveBeenCalledTimes(1);
    expect(log.named('received')).toHaveLength(1);
    expect(log.named('unknown trigger name')[0]).toMatchObject({ level: 'warn', data: { name: 'nonsense' } });
  });

  test('the shell answering is known even when the "bound" line is not written', async () => {
    const quiet = { ...recordingLogger(), info: () => undefined };
    const { shell } = fakeShell(async () => [null, null, null]);
    const r = await bindTriggers({ panel: '', depart: '', arrive: '' }, handlers(), quiet, shell);
    expect(r.reached).toBe(true);
  });
});

describe('the binding held', () => {
  test('keys set count as held by the shell; a clearing it answered ends that, one that failed does not', async () => {
    let fail = false;
    const { shell } = fakeShell(async () => {
      if (fail) throw new Error('no shell');
      return [null, null, null];
    });
    const none = { panel: '', depart: '', arrive: '' };
    await bindTriggers(none, handlers(), recordingLogger(), shell);
    expect(triggersBound()).toBe(false);
    await bindTriggers({ panel: '', depart: 'Alt+2', arrive: '' }, handlers(), recordingLogger(), shell);
    expect(triggersBound()).toBe(true);
    fail = true;
    await bindTriggers(none, handlers(), recordingLogger(), shell);
    expect(triggersBound()).toBe(true);
    fail = false;
    await bindTriggers(none, handlers(), recordingLogger(), shell);
    expect(triggersBound()).toBe(false);
  });
});

describe('trigger rules', () => {
  test.each([
    [null, null],
    ['нужен Ctrl или Alt', 'нужен Ctrl или Alt'],
    ['  Неизвестная клавиша', '  Неизвестная клавиша'],
    ['cannot start the hook thread', GENERIC_TRIGGER_ERROR],
    ['   ', GENERIC_TRIGGER_ERROR],
    ['', GENERIC_TRIGGER_ERROR],
  ])('shownTriggerError(%j)', (raw, shown) => expect(shownTriggerError(raw)).toBe(shown));

  const none = { panel: '', depart: ' ', arrive: '' };
  const some = { panel: '', depart: 'Alt+2', arrive: '' };
  test.each([
    [none, false, false],
    [none, true, true],
    [some, false, true],
  ])('triggersNeedShell(%o, %s) = %s', (keys, bound, want) => expect(triggersNeedShell(keys, bound)).toBe(want));

  test.each([
    [some, false, false, true],
    [none, true, true, false],
    [none, true, false, true], // a failed clearing is tried again
    [none, false, false, false],
  ])('nextBoundFlag(%o, %s, %s) = %s', (keys, before, answered, want) =>
    expect(nextBoundFlag(keys, before, answered)).toBe(want),
  );

  test('clearEmptyKeyErrors drops only the errors of blank keys, and keeps the object when nothing changes', () => {
    const errors = { panel: 'old', depart: 'x', arrive: null };
    expect(clearEmptyKeyErrors({ panel: '  ', depart: 'Alt+2', arrive: '' }, errors)).toEqual({
      panel: null,
      depart: 'x',
      arrive: null,
    });
    const clean = { panel: null, depart: 'x', arrive: null };
    expect(clearEmptyKeyErrors(some, clean)).toBe(clean);
  });
});

describe('createTriggerSuspender', () => {
  function setup() {
    const timers: { fn: () => void; ms: number; id: number }[] = [];
    let next = 1;
    const t = {
      set: (fn: () => void, ms: number) => {
        timers.push({ fn, ms, id: next });
        return next++;
      },
      clear: (id: unknown) => {
        const i = timers.findIndex((x) => x.id === id);
        if (i >= 0) timers.splice(i, 1);
      },
    };
    const actions = { suspend: vi.fn(), resume: vi.fn() };
    const s = createTriggerSuspender(actions, 50, t);
    const fire = () => timers.splice(0).forEach((x) => x.fn());
    return { s, actions, timers, fire };
  }

  test('focus, blur and focus again within the delay suspend once and never resume', () => {
    const { s, actions, fire } = setup();
    s.focus();
    s.blur();
    s.focus();
    fire();
    expect(actions.suspend).toHaveBeenCalledTimes(1);
    expect(actions.resume).not.toHaveBeenCalled();
    expect(s.suspended).toBe(true);
  });

  test('blur alone resumes after the delay; a second blur schedules nothing more', () => {
    const { s, actions, timers, fire } = setup();
    s.focus();
    s.blur();
    s.blur();
    expect(timers.map((x) => x.ms)).toEqual([50]);
    expect(actions.resume).not.toHaveBeenCalled();
    fire();
    expect(actions.resume).toHaveBeenCalledTimes(1);
    expect(s.suspended).toBe(false);
  });

  test('release resumes at once and cancels a pending resume; blur while not suspended does nothing', () => {
    const { s, actions, timers, fire } = setup();
    s.blur();
    expect(timers).toHaveLength(0);
    s.focus();
    s.blur();
    s.release();
    expect(actions.resume).toHaveBeenCalledTimes(1);
    fire();
    expect(actions.resume).toHaveBeenCalledTimes(1);
    s.release();
    expect(actions.resume).toHaveBeenCalledTimes(1);
  });
});
