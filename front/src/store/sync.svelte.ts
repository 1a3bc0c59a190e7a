// Synchronisation with the price service: the catalogue and the price passes,
// by hand and in the background, and what the header says of the service
// (reachable or not, a pass running, a wait it asked for).
import { idlePriceSync, sideCounts, storageFaultMessage, uexErrorMessage, type PriceSyncState } from '../model';
import {
  getMeta,
  loadReference,
  manualRefreshPlan,
  refreshMarketMidSync,
  syncDue,
  syncPrices,
  syncReference,
} from '../service';
import type { AppStore } from './app_store.svelte';
import { nowSeconds } from './clock.svelte';

export const BACKGROUND_SYNC_MS = 3_600_000;
const REFERENCE_READ_FAILED = 'Не удалось прочитать справочник из локальной базы. Подробности в логе.';
const REFERENCE_UPDATED = 'Справочник обновлён.';

type SyncStore = Pick<
  AppStore,
  | 'log'
  | 'data'
  | 'market'
  | 'terminalRows'
  | 'place'
  | 'notify'
  | 'serviceContext'
  | 'reloadMarket'
  | 'syncReferenceNow'
  | 'syncPricesNow'
>;

export class PriceSync {
  referenceOk = $state(true);
  pricesOk = $state(true);
  priceSync = $state.raw<PriceSyncState>({ ...idlePriceSync });
  /** Until when (Unix seconds) the price service asked to be left alone after a 429; null when it did not. */
  pricesRetryAt = $state<number | null>(null);
  referenceBusy = $state(false);
  readonly uexOk: boolean = $derived(this.referenceOk && this.pricesOk);
  private backgroundSyncStarted = false;

  constructor(private readonly store: SyncStore) {}

  async syncReferenceNow(): Promise<string | null> {
    const store = this.store;
    try {
      await store.data.serviceQueue(() => syncReference(store.serviceContext()));
    } catch (err) {
      // The disk failing is no word on the service.
      const storage = storageFaultMessage(err);
      if (storage === null) this.referenceOk = false;
      store.log.warn('ui', 'reference sync failed', { err });
      return storage ?? uexErrorMessage(err);
    }
    this.referenceOk = true;
    try {
      store.data.reference = await loadReference(store.serviceContext().db);
    } catch (err) {
      store.log.error('ui', 'cannot load the reference after the sync', { err });
      return REFERENCE_READ_FAILED;
    }
    await store.reloadMarket();
    return null;
  }

  async syncPricesNow(repeatReference = false): Promise<void> {
    const store = this.store;
    if (this.priceSync.running) {
      store.log.debug('ui', 'price sync already running, skipped');
      return;
    }
    const previous = this.priceSync.unfetched;
    this.priceSync = { ...idlePriceSync, running: true, unfetched: previous };
    let unfetched = 0;
    try {
      if (repeatReference && manualRefreshPlan(this.referenceOk).reference) {
        store.log.info('ui', 'repeating the reference sync that failed, before the prices');
        await store.syncReferenceNow();
      }
      try {
        const result = await store.data.serviceQueue(() => {
          const first = store.market.uex.size === 0;
          return syncPrices(store.serviceContext(), (progress) => {
            this.priceSync = { running: true, done: progress.done, total: progress.total, unfetched: previous };
            if (refreshMarketMidSync(first, progress)) this.refreshMarketSoon();
          });
        });
        this.pricesOk = result.failed === 0;
        unfetched = result.unfetched;
        const now = store.serviceContext().now();
        this.pricesRetryAt = result.retryAfterSec === undefined ? null : now + result.retryAfterSec;
      } catch (err) {
        store.log.warn('ui', 'price sync failed', { err });
        unfetched = 0;
        // Prices that cannot be stored are the disk's failure, not the service's.
        const storage = storageFaultMessage(err);
        if (storage === null) this.pricesOk = false;
        else store.notify(storage, 'error');
      }
      await store.data.marketQueue(() => this.reloadMarketAfterSync());
    } finally {
      this.priceSync = { ...idlePriceSync, unfetched };
    }
  }

  private refreshMarketSoon(): void {
    const queue = this.store.data.marketQueue;
    if (queue.pending() > 0) return;
    void queue(() => this.reloadMarketAfterSync());
  }

  private async reloadMarketAfterSync(): Promise<void> {
    const counts = sideCounts(this.store.terminalRows);
    const hadNone = counts.buy === 0 && counts.sell === 0;
    await this.store.reloadMarket();
    if (hadNone) this.store.place.rechooseSide();
  }

  async refreshPrices(): Promise<void> {
    const running = this.priceSync.running;
    this.store.log.info('ui', 'refresh prices', { running });
    if (running) return;
    const waitSec = this.pricesRetryAt === null ? 0 : this.pricesRetryAt - this.store.serviceContext().now();
    if (waitSec > 0) {
      this.store.log.info('ui', 'refresh prices waits: the price service asked to wait', { waitSec });
      return;
    }
    await this.store.syncPricesNow(true);
  }

  async refreshReference(): Promise<void> {
    if (this.referenceBusy) return;
    this.store.log.info('ui', 'refresh reference');
    this.referenceBusy = true;
    try {
      const message = await this.store.syncReferenceNow();
      if (message !== null) this.store.notify(message, 'error');
      else this.store.notify(REFERENCE_UPDATED, 'info');
    } finally {
      this.referenceBusy = false;
    }
  }

  async startBackgroundSync(): Promise<void> {
    const store = this.store;
    if (this.backgroundSyncStarted) return;
    this.backgroundSyncStarted = true;
    setInterval(() => void store.syncPricesNow(true), BACKGROUND_SYNC_MS);
    let due = { reference: false, prices: false };
    try {
      const { db } = store.serviceContext();
      const reference = await getMeta(db, 'reference_synced_at');
      const prices = await getMeta(db, 'prices_synced_at');
      due = syncDue(reference, prices, nowSeconds());
    } catch (err) {
      store.log.error('ui', 'cannot read the sync marks', { err });
    }
    store.log.info('ui', 'background sync', { reference: due.reference, prices: due.prices });
    if (due.reference) await store.syncReferenceNow();
    if (due.prices) await store.syncPricesNow();
  }
}
