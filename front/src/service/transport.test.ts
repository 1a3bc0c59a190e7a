// The transport over the real page wrapper of the HTTP plugin, with the shell's
// message handler replaced by a scripted one.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installShell as installFakeShell, removeShell } from '../shell/testing/fake_shell';
import { httpGetJson, retryAfterSeconds } from './transport';

interface Script {
  send?: (rid: number) => Promise<unknown>;
  read?: (rid: number) => Promise<unknown>;
}

function installShell(script: Script) {
  const never = () => new Promise<unknown>(() => undefined);
  return installFakeShell(async (msg) => {
    switch (msg.cmd) {
      case 'plugin:http|fetch':
        return { ok: 7 };
      case 'plugin:http|fetch_send':
        return { ok: await (script.send ?? never)(msg.args.rid) };
      case 'plugin:http|fetch_read_body':
        return { ok: await (script.read ?? never)(msg.args.rid) };
      default:
        return { ok: null };
    }
  });
}

const sent = { status: 200, statusText: 'OK', url: 'https://uex.test/2.0/commodities', headers: [], rid: 8 };

describe('httpGetJson', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    removeShell();
  });

  it('sends one GET with the JSON accept header and the timeout, and parses the body', async () => {
    const calls = installShell({
      send: async () => sent,
      read: async () => ({ text: '{"status":"ok","data":[]}' }),
    });
    const answer = await httpGetJson('https://uex.test/2.0/commodities');
    expect(answer).toEqual({ status: 200, body: { status: 'ok', data: [] } });
    expect(calls.map((c) => c.cmd)).toEqual([
      'plugin:http|fetch',
      'plugin:http|fetch_send',
      'plugin:http|fetch_read_body',
    ]);
    expect(calls[0].args).toEqual({
      clientConfig: {
        method: 'GET',
        url: 'https://uex.test/2.0/commodities',
        headers: [['Accept', 'application/json']],
        timeoutMs: 15000,
      },
    });
    expect(calls[1].args).toEqual({ rid: 7 });
    expect(calls[2].args).toEqual({ rid: 8 });
  });

  it('hands back a body that is not JSON as its text', async () => {
    installShell({
      send: async () => ({ ...sent, status: 502 }),
      read: async () => ({ text: '<html>Bad gateway</html>' }),
    });
    expect(await httpGetJson('https://uex.test/2.0/x')).toEqual({ status: 502, body: '<html>Bad gateway</html>' });
  });

  it.each([
    ['before the answer', { send: undefined }, 'plugin:http|fetch_cancel', 7],
    ['in the middle of the body', { send: async () => sent }, 'plugin:http|fetch_cancel_body', 8],
  ])('times out after 15 s %s and frees the request', async (_when, script, cancelCmd, rid) => {
    const calls = installShell(script as Script);
    const p = httpGetJson('https://uex.test/2.0/commodities');
    const settled = p.then(
      () => 'resolved',
      (e: Error) => e,
    );
    await vi.advanceTimersByTimeAsync(14_999);
    expect(calls.some((c) => c.cmd === cancelCmd)).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const err = (await settled) as Error;
    expect(err).toBeInstanceOf(Error);
    expect(err.message).toBe('timed out after 15 s');
    expect(calls.filter((c) => c.cmd === cancelCmd).map((c) => c.args)).toEqual([{ rid }]);
  });

  it('passes a refusal of the shell on unchanged', async () => {
    installFakeShell(async (msg) =>
      msg.cmd === 'plugin:http|fetch'
        ? { err: 'url not allowed on the configured scope: https://evil.test/' }
        : { ok: null },
    );
    await expect(httpGetJson('https://evil.test/')).rejects.toThrow('url not allowed on the configured scope');
  });

  it('fails plainly outside the shell', async () => {
    await expect(httpGetJson('https://uex.test/2.0/x')).rejects.toThrow('shell unavailable: plugin:http|fetch');
  });
});

describe('retryAfterSeconds', () => {
  const now = Date.parse('2026-01-02T03:04:05Z');
  it.each<[string, Array<[string, string]>, number | null]>([
    ['seconds', [['Retry-After', '120']], 120],
    ['any case of the name', [['retry-after', ' 7 ']], 7],
    ['an HTTP date', [['Retry-After', 'Fri, 02 Jan 2026 03:05:05 GMT']], 60],
    ['a date gone by', [['Retry-After', 'Fri, 02 Jan 2026 03:00:00 GMT']], 0],
    ['nothing readable', [['Retry-After', 'soon']], null],
    ['no such header', [['Content-Type', 'application/json']], null],
  ])('%s', (_what, headers, expected) => expect(retryAfterSeconds(headers, now)).toBe(expected));
});
