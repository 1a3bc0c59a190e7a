// The cached data the views show: the catalogue, the price index and the
// distances, read from the database at the start and after every write that
// changes them, and the player's own price notes. It also holds the services
// (database, price service, clock) once the start has attached them, and the
// contexts the model's reads and trades take.
import { insertOwnNote, loadActiveRun, type DbHandle } from '../data';
import type { Logger } from '../log';
import { loadPriceIndex, type TradeContext } from '../model/io';
import {
  emptyMarketIndex,
  evaluationContext,
  storageFaultMessage,
  type EvaluationContext,
  type MarketIndex,
  type Side,
  type SuggestDeps,
} from '../model';
import {
  getMeta,
  loadDistances,
  loadReference,
  parseMetaTime,
  type DistanceMap,
  type Reference,
  type UexClient,
} from '../service';
import { newestGuard, serialQueue } from '../util';
import type { AppStore } from './app_store.svelte';
import { nowSeconds } from './clock.svelte';
import { emptyDistances, emptyReference } from './empty';

export const NOT_OPEN = 'the database is not open yet';
const MARKET_FAILED = 'Не удалось обновить данные рынка. Подробности в логе.';
const PRICE_FAILED = 'Не удалось записать цену. Подробности в логе.';

export interface StoreServices {
  db: DbHandle;
  uex: UexClient;
  /** Current Unix seconds, whole. */
  now: () => number;
}

export interface ServiceContext extends StoreServices {
  log: Logger;
}

export interface PriceNote {
  terminalId: number;
  commodityId: number;
  side: Side;
  price: number;
  scu: number | null;
}

/** The reads of the cached data, sent together; each answer is awaited where it is used. */
interface CachedReads {
  db: DbHandle;
  reference: Promise<Reference>;
  market: Promise<MarketIndex>;
  distances: Promise<DistanceMap>;
  synced: Promise<string | null>;
}

/** `read`, with a failure left for whoever awaits it and not reported as unhandled before then. */
function settled<T>(read: Promise<T>): Promise<T> {
  read.catch(() => undefined);
  return read;
}

function sendCachedReads(db: DbHandle): CachedReads {
  return {
    db,
    reference: settled(loadReference(db)),
    market: settled(loadPriceIndex(db)),
    distances: settled(loadDistances(db)),
    synced: settled(getMeta(db, 'prices_synced_at')),
  };
}

type MarketStore = Pick<
  AppStore,
  'log' | 'settings' | 'now' | 'stats' | 'journal' | 'place' | 'clock' | 'notify' | 'reloadMarket'
>;

export class MarketData {
  reference = $state.raw<Reference>(emptyReference());
  market = $state.raw<MarketIndex>(emptyMarketIndex());
  distances = $state.raw<DistanceMap>(emptyDistances());
  pricesSyncedAt = $state<number | null>(null);

  /** The price service's calls, one at a time. */
  readonly serviceQueue = serialQueue();
  /** The market's reloads during a price pass, one at a time. */
  readonly marketQueue = serialQueue();
  private services: StoreServices | null = null;
  // Reloads of the market may overtake each other; only the newest one may assign.
  private readonly marketGuard = newestGuard();
  // The start's reads of the cached data, sent before `loadFromDb` takes them.
  private earlyReads: CachedReads | null = null;

  constructor(private readonly store: MarketStore) {}

  attach(services: StoreServices): void {
    this.services = services;
  }

  /** The services' clock, or the page's before they are attached. */
  servicesNow(): number {
    return this.services ? this.services.now() : nowSeconds();
  }

  serviceContext(): ServiceContext {
    if (!this.services) throw new Error(NOT_OPEN);
    return { ...this.services, log: this.store.log };
  }

  tradeContext(): TradeContext {
    const { db, log, now } = this.serviceContext();
    return { db, log, now, settings: this.store.settings };
  }

  suggestDeps(): SuggestDeps {
    const store = this.store;
    return {
      ...this.serviceContext(),
      reference: this.reference,
      settings: store.settings,
      ownMedian: store.stats.ownMedian,
    };
  }

  routeCtx(freeScu: number = this.store.settings.scuCapacity, now: number = this.store.now): EvaluationContext {
    const settings = this.store.settings;
    const deps = { settings, reference: this.reference, ownMedian: this.store.stats.ownMedian };
    return evaluationContext(deps, now, freeScu, this.distances, settings.topN);
  }

  /**
   * Sends the reads of the cached catalogue and prices at once, before the
   * services are attached; the next `loadFromDb` on the same handle takes their
   * answers instead of reading again. Nothing of the store changes here.
   */
  readCachedDataEarly(db: DbHandle): void {
    this.earlyReads = sendCachedReads(db);
  }

  async loadFromDb(): Promise<void> {
    const { db } = this.serviceContext();
    const early = this.earlyReads?.db === db ? this.earlyReads : null;
    this.earlyReads = null;
    // Every read goes out at once; the store takes the answers in its own order.
    const reads = early ?? sendCachedReads(db);
    const activeRun = settled(loadActiveRun(db));
    this.reference = await reads.reference;
    await this.loadMarketData(reads);
    this.store.journal.activeRun = await activeRun;
    await this.store.stats.reload('data loaded');
    this.store.place.rechooseSide();
  }

  private async loadMarketData(sent?: CachedReads): Promise<void> {
    const isNewest = this.marketGuard.begin();
    const reads = sent ?? sendCachedReads(this.serviceContext().db);
    const market = await reads.market;
    const distances = await reads.distances;
    const synced = parseMetaTime(await reads.synced);
    // A reload that started earlier but finished later holds older prices.
    if (!isNewest()) return;
    this.market = market;
    this.distances = distances;
    this.pricesSyncedAt = synced;
  }

  async reloadMarket(): Promise<void> {
    try {
      await this.loadMarketData();
    } catch (err) {
      this.store.log.error('ui', 'cannot reload the market', { err });
      this.store.notify(MARKET_FAILED, 'error');
    }
  }

  async reloadDistances(): Promise<void> {
    try {
      this.distances = await loadDistances(this.serviceContext().db);
    } catch (err) {
      this.store.log.error('ui', 'cannot reload the distances', { err });
    }
  }

  async recordPrice(note: PriceNote): Promise<string | null> {
    const store = this.store;
    store.log.info('ui', 'record price', note);
    let result: string | null = null;
    try {
      const { db, log, now } = this.serviceContext();
      await insertOwnNote(db, log, { ts: now(), ...note });
    } catch (err) {
      store.log.error('ui', 'cannot record the price', { ...note, err });
      result = storageFaultMessage(err) ?? PRICE_FAILED;
    }
    await store.reloadMarket();
    store.clock.touchRows();
    if (result === null) {
      void store.stats.reload('price recorded');
      store.place.showTerminal(note.terminalId);
    }
    return result;
  }
}
