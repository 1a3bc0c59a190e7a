// Map keys shared by the market model, the route suggestions and the statistics.
// Ids are written in plain decimal form so that a key built from a number read out
// of SQLite and one built from a number held in memory always agree.

export type Side = 'buy' | 'sell';

/** Service prices by terminal and commodity. */
export function pairKey(terminalId: number, commodityId: number): string {
  return `${terminalId}:${commodityId}`;
}

/** Own notes and learned stock facts by cell. */
export function cellKey(terminalId: number, commodityId: number, side: Side): string {
  return `${terminalId}:${commodityId}:${side}`;
}

/** Undirected distance between two terminals: the smaller id first, as in `uex_distance`. */
export function distanceKey(a: number, b: number): string {
  return a <= b ? `${a}:${b}` : `${b}:${a}`;
}

/** Directed route from origin to destination. */
export function routeKey(originId: number, destId: number): string {
  return `${originId}>${destId}`;
}
