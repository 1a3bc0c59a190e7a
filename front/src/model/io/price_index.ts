// The market snapshot from the database: the price service's cached rows and the
// player's own notes, read one after another and built into one price index.
import {
  latestObservations,
  latestStockNotes,
  previousPrices,
  stockSamples,
  type DbHandle,
} from '../../data';
import { loadLivePrices } from '../../service';
import { buildPriceIndex, learnStockStats, type MarketIndex, type StockStats } from '..';

/** The learned stock facts per cell, from every stock-bearing note. */
export async function loadStockStats(db: DbHandle): Promise<Map<string, StockStats>> {
  return learnStockStats(await stockSamples(db));
}

/**
 * A fresh snapshot of the market. The reads run one after another; any failure
 * fails the whole load, so no caller ever sees a partial index.
 */
export async function loadPriceIndex(db: DbHandle): Promise<MarketIndex> {
  const prices = await loadLivePrices(db);
  const own = await latestObservations(db);
  const stats = await loadStockStats(db);
  const stock = await latestStockNotes(db);
  const previous = await previousPrices(db);
  return buildPriceIndex(prices, own, stats, stock, previous);
}
