import { afterEach, describe, expect, it } from 'vitest';
import { invoke, TEXT_CALL_CHARS } from './bridge';
import { installShell as installFakeShell, removeShell, type ShellCall } from './testing/fake_shell';

type Posted = ShellCall | string;

function installShell(answer: (call: ShellCall) => unknown): Posted[] {
  return installFakeShell<Posted>(answer);
}

afterEach(removeShell);

// A batch of 100 price rows: the widest call the page makes.
const batch = {
  db: 'sqlite:holvane.db',
  query: 'INSERT ...',
  values: Array.from({ length: 2800 }, (_, i) => i + 0.25),
};

describe('invoke', () => {
  it.each([
    ['a small call goes as the object', 'plugin:app|version', {}, 'object'],
    ['a call of 2,800 values goes as its JSON text', 'plugin:sql|execute', batch, 'string'],
    [
      'a call just at the limit stays an object',
      'x',
      { s: 'a'.repeat(TEXT_CALL_CHARS - '{"cmd":"x","args":{"s":""}}'.length) },
      'object',
    ],
    [
      'a call one character over the limit goes as text',
      'x',
      { s: 'a'.repeat(TEXT_CALL_CHARS + 1 - '{"cmd":"x","args":{"s":""}}'.length) },
      'string',
    ],
  ])('%s', async (_name, cmd, args, form) => {
    const posted = installShell((call) => ({ ok: call.args }));
    const answer = await invoke(cmd, args);
    expect(typeof posted[0]).toBe(form);
    const call = typeof posted[0] === 'string' ? JSON.parse(posted[0]) : posted[0];
    expect(call).toEqual({ cmd, args });
    expect(answer).toEqual(args);
  });

  it.each([
    ['an object', (reply: unknown) => reply],
    ['its JSON text', (reply: unknown) => JSON.stringify(reply)],
  ])('takes a reply given as %s the same way', async (_form, form) => {
    const rows = Array.from({ length: 300 }, (_, i) => ({ id: i, name: `Терминал ${i}`, price: i / 4, scu: null }));
    installShell(() => form({ ok: rows }));
    expect(await invoke('plugin:sql|select', {})).toEqual(rows);
    installShell(() => form({ err: 'no such table: x' }));
    await expect(invoke('plugin:sql|select', {})).rejects.toThrow('no such table: x');
    installShell(() => form({ ok: null }));
    expect(await invoke('plugin:sql|execute', {})).toBeNull();
  });

  it.each([
    ['object', {}],
    ['text', batch],
  ])('rejects with the shell text whichever form the call took (%s)', async (_form, args) => {
    installShell(() => ({ err: 'database sqlite:x.db is not loaded' }));
    await expect(invoke('plugin:sql|execute', args)).rejects.toThrow('database sqlite:x.db is not loaded');
  });
});
