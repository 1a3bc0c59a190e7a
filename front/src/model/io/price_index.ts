// The market snapshot from the database: the price service's cached rows and the
// player's own notes, read one after another and built into one price index.
// Each read is kept until a table it depends on is written (see data/generations),
// so a lookup after a single price note reads the notes again and nothing else.
import {
  deepFreeze,
  keptRead,
  latestObservations,
  latestStockNotes,
  previousPrices,
  stockSamples,
  type DbHandle,
} from '../../data';
import { loadLivePrices } from '../../service';
import { buildPriceIndex, learnStockStats, type MarketIndex, type StockStats } from '..';

// The tables each read depends on.
const LIVE_PRICE_TABLES = ['uex_price', 'uex_terminal'];
const NOTE_TABLES = ['observation'];

/** The learned stock facts per cell, from every stock-bearing note. */
export async function loadStockStats(db: DbHandle): Promise<Map<string, StockStats>> {
  const kept = await keptRead(db, 'market:stock-stats', NOTE_TABLES, async (d) => {
    const stats = learnStockStats(await stockSamples(d));
    for (const s of stats.values()) Object.freeze(s);
    return stats;
  });
  // The map is the caller's own; its frozen entries are shared.
  return new Map(kept);
}

/**
 * A snapshot of the market, the same as a fresh read at this moment. The reads
 * are sent together (the shell runs them in the order sent, and the page need
 * not wait for one answer before asking the next); any failure fails the whole
 * load, so no caller ever sees a partial index. The index and its maps are the
 * caller's own; the rows in them are frozen and shared between snapshots.
 */
export async function loadPriceIndex(db: DbHandle): Promise<MarketIndex> {
  const frozen =
    <T>(read: (d: DbHandle) => Promise<T>) =>
    async (d: DbHandle) =>
      deepFreeze(await read(d));
  const [prices, own, stats, stock, previous] = await Promise.all([
    keptRead(db, 'market:live-prices', LIVE_PRICE_TABLES, frozen(loadLivePrices)),
    keptRead(db, 'market:own-notes', NOTE_TABLES, frozen(latestObservations)),
    loadStockStats(db),
    keptRead(db, 'market:stock-notes', NOTE_TABLES, frozen(latestStockNotes)),
    keptRead(db, 'market:previous-prices', NOTE_TABLES, frozen(previousPrices)),
  ]);
  return buildPriceIndex(prices, own, stats, stock, previous);
}
