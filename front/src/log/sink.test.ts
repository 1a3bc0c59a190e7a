import { afterEach, describe, expect, it } from 'vitest';
import { createLogSink } from './sink';
import { createLogger } from './logger';
import { applyLogLevel } from './level';
import type { LogLevel } from './types';
import { installShell, removeShell, type ShellCall } from '../shell/testing/fake_shell';

type Message = ShellCall;
type Answer = (m: Message) => Promise<unknown>;

// Stands in for the shell's script message handler, which the bridge looks up on
// every call.
const fakeShell = (answer: Answer): Message[] => installShell(answer);

afterEach(removeShell);

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('createLogSink', () => {
  it.each<[LogLevel, number]>([
    ['debug', 2],
    ['info', 3],
    ['warn', 4],
    ['error', 5],
  ])('sends %s lines at plugin level %i', (level, number) => {
    const seen = fakeShell(async () => ({ ok: null }));
    createLogSink().write(level, '[app] started');
    expect(seen).toEqual([{ cmd: 'plugin:log|log', args: { level: number, message: '[app] started' } }]);
  });

  it('keeps the order of the calls', () => {
    const seen = fakeShell(async () => ({ ok: null }));
    const log = createLogger(createLogSink());
    log.info('sync', 'one');
    log.error('sync', 'two', { n: 2 });
    expect(seen.map((m) => m.args.message)).toEqual(['[sync] one', '[sync] two {"n":2}']);
  });

  it.each<[string, Answer | null]>([
    ['the shell refuses the line', async () => ({ err: 'log target closed' })],
    ['the call is rejected', () => Promise.reject(new Error('bridge gone'))],
    [
      'the handler throws at once',
      () => {
        throw new Error('no handler');
      },
    ],
    ['the page runs outside the shell', null],
  ])('returns normally and raises nothing when %s', async (_n, answer) => {
    if (answer) fakeShell(answer);
    // Vitest fails the run on an unhandled rejection, so a leaked failure shows.
    expect(() => createLogger(createLogSink()).error('crash', 'x')).not.toThrow();
    await settle();
  });

  it('does not wait for the shell', () => {
    let release: () => void = () => undefined;
    fakeShell(
      () =>
        new Promise((r) => {
          release = () => r({ ok: null });
        }),
    );
    const result = createLogSink().write('info', '[app] x');
    expect(result).toBeUndefined();
    release();
  });
});

describe('applyLogLevel', () => {
  function recorder() {
    const lines: string[] = [];
    return { lines, logger: createLogger({ write: (_l, line) => void lines.push(line) }) };
  }

  it('sets the page first and then asks the shell', async () => {
    const { lines, logger } = recorder();
    const seen = fakeShell(async () => ({ ok: null }));
    const pending = applyLogLevel(logger, 'warn');
    logger.info('app', 'dropped already');
    await pending;
    expect(seen).toEqual([{ cmd: 'set_log_level', args: { level: 'warn' } }]);
    logger.warn('app', 'kept');
    expect(lines).toEqual(['[app] kept']);
  });

  it("keeps the page level and logs the shell's refusal as a warning", async () => {
    const { lines, logger } = recorder();
    fakeShell(async (m) => (m.cmd === 'set_log_level' ? { err: 'unknown level: loud' } : { ok: null }));
    await applyLogLevel(logger, 'warn');
    expect(lines).toEqual(['[log] failed to set the shell log level {"level":"warn","err":"unknown level: loud"}']);
    logger.info('app', 'still dropped');
    expect(lines).toHaveLength(1);
  });

  it('survives a call that fails outright', async () => {
    const { lines, logger } = recorder();
    await expect(applyLogLevel(logger, 'error')).resolves.toBeUndefined();
    // Outside the shell the call fails; its warning lies below the new level.
    expect(lines).toEqual([]);
    await applyLogLevel(logger, 'debug');
    expect(lines).toEqual([
      '[log] failed to set the shell log level {"level":"debug","err":"shell unavailable: set_log_level"}',
    ]);
  });
});
