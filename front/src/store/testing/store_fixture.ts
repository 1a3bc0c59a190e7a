// A store over a real, migrated SQLite file, a scripted price-service client and
// a logger that keeps its lines; the shell's files and exit are fakes.
import { openTradeDb, type TradeDb } from '../../model/testing/trade_db';
import { recordingLogger, type RecordingLogger } from '../../log/testing/recording_logger';
import { fakeUex, type FakeUex } from '../../service/testing/fake_uex';
import { commodity, price, starSystem, stats, terminal } from '../../service/testing/records';
import type { ServicePrice, UexClient } from '../../service/types';
import type { FilePlatform } from '../platform';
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

/** The catalogue every store test starts from: three terminals, two goods. */
export const TERMINALS = [terminal(1, { name: 'Alpha' }), terminal(2, { name: 'Beta' }), terminal(3, { name: 'Gamma' })];
export const COMMODITIES = [commodity(10, { name: 'Agricium', code: 'AGRI' }), commodity(11, { name: 'Beryl', code: 'BERY' })];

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
  trade: TradeDb;
  clock: { now: number };
  dispose(): void;
}

export async function storeFixture(
  script: Partial<UexClient> = catalogueScript(),
  platform: Partial<StorePlatform> = {},
): Promise<StoreFixture> {
  const trade = await openTradeDb();
  const log = recordingLogger();
  const uex = fakeUex(script);
  const files = fakeFiles();
  const clock = { now: 1_800_000_000 };
  const store = new AppStore({ files, ...platform });
  store.log = log;
  store.attach({ db: trade.db, uex, now: () => clock.now });
  return { store, log, uex, files, trade, clock, dispose: () => trade.dispose() };
}

/** Lets every queued job and reaction of the store run to its end. */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}
