// The shapes of the rows the page keeps in its own tables: the trade journal
// (`run`, `run_event`) and the player's price notes (`observation`).
import type { Side } from './keys';

export type RunStatus = 'active' | 'done' | 'lost';
export type RunEventType = 'buy' | 'sell' | 'depart' | 'arrive';

export interface Run {
  id: number;
  vehicleId: number | null;
  scuCapacity: number;
  startedAt: number;
  endedAt: number | null;
  status: RunStatus;
}

export interface RunEvent {
  id: number;
  runId: number;
  ts: number;
  type: RunEventType;
  terminalId: number | null;
  commodityId: number | null;
  scu: number | null;
  price: number | null;
}

export interface RunWithEvents {
  run: Run;
  events: RunEvent[];
}

/** One own price note (a row of table `observation`). */
export interface Observation {
  id: number;
  ts: number;
  terminalId: number;
  commodityId: number;
  side: Side;
  price: number;
  scu: number | null;
}

/** A note before it is written: the database gives it its id. */
export type NewObservation = Omit<Observation, 'id'>;

/** The newest note of a cell that carries a stock figure. */
export interface StockNote {
  terminalId: number;
  commodityId: number;
  side: Side;
  ts: number;
  scu: number;
}

/** The base of a cell's price trend: the newest note at least 120 s older than the newest one. */
export interface PreviousPrice {
  terminalId: number;
  commodityId: number;
  side: Side;
  ts: number;
  price: number;
}

/** A stock-bearing note in the series that the learned facts are drawn from. */
export interface StockSample {
  terminalId: number;
  commodityId: number;
  side: Side;
  ts: number;
  scu: number | null;
}
