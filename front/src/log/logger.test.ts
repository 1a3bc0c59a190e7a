import { describe, expect, it } from 'vitest';
import { createLogger } from './logger';
import { formatLogLine } from './format';
import { installCrashHooks } from './crash';
import type { LogLevel, LogSink } from './types';

function capture(): LogSink & { lines: { level: LogLevel; line: string }[] } {
  const lines: { level: LogLevel; line: string }[] = [];
  return { lines, write: (level, line) => void lines.push({ level, line }) };
}

function namedError(name: string, message: string): Error {
  const e = new Error(message);
  e.name = name;
  e.stack = `${name}: ${message}\n    at here`;
  return e;
}

describe('formatLogLine', () => {
  const cyclic: Record<string, unknown> = { a: 1 };
  cyclic.self = cyclic;
  const withExtras = Object.assign(namedError('TypeError', 'bad'), { body: 'huge', code: 7 });
  const stack = 'TypeError: bad\n    at here';

  it.each<[string, unknown, string]>([
    ['no data', undefined, '[sync] pass done'],
    ['an object', { n: 3 }, '[sync] pass done {"n":3}'],
    ['null', null, '[sync] pass done null'],
    ['zero', 0, '[sync] pass done 0'],
    ['a text', 'x', '[sync] pass done "x"'],
    ['members in their own order', { b: 1, a: [1, 'two', null] }, '[sync] pass done {"b":1,"a":[1,"two",null]}'],
    [
      'an error at depth',
      { err: withExtras },
      `[sync] pass done {"err":${JSON.stringify({ name: 'TypeError', message: 'bad', stack })}}`,
    ],
    [
      'an error at the top',
      withExtras,
      `[sync] pass done ${JSON.stringify({ name: 'TypeError', message: 'bad', stack })}`,
    ],
    [
      'errors in a list',
      { list: [withExtras] },
      `[sync] pass done {"list":[${JSON.stringify({ name: 'TypeError', message: 'bad', stack })}]}`,
    ],
    ['a cyclic value', cyclic, '[sync] pass done "[unserializable]"'],
    ['a big integer', { n: 10n }, '[sync] pass done "[unserializable]"'],
    ['a function', () => 1, '[sync] pass done "[unserializable]"'],
    ['a symbol', Symbol('s'), '[sync] pass done "[unserializable]"'],
  ])('%s', (_name, data, line) => {
    expect(formatLogLine('sync', 'pass done', data)).toBe(line);
  });

  it('writes an error with a toJSON of its own as an error', () => {
    const e = Object.assign(namedError('UexError', 'http 500'), { toJSON: () => ({ body: 'secret-ish and long' }) });
    expect(formatLogLine('uex', 'x', { e })).toBe(
      `[uex] x {"e":${JSON.stringify({ name: 'UexError', message: 'http 500', stack: e.stack })}}`,
    );
    expect(formatLogLine('uex', 'x', e)).toBe(
      `[uex] x ${JSON.stringify({ name: 'UexError', message: 'http 500', stack: e.stack })}`,
    );
  });

  it('keeps what toJSON gives for other values', () => {
    expect(formatLogLine('app', 'at', { d: new Date(0) })).toBe('[app] at {"d":"1970-01-01T00:00:00.000Z"}');
  });

  it('writes a named error kind with its own name', () => {
    class NewerThing extends Error {
      readonly schema = 3;
      constructor() {
        super('newer');
        this.name = 'NewerThing';
      }
    }
    const parsed = JSON.parse(formatLogLine('db', 'x', { e: new NewerThing() }).slice('[db] x '.length));
    expect(Object.keys(parsed.e)).toEqual(['name', 'message', 'stack']);
    expect(parsed.e.name).toBe('NewerThing');
  });
});

describe('createLogger', () => {
  const calls: LogLevel[] = ['debug', 'info', 'warn', 'error'];

  it.each<[LogLevel, LogLevel[]]>([
    ['debug', ['debug', 'info', 'warn', 'error']],
    ['info', ['info', 'warn', 'error']],
    ['warn', ['warn', 'error']],
    ['error', ['error']],
  ])('after setLevel(%s) passes %j', (level, passed) => {
    const sink = capture();
    const log = createLogger(sink);
    log.setLevel(level);
    for (const c of calls) log[c]('app', c);
    expect(sink.lines.map((l) => l.level)).toEqual(passed);
    expect(sink.lines.map((l) => l.line)).toEqual(passed.map((c) => `[app] ${c}`));
  });

  it('starts at the given level and lets everything pass by default', () => {
    const quiet = capture();
    createLogger(quiet, 'error').warn('app', 'w');
    expect(quiet.lines).toEqual([]);
    const open = capture();
    createLogger(open).debug('app', 'd', { a: 1 });
    expect(open.lines).toEqual([{ level: 'debug', line: '[app] d {"a":1}' }]);
  });

  it('keeps its level when handed a word outside the four', () => {
    const sink = capture();
    const log = createLogger(sink, 'warn');
    log.setLevel('verbose' as LogLevel);
    log.info('app', 'i');
    log.warn('app', 'w');
    expect(sink.lines.map((l) => l.line)).toEqual(['[app] w']);
  });

  it('formats nothing below the level', () => {
    const sink = capture();
    const log = createLogger(sink, 'info');
    let touched = false;
    log.debug('app', 'd', {
      get x() {
        touched = true;
        return 1;
      },
    });
    expect(touched).toBe(false);
  });

  it('still sends a line whose data cannot be written', () => {
    const sink = capture();
    const cyclic: Record<string, unknown> = {};
    cyclic.me = cyclic;
    createLogger(sink).error('db', 'boom', cyclic);
    expect(sink.lines).toEqual([{ level: 'error', line: '[db] boom "[unserializable]"' }]);
  });

  it('never lets a sink that answers a rejected promise reach the caller', async () => {
    const sink = { write: () => Promise.reject(new Error('later')) } as unknown as LogSink;
    expect(() => createLogger(sink).info('app', 'x')).not.toThrow();
    // An unhandled rejection would fail the run.
    await new Promise((r) => setTimeout(r, 0));
  });

  it('never lets a throwing sink or a throwing getter reach the caller', () => {
    const log = createLogger({
      write: () => {
        throw new Error('sink down');
      },
    });
    expect(() => log.error('app', 'x', { a: 1 })).not.toThrow();
    const ok = createLogger(capture());
    const hostile = {
      get x(): number {
        throw new Error('getter');
      },
    };
    expect(() => ok.info('app', 'x', hostile)).not.toThrow();
  });
});

describe('installCrashHooks', () => {
  function setup() {
    const sink = capture();
    const log = createLogger(sink);
    const target = new EventTarget();
    installCrashHooks(log, target);
    return { sink, target };
  }

  function event(type: string, fields: Record<string, unknown>): Event {
    return Object.assign(new Event(type, { cancelable: true }), fields);
  }

  it('logs an uncaught error with where it happened and the error itself', () => {
    const { sink, target } = setup();
    const err = namedError('TypeError', 'x is undefined');
    const e = event('error', {
      message: 'Uncaught TypeError: x is undefined',
      filename: 'holvane://page/index.js',
      lineno: 12,
      colno: 5,
      error: err,
    });
    target.dispatchEvent(e);
    expect(sink.lines).toEqual([
      {
        level: 'error',
        line:
          '[crash] uncaught error ' +
          JSON.stringify({
            message: 'Uncaught TypeError: x is undefined',
            source: 'holvane://page/index.js',
            line: 12,
            column: 5,
            error: { name: 'TypeError', message: 'x is undefined', stack: err.stack },
          }),
      },
    ]);
    // The page's own handling of the event stays as it was.
    expect(e.defaultPrevented).toBe(false);
  });

  it('writes null for an error event that carries no error', () => {
    const { sink, target } = setup();
    target.dispatchEvent(event('error', { message: 'Script error.', filename: '', lineno: 0, colno: 0 }));
    expect(sink.lines[0].line).toBe(
      '[crash] uncaught error {"message":"Script error.","source":"","line":0,"column":0,"error":null}',
    );
  });

  it.each<[string, unknown, string]>([
    [
      'an error',
      namedError('UexError', 'timeout'),
      JSON.stringify({ reason: { name: 'UexError', message: 'timeout', stack: 'UexError: timeout\n    at here' } }),
    ],
    ['a text', 'nope', '{"reason":"nope"}'],
    ['nothing', undefined, '{}'],
  ])('logs an unhandled rejection with %s as reason', (_n, reason, json) => {
    const { sink, target } = setup();
    const e = event('unhandledrejection', { reason });
    target.dispatchEvent(e);
    expect(sink.lines).toEqual([{ level: 'error', line: `[crash] unhandled rejection ${json}` }]);
    expect(e.defaultPrevented).toBe(false);
  });
});
