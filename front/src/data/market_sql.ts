// Reads and writes of the player's own price notes (table `observation`).
import type { Logger } from '../log';
import type { DbHandle, Row } from './db_types';
import type { Side } from './keys';
import type { NewObservation, Observation, PreviousPrice, StockNote, StockSample } from './records';
import { rowNum, rowNumOrNull } from './row_values';

/** A trend needs two notes at least this far apart; closer ones are the same visit. */
const PREVIOUS_PRICE_GAP_SEC = 120;

function side(v: Row[string]): Side {
  return v === 'sell' ? 'sell' : 'buy';
}

export async function insertObservation(db: DbHandle, log: Logger, note: NewObservation): Promise<number> {
  const { ts, terminalId, commodityId, side: s, price } = note;
  // A note without a stock figure may come with the field left out.
  const scu = note.scu ?? null;
  const r = await db.execute(
    'INSERT INTO observation (ts, terminal_id, commodity_id, side, price, scu) VALUES (?, ?, ?, ?, ?, ?)',
    [ts, terminalId, commodityId, s, price, scu],
  );
  log.info('diary', 'observation', { ts, terminalId, commodityId, side: s, price, scu });
  return r.lastInsertId;
}

/**
 * An own note the player makes now. Notes of its cell dated ahead of it were
 * written while the clock ran ahead: they take its time, so the note written
 * later is the newest.
 */
export async function insertOwnNote(db: DbHandle, log: Logger, note: NewObservation): Promise<number> {
  const { ts, terminalId, commodityId, side: s } = note;
  const ahead = await db.execute(
    'UPDATE observation SET ts = ? WHERE terminal_id = ? AND commodity_id = ? AND side = ? AND ts > ?',
    [ts, terminalId, commodityId, s, ts],
  );
  if (ahead.rowsAffected > 0) {
    log.warn('diary', 'notes dated ahead of the clock are taken as written now', {
      ts,
      terminalId,
      commodityId,
      side: s,
      count: ahead.rowsAffected,
    });
  }
  return insertObservation(db, log, note);
}

/**
 * The newest note of every cell, cell by cell: `columns` of the note `o`, and
 * `also` a further condition on the notes `i` that may count as the newest.
 */
function latestPerCell(columns: string, also = ''): string {
  return `SELECT ${columns}
       FROM observation o
      WHERE o.id = (SELECT i.id FROM observation i
                     WHERE i.terminal_id = o.terminal_id AND i.commodity_id = o.commodity_id AND i.side = o.side${also}
                     ORDER BY i.ts DESC, i.id DESC LIMIT 1)
      ORDER BY o.terminal_id, o.commodity_id, o.side`;
}

export async function latestObservations(db: DbHandle): Promise<Observation[]> {
  const rows = await db.select(latestPerCell('o.id, o.ts, o.terminal_id, o.commodity_id, o.side, o.price, o.scu'));
  return rows.map((r) => ({
    id: rowNum(r.id),
    ts: rowNum(r.ts),
    terminalId: rowNum(r.terminal_id),
    commodityId: rowNum(r.commodity_id),
    side: side(r.side),
    price: rowNum(r.price),
    scu: rowNumOrNull(r.scu),
  }));
}

export async function latestStockNotes(db: DbHandle): Promise<StockNote[]> {
  const rows = await db.select(
    latestPerCell('o.terminal_id, o.commodity_id, o.side, o.ts, o.scu', ' AND i.scu IS NOT NULL'),
  );
  return rows.map((r) => ({
    terminalId: rowNum(r.terminal_id),
    commodityId: rowNum(r.commodity_id),
    side: side(r.side),
    ts: rowNum(r.ts),
    scu: rowNum(r.scu),
  }));
}

export async function previousPrices(db: DbHandle): Promise<PreviousPrice[]> {
  const rows = await db.select(
    `SELECT p.terminal_id, p.commodity_id, p.side, p.ts, p.price
       FROM (SELECT terminal_id, commodity_id, side, MAX(ts) AS last_ts
               FROM observation GROUP BY terminal_id, commodity_id, side) s
       JOIN observation p ON p.id = (SELECT i.id FROM observation i
                                      WHERE i.terminal_id = s.terminal_id AND i.commodity_id = s.commodity_id
                                        AND i.side = s.side AND i.ts <= s.last_ts - ?
                                      ORDER BY i.ts DESC, i.id DESC LIMIT 1)
      ORDER BY p.terminal_id, p.commodity_id, p.side`,
    [PREVIOUS_PRICE_GAP_SEC],
  );
  return rows.map((r) => ({
    terminalId: rowNum(r.terminal_id),
    commodityId: rowNum(r.commodity_id),
    side: side(r.side),
    ts: rowNum(r.ts),
    price: rowNum(r.price),
  }));
}

/** Every stock-bearing note, grouped by cell and in (ts, id) order within a cell. */
export async function stockSamples(db: DbHandle): Promise<StockSample[]> {
  const rows = await db.select(
    `SELECT terminal_id, commodity_id, side, ts, scu FROM observation
      WHERE scu IS NOT NULL ORDER BY terminal_id, commodity_id, side, ts, id`,
  );
  return rows.map((r) => ({
    terminalId: rowNum(r.terminal_id),
    commodityId: rowNum(r.commodity_id),
    side: side(r.side),
    ts: rowNum(r.ts),
    scu: rowNumOrNull(r.scu),
  }));
}
