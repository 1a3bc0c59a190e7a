// One common log: page lines land in holvane.log whatever the shell's level,
// uncaught page errors become [crash] lines, and portable.flag beside the
// executable writes a second file with the same lines.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, writeFileSync, readFileSync, existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { startApp, waitFor, automationBinary } from './lib/app.mjs';

const page = (body) => `const s = globalThis[Symbol.for('holvane.automation')]; ${body}`;

test('a page debug line is written while the shell is at info; crashes are logged once each', async () => {
  const app = await startApp();
  try {
    assert.equal(await app.invoke('set_log_level', { level: 'info' }), null);
    const bad = await app.call('set_log_level', { level: 'Debug' });
    assert.equal(bad.err, 'unknown log level: Debug');

    await app.session.execute(page("s.logger.debug('app', 'e2e debug probe', { n: 1 }); return null;"));
    await waitFor('the page debug line', () => /\[DEBUG\] \[app\] e2e debug probe \{"n":1\}\n/.test(app.logText()));

    await app.session.execute(`
      const b = document.createElement('button');
      b.addEventListener('click', () => { throw new Error('e2e handler failure'); });
      document.body.append(b);
      b.click();
      Promise.reject(new Error('e2e nobody awaits'));
      return null;`);
    await waitFor('both crash lines', () => {
      const t = app.logText();
      return t.includes('e2e handler failure') && t.includes('e2e nobody awaits');
    });
    const lines = app.logText().split('\n');
    const handler = lines.filter((l) => l.includes('[ERROR] [crash] uncaught error') && l.includes('e2e handler failure'));
    const rejection = lines.filter((l) => l.includes('[ERROR] [crash] unhandled rejection') && l.includes('e2e nobody awaits'));
    assert.equal(handler.length, 1, lines.join('\n'));
    assert.equal(rejection.length, 1, lines.join('\n'));
    // The line format: local date and time with milliseconds, the level, the message.
    assert.match(handler[0], /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[ERROR\] \[crash\] uncaught error \{/);
  } finally {
    await app.stop();
  }
});

test('portable.flag beside the executable gives two files with the same lines', async () => {
  const { mkdtempSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const profile = mkdtempSync(path.join(tmpdir(), 'holvane-portable-'));
  const bin = path.join(profile, 'bin');
  mkdirSync(bin);
  const exe = path.join(bin, 'holvane-automation');
  copyFileSync(automationBinary, exe);
  writeFileSync(path.join(bin, 'portable.flag'), '');
  const app = await startApp({ profile, binary: exe });
  try {
    const copy = path.join(bin, 'hol-vane.log');
    await app.session.execute(page("s.logger.info('app', 'e2e portable probe'); return null;"));
    await waitFor('the line in both files', () =>
      existsSync(copy) && readFileSync(copy, 'utf8').includes('e2e portable probe') && app.logText().includes('e2e portable probe'),
    );
    const main = app.logText();
    assert.ok(main.includes(`[INFO] [log] portable.flag found, the log is also written to ${copy}`), main);
    const a = main.split('\n').filter(Boolean);
    const b = readFileSync(copy, 'utf8').split('\n').filter(Boolean);
    // Both files started with this run and got every line since.
    assert.deepEqual(b.slice(0, a.length), a.slice(0, b.length));
  } finally {
    await app.stop({ keepProfile: false });
  }
});
