import { afterEach, describe, expect, it } from 'vitest';
import { httpFetch } from './http';
import { installShell as installFakeShell, removeShell } from './testing/fake_shell';

function installShell(sendReply: () => Promise<unknown>) {
  return installFakeShell(async (msg) => {
    if (msg.cmd === 'plugin:http|fetch') return { ok: 3 };
    if (msg.cmd === 'plugin:http|fetch_send') return { ok: await sendReply() };
    if (msg.cmd === 'plugin:http|fetch_read_body') return { ok: { text: 'body' } };
    return { ok: null };
  });
}

const reply = { status: 301, statusText: 'Moved', url: 'https://uex.test/2.0/b', headers: [['x', 'y']], rid: 4 };

describe('httpFetch', () => {
  afterEach(removeShell);

  it('hands back the final address and frees the body exactly once', async () => {
    const calls = installShell(async () => reply);
    const res = await httpFetch('https://uex.test/2.0/a');
    expect([res.status, res.statusText, res.url, res.headers]).toEqual([
      301,
      'Moved',
      'https://uex.test/2.0/b',
      [['x', 'y']],
    ]);
    await res.discard();
    await res.discard();
    await expect(res.text()).rejects.toThrow('response body already read');
    expect(calls.filter((c) => c.cmd === 'plugin:http|fetch_cancel_body').map((c) => c.args)).toEqual([{ rid: 4 }]);
  });

  it('a read body needs no freeing', async () => {
    const calls = installShell(async () => reply);
    const res = await httpFetch('https://uex.test/2.0/a');
    expect(await res.text()).toBe('body');
    await res.discard();
    expect(calls.some((c) => c.cmd === 'plugin:http|fetch_cancel_body')).toBe(false);
  });

  it('an abort during the transfer cancels it and rejects with the reason', async () => {
    const calls = installShell(() => new Promise(() => undefined));
    const controller = new AbortController();
    const p = httpFetch('https://uex.test/2.0/a', { signal: controller.signal });
    await new Promise((r) => setTimeout(r, 0));
    controller.abort(new Error('stop'));
    await expect(p).rejects.toThrow('stop');
    expect(calls.filter((c) => c.cmd === 'plugin:http|fetch_cancel').map((c) => c.args)).toEqual([{ rid: 3 }]);
  });

  it('an already aborted signal sends nothing', async () => {
    const calls = installShell(async () => reply);
    await expect(
      httpFetch('https://uex.test/2.0/a', { signal: AbortSignal.abort(new Error('early')) }),
    ).rejects.toThrow('early');
    expect(calls).toEqual([]);
  });
});

describe('httpFetch while the shell is slow to open the request', () => {
  afterEach(removeShell);

  it('rejects at the abort and cancels the handle once it arrives', async () => {
    let open!: (rid: number) => void;
    const calls = installFakeShell((msg) => {
      if (msg.cmd === 'plugin:http|fetch') return new Promise((r) => (open = (rid) => r({ ok: rid })));
      return { ok: null };
    });
    const controller = new AbortController();
    const p = httpFetch('https://uex.test/2.0/a', { signal: controller.signal });
    controller.abort(new Error('timed out'));
    await expect(p).rejects.toThrow('timed out');
    open(9);
    await new Promise((r) => setTimeout(r, 0));
    expect(calls.map((c) => [c.cmd, c.args.rid])).toEqual([
      ['plugin:http|fetch', undefined],
      ['plugin:http|fetch_cancel', 9],
    ]);
  });
});
