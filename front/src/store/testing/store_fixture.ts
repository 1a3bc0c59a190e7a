// A store over a real, migrated SQLite file, a scripted price-service client and
// a logger that keeps its lines; the shell's files and exit are fakes.
import { migratedDb } from '../../data/testing/migrated_db';
import type { SqliteHandle } from '../../data/testing/sqlite_handle';
import { recordingLogger, type RecordingLogger } from '../../log/testing/recording_logger';
import { fakeUex, type FakeUex } from '../../service/testing/fake_uex';
import { commodity, price, starSystem, stats, terminal } from '../../service/testing/records';
import type { ServicePrice, UexClient } from '../../service';
import type { FilePlatform, WindowPlatform } from '../platform';
import {
  nextBoundFlag,
  type PlacementCopy,
  type Rect,
  type Size,
  type TriggerBinding,
  type TriggerKeys,
} from '../../overlay';
import { afterEach, expect, vi } from 'vitest';
import { AppStore, type StorePlatform } from '../app_store.svelte';

export interface FakeFiles extends FilePlatform {
  calls: string[];
  levels: string[];
}

export function fakeFiles(): FakeFiles {
  const calls: string[] = [];
  const levels: string[] = [];
  return {
    calls,
    levels,
    async applyLogLevel(log, level) {
      log.setLevel(level);
      levels.push(level);
    },
    async logFile() {
      return '/logs/holvane.log';
    },
    async revealInFolder(path) {
      calls.push(`reveal ${path}`);
    },
    async closeWindow() {
      calls.push('close');
    },
  };
}

export interface FakeWindow extends WindowPlatform {
  /** Every window operation in order, as short texts. */
  calls: string[];
  placement: PlacementCopy | null;
  /** Keys handed to the trigger binding, and the handlers of the last binding. */
  binds: TriggerKeys[];
  handlers: Parameters<WindowPlatform['bindTriggers']>[1] | null;
  /** What the next bindings answer. */
  bindAnswer: (keys: TriggerKeys) => TriggerBinding;
  /** Whether the fake shell holds keys, followed as the real binding follows it. */
  bound: boolean;
  focus: { lost: () => void; gained: () => void } | null;
  showPanel: (() => void) | null;
  monitorsChanged: (() => void) | null;
  foreground: boolean;
  take: boolean;
  failShow: boolean;
  failVisible: boolean;
  clock: number;
  /** What the screen's pointer answers: over the window, away, or unknown. */
  pointerInside: boolean | null;
}

/** Window operations that only record what they were asked, with a placement on a 1920 x 1080 monitor. */
export function fakeWindow(): FakeWindow {
  const w: FakeWindow = {
    calls: [],
    placement: null,
    binds: [],
    handlers: null,
    bindAnswer: () => ({ errors: { panel: null, depart: null, arrive: null }, reached: true }),
    bound: false,
    focus: null,
    showPanel: null,
    monitorsChanged: null,
    foreground: true,
    take: true,
    failShow: false,
    failVisible: false,
    clock: 0,
    async showOverlay(layout) {
      w.calls.push(`show ${layout.showMini}`);
      if (w.failShow) throw new Error('show failed');
      w.placement = { rect: { x: 1664, y: 16, width: 240, height: 26 }, monitor: { width: 1920, height: 1080 } };
      return { width: 1888, height: 1048 };
    },
    async fitOverlay(content: Size, layout) {
      w.calls.push(`fit ${content.width}x${content.height} ${layout.corner} ${layout.offset.dx},${layout.offset.dy}`);
      if (w.placement) w.placement = { ...w.placement, rect: { ...w.placement.rect, ...content } };
    },
    async setOverlayVisible(visible) {
      w.calls.push(`visible ${visible}`);
      if (w.failVisible) throw new Error('visibility failed');
    },
    async moveOverlay(rect: Rect) {
      w.calls.push(`move ${rect.x},${rect.y}`);
    },
    pointerInside: null,
    async pointerInOverlay() {
      w.calls.push('pointer?');
      return w.pointerInside;
    },
    currentPlacement: () =>
      w.placement ? { rect: { ...w.placement.rect }, monitor: { ...w.placement.monitor } } : null,
    async watchFocus(_mode, _log, lost, gained) {
      w.focus = { lost, gained };
      return async () => {
        w.focus = null;
      };
    },
    async onShowPanel(fn) {
      w.showPanel = fn;
      return async () => {
        w.showPanel = null;
      };
    },
    async onMonitorsChanged(fn) {
      w.monitorsChanged = fn;
      return async () => {
        w.monitorsChanged = null;
      };
    },
    keyboard: {
      arm: async () => void w.calls.push('arm'),
      disarm: async () => void w.calls.push('disarm'),
      take: async () => (w.calls.push('take'), w.take),
      give: async (_log, restore) => (w.calls.push(`give ${restore}`), true),
      remember: async () => void w.calls.push('remember'),
      isForeground: async () => w.foreground,
      resetTracking: () => void w.calls.push('reset tracking'),
    },
    async bindTriggers(keys, handlers) {
      w.binds.push({ ...keys });
      w.handlers = handlers;
      const before = w.bound;
      w.bound = nextBoundFlag(keys, before, false);
      const answer = w.bindAnswer(keys);
      w.bound = nextBoundFlag(keys, before, answer.reached);
      return answer;
    },
    triggersBound: () => w.bound,
    monotonicNow: () => w.clock,
    blurFocused: () => void w.calls.push('blur'),
    viewUpdated: async () => undefined,
  };
  return w;
}

/** The catalogue every store test starts from: three terminals, two goods. */
export const TERMINALS = [
  terminal(1, { name: 'Alpha' }),
  terminal(2, { name: 'Beta' }),
  terminal(3, { name: 'Gamma' }),
];
export const COMMODITIES = [
  commodity(10, { name: 'Agricium', code: 'AGRI' }),
  commodity(11, { name: 'Beryl', code: 'BERY' }),
];

/** Buy Agricium at 1, sell it at 2; Beryl both ways at 3. */
export function standardPrices(ids: number[]): ServicePrice[] {
  const all = [
    price(1, 10, { buy: stats(100), sell: stats(0), scuBuy: 500 }),
    price(2, 10, { buy: stats(0), sell: stats(160), scuSell: 500 }),
    price(3, 11),
  ];
  return all.filter((p) => ids.includes(p.terminalId));
}

export function catalogueScript(over: Partial<UexClient> = {}): Partial<UexClient> {
  return {
    starSystems: async () => [starSystem(68, { name: 'Stanton' })],
    terminals: async () => TERMINALS,
    commodities: async () => COMMODITIES,
    vehicleManufacturers: async () => [],
    prices: async (ids) => standardPrices(ids),
    distancesFrom: async () => [],
    distance: async () => 10,
    ...over,
  };
}

export interface StoreFixture {
  store: AppStore;
  log: RecordingLogger;
  uex: FakeUex;
  files: FakeFiles;
  win: FakeWindow;
  trade: { db: SqliteHandle };
  clock: { now: number };
  dispose(): void;
}

export async function storeFixture(
  script: Partial<UexClient> = catalogueScript(),
  platform: Partial<StorePlatform> = {},
): Promise<StoreFixture> {
  const trade = { db: await migratedDb() };
  const log = recordingLogger();
  const uex = fakeUex(script);
  const files = fakeFiles();
  const win = fakeWindow();
  const clock = { now: 1_800_000_000 };
  const store = new AppStore({ files, window: win, ...platform });
  store.log = log;
  store.attach({ db: trade.db, uex, now: () => clock.now });
  return { store, log, uex, files, win, trade, clock, dispose: () => trade.db.close() };
}

/** Lets every queued job and reaction of the store run to its end. */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}

/** A store whose catalogue has been fetched from the scripted service and loaded. */
export async function catalogueFixture(script = catalogueScript()): Promise<StoreFixture> {
  const fx = await storeFixture(script);
  expect(await fx.store.syncReferenceNow()).toBeNull();
  await fx.store.loadFromDb();
  return fx;
}

/** A store whose window has been shown, with a measured content of 400 x 300. */
export async function shownFixture(): Promise<StoreFixture> {
  const fx = await storeFixture();
  fx.store.setRootMeasurer(() => ({ width: 400, height: 300 }));
  await fx.store.ensureShown();
  await fx.store.fit({ width: 400, height: 300 });
  await settle();
  fx.win.calls.length = 0;
  return fx;
}

/** The journal's events as written, oldest first; of one type when given. */
export function runEvents(fx: StoreFixture, type?: string): Array<Record<string, unknown>> {
  const all = fx.trade.db.raw.prepare('SELECT * FROM run_event ORDER BY id').all() as Array<Record<string, unknown>>;
  return type ? all.filter((e) => e.type === type) : all;
}

/** Twenty SCU of Agricium bought at terminal 1 for 100 each. */
export const BUY_AGRI = { terminalId: 1, commodityId: 10, scu: 20, price: 100, knownScu: null };

/**
 * The fixture the tests of one file share: `fx` is the one the running test
 * made (with `withCatalogue` or by assigning it), disposed after each test,
 * with real timers back.
 */
export interface FileFixture {
  fx: StoreFixture;
  withCatalogue(script?: Partial<UexClient>): Promise<StoreFixture>;
  /** The active run's events, of one type or all. */
  events(type?: string): Array<Record<string, unknown>>;
}

export function fileFixture(): FileFixture {
  let current: StoreFixture | undefined;
  const held: FileFixture = {
    get fx(): StoreFixture {
      if (current === undefined) throw new Error('no store fixture made in this test');
      return current;
    },
    set fx(made: StoreFixture) {
      current = made;
    },
    async withCatalogue(script = catalogueScript()) {
      current = await catalogueFixture(script);
      return current;
    },
    events: (type) => runEvents(held.fx, type),
  };
  afterEach(() => {
    vi.useRealTimers();
    current?.dispose();
    current = undefined;
  });
  return held;
}
