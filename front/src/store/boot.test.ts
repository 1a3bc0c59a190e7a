import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { migrate, type DbHandle } from '../data';
import { openSqliteHandle, type SqliteHandle } from '../data/testing/sqlite_handle';
import { recordingLogger, type RecordingLogger } from '../log/testing/recording_logger';
import { UexError, type UexClient } from '../service';
import { fakeUex } from '../service/testing/fake_uex';
import type { ShellMonitor } from '../shell/window';
import { AppStore } from './app_store.svelte';
import { backupsKeptText, createBoot, LOAD_FAILED, mergeJournal, type BootPlatform } from './boot';
import { catalogueScript, fakeFiles, fakeWindow, settle, type FakeWindow } from './testing/store_fixture';

interface Rig {
  store: AppStore;
  log: RecordingLogger;
  win: FakeWindow;
  platform: BootPlatform & { opens: number; backups: number; uexScript: Partial<UexClient> };
  db: SqliteHandle;
  boot: ReturnType<typeof createBoot>;
}

const dirs: string[] = [];
const handles: SqliteHandle[] = [];

afterEach(() => {
  for (const h of handles.splice(0)) h.close();
  for (const d of dirs.splice(0)) rmSync(d, { recursive: true, force: true });
});

function dbFile(): string {
  const dir = mkdtempSync(join(tmpdir(), 'holvane-boot-'));
  dirs.push(dir);
  return join(dir, 'holvane.db');
}

const primary: ShellMonitor = {
  name: 'm',
  scaleFactor: 1.25,
  position: { x: 0, y: 0 },
  size: { width: 2400, height: 1350 },
};

function rig(file = dbFile(), over: Partial<BootPlatform> = {}, wrap: (db: SqliteHandle) => DbHandle = (d) => d): Rig {
  const db = openSqliteHandle(file);
  handles.push(db);
  const log = recordingLogger();
  const win = fakeWindow();
  const store = new AppStore({ files: fakeFiles(), window: win });
  store.log = log;
  const platform = {
    opens: 0,
    backups: 0,
    uexScript: catalogueScript(),
    async openDatabase() {
      platform.opens += 1;
      return wrap(db);
    },
    async backupDb() {
      platform.backups += 1;
      return 'holvane-20260101-000000.db';
    },
    async backupRuns() {
      return { folder: '/home/p/.config/com.holvane.app/backups', runs: 0 };
    },
    async applyLogLevel(l: RecordingLogger, level: 'debug') {
      l.setLevel(level);
    },
    // Each call goes to the script as it is then, so a test can heal the service.
    createUex: () =>
      fakeUex(
        Object.fromEntries(
          Object.keys(catalogueScript()).map((name) => [
            name,
            (...args: unknown[]) => (platform.uexScript as Record<string, (...a: unknown[]) => unknown>)[name](...args),
          ]),
        ),
      ),
    primaryMonitor: async () => primary,
    pageScreen: () => ({ width: 1024, height: 768, scaleFactor: 1 }),
    appVersion: async () => '1.1.1',
    osVersion: async () => '6.1.0',
    ...over,
  } as Rig['platform'];
  return { store, log, win, platform, db, boot: createBoot(store, platform) };
}

describe('the start', () => {
  it('a new database: no merge and no backup, migrated, the catalogue fetched, ready', async () => {
    const r = rig();
    expect(await r.boot.bootApp()).toEqual({ ok: true });
    expect(r.store.phase).toBe('ready');
    expect(r.log.named('the database is new: no journal to merge, nothing to back up yet')).toHaveLength(1);
    expect(r.platform.backups).toBe(0);
    expect(r.log.entries.filter((e) => e.category === 'db' && e.message.includes('journal'))).toHaveLength(0);
    expect(r.store.reference.terminals.size).toBe(3);
    const start = r.log.named('start')[0].data as Record<string, unknown>;
    expect(start).toEqual({
      version: '1.1.1',
      windows: '6.1.0',
      screen: { width: 1920, height: 1080, scaleFactor: 1.25, source: 'primary monitor' },
      schema: 2,
    });
    expect(r.store.scaleMonitor).toEqual({ width: 1920, height: 1080 });
    expect(r.win.calls[0]).toBe('show true');
  });

  it('an existing database is merged and backed up once, before the migration', async () => {
    const file = dbFile();
    const first = rig(file);
    await first.boot.bootApp();
    const again = rig(file);
    expect(await again.boot.bootApp()).toEqual({ ok: true });
    expect(again.platform.backups).toBe(1);
    expect(again.log.named('the database keeps no write-ahead journal, nothing to merge')).toHaveLength(1);
    expect(again.log.named('database backup')[0].data).toEqual({ created: 'holvane-20260101-000000.db' });
  });

  // A rig over the file whose statements are written down in the order sent.
  const recordedRig = (file: string) => {
    const sent: string[] = [];
    const again = rig(file, {}, (d) => ({
      select: (sql, params) => (sent.push(sql), d.select(sql, params)),
      execute: (sql, params) => (sent.push(sql), d.execute(sql, params)),
    }));
    return { sent, again };
  };

  it('the cached data is read once, sent right after the migration, before the settings answer', async () => {
    const file = dbFile();
    await rig(file).boot.bootApp();
    const { sent, again } = recordedRig(file);
    expect(await again.boot.bootApp()).toEqual({ ok: true });
    const settings = sent.findIndex((q) => /FROM setting\b/.test(q));
    const prices = sent.findIndex((q) => /FROM uex_price\b/.test(q));
    const terminals = sent.findIndex((q) => /FROM uex_terminal\b/.test(q));
    expect(prices).toBeGreaterThan(-1);
    expect(terminals).toBeGreaterThan(-1);
    expect(settings).toBeGreaterThan(Math.max(prices, terminals));
    expect(sent.filter((q) => /FROM uex_price\b/.test(q))).toHaveLength(1);
    expect(again.store.reference.terminals.size).toBeGreaterThan(0);
  });

  it('an existing database: the version is read once, and the migration goes on from it', async () => {
    const file = dbFile();
    await rig(file).boot.bootApp();
    const { sent, again } = recordedRig(file);
    expect(await again.boot.bootApp()).toEqual({ ok: true });
    expect(sent.filter((q) => q === 'PRAGMA user_version')).toHaveLength(1);
    expect(again.log.named('schema ready')[0].data).toEqual({ version: 2 });
  });

  it('trigger keys that cannot be bound fail the start before the data is ready; the retry binds them again', async () => {
    const file = dbFile();
    const first = rig(file);
    await first.boot.bootApp();
    expect(await first.store.updateSetting('hotkeyDepart', 'Ctrl+F7')).toBeNull();
    const again = rig(file);
    let refuse = true;
    const bind = again.win.bindTriggers.bind(again.win);
    again.win.bindTriggers = async (keys, handlers, log) => {
      if (refuse) throw new Error('the shell is gone');
      return bind(keys, handlers, log);
    };
    const failed = await again.boot.bootApp();
    expect(failed).toEqual({ ok: false, reason: expect.any(String) });
    expect(again.log.named('start failed before the data was ready')).toHaveLength(1);
    expect(again.boot.state.servicesStarted).toBe(false);
    refuse = false;
    expect(await again.boot.bootApp()).toEqual({ ok: true });
    expect(again.store.phase).toBe('ready');
    expect(again.win.binds.at(-1)).toMatchObject({ depart: 'Ctrl+F7' });
  });

  it('an empty journal while the backups hold runs says where the copies are, once; a journal with runs asks nothing', async () => {
    const folder = '/home/p/.config/com.holvane.app/backups';
    const cases = [
      { what: 'a new database', runs: 0, backups: 12, notice: backupsKeptText(12, folder) },
      { what: 'a new database, no copies with runs', runs: 0, backups: 0, notice: null },
      { what: 'a journal with runs', runs: 1, backups: 12, notice: null },
    ];
    for (const c of cases) {
      const file = dbFile();
      const seed = openSqliteHandleKept(file);
      await migrate(seed, recordingLogger());
      for (let i = 0; i < c.runs; i++) {
        seed.raw.exec(
          "INSERT INTO run (vehicle_id, scu_capacity, started_at, ended_at, status) VALUES (NULL, 96, 100, 200, 'done')",
        );
        seed.raw.exec(
          "INSERT INTO run_event (run_id, ts, type, terminal_id, commodity_id, scu, price) VALUES (last_insert_rowid(), 150, 'buy', 1, 1, 4, 100)",
        );
      }
      const r = rig(file, { backupRuns: async () => ({ folder, runs: c.backups }) });
      expect(await r.boot.bootApp(), c.what).toEqual({ ok: true });
      expect(r.store.notice?.text ?? null, c.what).toBe(c.notice);
      await settle();
    }
  });

  it('a newer database changes nothing and shows its own message', async () => {
    const file = dbFile();
    const seed = openSqliteHandle(file);
    seed.raw.exec('PRAGMA user_version = 9');
    seed.close();
    const r = rig(file);
    const result = await r.boot.bootApp();
    expect(result.ok).toBe(false);
    expect(r.store.bootError).toMatch(/более новой версией/);
    expect(r.store.phase).toBe('failed');
    await settle();
    expect(r.store.mode).toBe('expanded');
    expect(r.platform.backups).toBe(0);
    expect(r.db.raw.pragma('user_version', { simple: true })).toBe(9);
    expect(r.db.raw.prepare("SELECT name FROM sqlite_master WHERE type = 'table'").all()).toEqual([]);
    expect(r.log.named('start failed before the data was ready')).toHaveLength(0);
  });

  it('a busy checkpoint warns and a failed backup is logged; the start goes on', async () => {
    const file = dbFile();
    await migrate(openSqliteHandleKept(file), recordingLogger());
    const busy = (db: SqliteHandle): DbHandle => ({
      select: async (sql, params) =>
        /wal_checkpoint/.test(sql) ? ([{ busy: 1, log: 3, checkpointed: 0 }] as never) : db.select(sql, params),
      execute: (sql, params) => db.execute(sql, params),
    });
    const r = rig(file, { backupDb: async () => Promise.reject(new Error('disk full')) }, busy);
    expect(await r.boot.bootApp()).toEqual({ ok: true });
    expect(
      r.log.named('the journal was not merged into the database file completely, the backup may miss the newest pages'),
    ).toHaveLength(1);
    expect(r.log.named('database backup failed')).toHaveLength(1);
  });

  it('an unreachable service fails the first start with its message; the retry loads again only', async () => {
    const r = rig();
    r.platform.uexScript = catalogueScript({
      starSystems: async () => Promise.reject(new UexError('network', 'Нет связи с UEX')),
    });
    const failed = await r.boot.bootApp();
    expect(failed.ok).toBe(false);
    expect(r.store.phase).toBe('failed');
    expect(r.store.bootError).toEqual(expect.any(String));
    expect(r.store.bootError).not.toBe(LOAD_FAILED);
    expect(r.boot.state).toMatchObject({ dbSecured: true, servicesStarted: true });
    r.platform.uexScript = catalogueScript();
    expect(await r.boot.bootApp()).toEqual({ ok: true });
    expect(r.platform.opens).toBe(1);
    expect(r.log.named('start')).toHaveLength(1);
    expect(r.store.bootError).toBeNull();
  });

  it('a second call while a start runs joins it', async () => {
    const r = rig();
    const [a, b] = await Promise.all([r.boot.bootApp(), r.boot.bootApp()]);
    expect(a).toEqual({ ok: true });
    expect(b).toBe(a);
    expect(r.platform.opens).toBe(1);
    expect(r.log.named('reference sync finished')).toHaveLength(1);
  });

  it('without a primary monitor the page screen is logged and no monitor decides the scale', async () => {
    const r = rig(dbFile(), { primaryMonitor: async () => Promise.reject(new Error('no monitors')) });
    await r.boot.bootApp();
    expect((r.log.named('start')[0].data as { screen: unknown }).screen).toEqual({
      width: 1024,
      height: 768,
      scaleFactor: 1,
      source: 'screen',
    });
    expect(r.store.scaleMonitor).toBeNull();
    await settle();
  });
});

describe('mergeJournal', () => {
  it('a database in write-ahead mode is merged', async () => {
    const db = openSqliteHandleKept(dbFile());
    db.raw.pragma('journal_mode = WAL');
    db.raw.exec('CREATE TABLE t (x)');
    const log = recordingLogger();
    await mergeJournal(db, log);
    expect(log.named('journal merged into the database file')).toHaveLength(1);
  });
});

function openSqliteHandleKept(file: string): SqliteHandle {
  const h = openSqliteHandle(file);
  handles.push(h);
  return h;
}
