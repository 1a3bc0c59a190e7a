// The start of the page: the database opened and secured once, migrated, the
// settings and the journal repairs, the services attached to the store, the
// window shown, the trigger keys bound, the cached data loaded and, on a first
// start, the catalogue fetched. A failure leaves the store `failed` with a
// Russian reason and an expanded panel that offers a retry; a retry re-runs only
// what has not completed.
import {
  checkSchemaVersion,
  countRuns,
  loadSettings,
  migrate,
  NewerDatabaseError,
  openDatabase,
  scaleMonitorOf,
  type DbHandle,
  type MeasuredMonitor,
} from '../data';
import { applyLogLevel, type Logger, type LogLevel } from '../log';
import { storageFaultMessage } from '../model';
import { repairRuns } from '../model/io';
import { createUexClient, defaultPacing, httpGetJson, type Reference, type UexClient } from '../service';
import { appVersion, osVersion } from '../shell/app';
import { backupDb, backupRuns, type BackupRuns } from '../shell/commands';
import { primaryMonitor, type ShellMonitor } from '../shell/window';
import type { AppStore } from './app_store.svelte';
import { nowSeconds } from './clock.svelte';

export const OPEN_FAILED = 'Не удалось открыть локальную базу данных. Подробности в логе.';
export const LOAD_FAILED = 'Не удалось прочитать данные из локальной базы. Подробности в логе.';
export const FIRST_STATUS = 'Запуск…';
export const REFERENCE_STATUS = 'Загрузка справочника UEX…';

export function backupsKeptText(runs: number, folder: string): string {
  return `Журнал пуст, а в резервных копиях есть рейсы (${runs}). Копии лежат в папке ${folder}, программа их не удаляет.`;
}

export type StartResult = { ok: true } | { ok: false; reason: string };

export interface ScreenRecord extends MeasuredMonitor {
  scaleFactor: number;
}

/** What the start needs from outside the page; the shell's by default. */
export interface BootPlatform {
  openDatabase(log: Logger): Promise<DbHandle>;
  backupDb(): Promise<string | null>;
  backupRuns(): Promise<BackupRuns>;
  applyLogLevel(log: Logger, level: LogLevel): Promise<void>;
  createUex(log: Logger): UexClient;
  primaryMonitor(): Promise<ShellMonitor | null>;
  pageScreen(): { width: number; height: number; scaleFactor: number };
  appVersion(): Promise<string>;
  osVersion(): Promise<string>;
}

export function shellBoot(): BootPlatform {
  return {
    openDatabase: (log) => openDatabase(log),
    backupDb: () => backupDb(),
    backupRuns: () => backupRuns(),
    applyLogLevel: (log, level) => applyLogLevel(log, level),
    createUex: (log) => createUexClient(httpGetJson, log, () => Date.now(), defaultPacing()),
    primaryMonitor: () => primaryMonitor(),
    pageScreen: () => ({
      width: globalThis.screen?.width ?? 0,
      height: globalThis.screen?.height ?? 0,
      scaleFactor: globalThis.devicePixelRatio ?? 1,
    }),
    appVersion: () => appVersion(),
    osVersion: () => osVersion(),
  };
}

export async function schemaVersionAtStart(db: DbHandle, log: Logger): Promise<number> {
  const version = await checkSchemaVersion(db, log);
  if (version === 0) log.info('app', 'the database is new: no journal to merge, nothing to back up yet');
  return version;
}

export async function mergeJournal(db: DbHandle, log: Logger): Promise<void> {
  const rows = await db.select<{ busy?: unknown; log?: unknown; checkpointed?: unknown }>(
    'PRAGMA wal_checkpoint(TRUNCATE)',
  );
  const answer = rows[0] ?? null;
  if (answer === null || Number(answer.busy) !== 0) {
    log.warn(
      'db',
      'the journal was not merged into the database file completely, the backup may miss the newest pages',
      {
        answer,
      },
    );
  } else if (Number(answer.log) < 0) {
    log.info('db', 'the database keeps no write-ahead journal, nothing to merge', { answer });
  } else {
    log.info('db', 'journal merged into the database file', { answer });
  }
}

export async function backupDatabase(log: Logger, platform: Pick<BootPlatform, 'backupDb'>): Promise<void> {
  const created = await platform.backupDb();
  log.info('app', 'database backup', { created });
}

/**
 * An empty journal while the backups hold runs: the database was emptied,
 * replaced or lost. The player hears of it once per start, and where his
 * copies are; the shell keeps them.
 */
export async function backupsKeptNotice(
  db: DbHandle,
  log: Logger,
  platform: Pick<BootPlatform, 'backupRuns'>,
): Promise<string | null> {
  try {
    if ((await countRuns(db)) > 0) return null;
    const kept = await platform.backupRuns();
    if (kept.runs <= 0) return null;
    log.warn('app', 'the journal is empty while the backups hold runs', kept);
    return backupsKeptText(kept.runs, kept.folder);
  } catch (err) {
    log.error('app', 'cannot look into the backups', { err });
    return null;
  }
}

export async function measureScreen(
  platform: Pick<BootPlatform, 'primaryMonitor' | 'pageScreen'>,
): Promise<ScreenRecord> {
  try {
    const monitor = await platform.primaryMonitor();
    if (monitor) {
      const scale = monitor.scaleFactor;
      return {
        width: monitor.size.width / scale,
        height: monitor.size.height / scale,
        scaleFactor: scale,
        source: 'primary monitor',
      };
    }
  } catch {
    // The page's own screen stands in.
  }
  const screen = platform.pageScreen();
  return { width: screen.width, height: screen.height, scaleFactor: screen.scaleFactor, source: 'screen' };
}

export async function logStart(
  log: Logger,
  schema: number,
  screen: ScreenRecord,
  platform: Pick<BootPlatform, 'appVersion' | 'osVersion'>,
): Promise<void> {
  const version = await platform.appVersion().catch(() => 'unknown');
  const windows = await platform.osVersion().catch(() => 'unknown');
  log.info('app', 'start', { version, windows, screen, schema });
}

export function bootMessage(err: unknown, fallback: string): string {
  if (err instanceof NewerDatabaseError) return err.message;
  return storageFaultMessage(err) ?? fallback;
}

export function isReferenceEmpty(reference: Reference): boolean {
  return reference.terminals.size === 0 || reference.starSystems.length === 0;
}

export interface Boot {
  bootApp(): Promise<StartResult>;
  /** The page-wide start state, for tests. */
  readonly state: { readonly openDb: DbHandle | null; readonly dbSecured: boolean; readonly servicesStarted: boolean };
}

/** One start state per page: it survives a retry. */
export function createBoot(store: AppStore, platform: BootPlatform = shellBoot()): Boot {
  let openDb: DbHandle | null = null;
  let dbSecured = false;
  let servicesStarted = false;
  let running: Promise<StartResult> | null = null;

  /** Opens the database unless it is open, secures it once, and migrates it. */
  async function openAndSecure(log: Logger): Promise<{ db: DbHandle; schema: number }> {
    if (openDb === null) openDb = await platform.openDatabase(log);
    const db = openDb;
    // The merge and the backup leave the version as it is: migration goes on from it.
    let known: number | undefined;
    if (!dbSecured) {
      known = await schemaVersionAtStart(db, log);
      if (known > 0) {
        try {
          await mergeJournal(db, log);
        } catch (err) {
          log.error('app', 'cannot merge the journal into the database file', { err });
        }
        try {
          await backupDatabase(log, platform);
        } catch (err) {
          log.error('app', 'database backup failed', { err });
        }
      }
      dbSecured = true;
    }
    return { db, schema: await migrate(db, log, known) };
  }

  /**
   * Opens the services; answers the binding of the trigger keys, which goes on
   * while the cached data is loaded (null when the services had started).
   */
  async function startServices(log: Logger): Promise<Promise<void> | null> {
    if (servicesStarted) return null;
    // What the shell tells of the screen and the versions needs no database:
    // asked now, it is answered while the database opens.
    const screenAsked = measureScreen(platform);
    screenAsked.catch(() => undefined);
    const version = platform.appVersion().catch(() => 'unknown');
    const windows = platform.osVersion().catch(() => 'unknown');
    const { db, schema } = await openAndSecure(log);
    // The cached data's reads go out now and are answered while the steps below
    // wait for the shell; the journal's repairs touch none of their tables.
    store.readCachedDataEarly(db);
    const settings = await loadSettings(db, log);
    // The page takes the level at once; the shell's answer comes during the repairs.
    const levelSet = platform.applyLogLevel(log, settings.logLevel);
    await repairRuns({ db, log });
    await levelSet;
    store.attach({ db, uex: platform.createUex(log), now: nowSeconds });
    store.setSettings(settings);
    const screen = await screenAsked;
    const monitor = scaleMonitorOf(screen);
    if (monitor !== null) store.knowMonitor(monitor);
    await logStart(log, schema, screen, { appVersion: () => version, osVersion: () => windows });
    void store.ensureShown();
    return store.applyTriggers();
  }

  function failStart(reason: string): StartResult {
    void store.ensureShown();
    void store.expand('start failed');
    store.bootError = reason;
    store.phase = 'failed';
    store.log.warn('app', 'start failed', { reason });
    return { ok: false, reason };
  }

  async function run(): Promise<StartResult> {
    const log = store.log;
    store.phase = 'booting';
    store.bootError = null;
    store.bootStatus = FIRST_STATUS;
    let loading: Promise<void> | null = null;
    try {
      const triggers = await startServices(log);
      if (triggers !== null) {
        loading = store.loadFromDb();
        // Its failure is told below, once the keys are bound.
        loading.catch(() => undefined);
        await triggers;
        servicesStarted = true;
      }
    } catch (err) {
      // A newer database has been logged by the version check.
      if (!(err instanceof NewerDatabaseError)) log.error('app', 'start failed before the data was ready', { err });
      return failStart(bootMessage(err, OPEN_FAILED));
    }
    try {
      await (loading ?? store.loadFromDb());
      if (isReferenceEmpty(store.reference)) {
        store.bootStatus = REFERENCE_STATUS;
        const message = await store.syncReferenceNow();
        if (message !== null) return failStart(message);
        await store.loadFromDb();
      }
    } catch (err) {
      log.error('app', 'cannot load the data', { err });
      return failStart(bootMessage(err, LOAD_FAILED));
    }
    store.phase = 'ready';
    // The moment the strip can show the data: how long a start takes, read from the log.
    log.info('app', 'ready', { ms: Math.round(performance.now()) });
    void store.startBackgroundSync();
    if (openDb !== null) {
      const kept = await backupsKeptNotice(openDb, log, platform);
      // Kept until the player closes it: the panel shows it when it opens.
      if (kept !== null) store.notify(kept, 'info', null);
    }
    return { ok: true };
  }

  return {
    bootApp() {
      // A second press of the retry button joins the start that runs.
      if (running === null) {
        running = run().finally(() => {
          running = null;
        });
      }
      return running;
    },
    get state() {
      return { openDb, dbSecured, servicesStarted };
    },
  };
}
