// A database handle that fails chosen statements on purpose, for tests of what
// a failed read or write leaves behind.
import type { DbHandle } from '..';

export interface FaultyDb extends DbHandle {
  /** Statements seen, in order, failed ones included. */
  readonly seen: string[];
  /** The next `times` statements whose text contains `fragment` fail. */
  failNext(fragment: string, times?: number): void;
}

/**
 * Wraps a handle; each call is a new object, so the journal sees a new database
 * (its own chain and its own once-per-handle repair).
 */
export function faultyDb(inner: DbHandle): FaultyDb {
  const seen: string[] = [];
  const faults: Array<{ fragment: string; left: number }> = [];
  const check = (sql: string) => {
    const flat = sql.replace(/\s+/g, ' ').trim();
    seen.push(flat);
    const fault = faults.find((f) => f.left > 0 && flat.includes(f.fragment));
    if (fault) {
      fault.left -= 1;
      throw new Error(`injected failure: ${fault.fragment}`);
    }
  };
  return {
    seen,
    failNext(fragment, times = 1) {
      faults.push({ fragment, left: times });
    },
    async select(sql, params) {
      check(sql);
      return inner.select(sql, params);
    },
    async execute(sql, params) {
      check(sql);
      return inner.execute(sql, params);
    },
  } as FaultyDb;
}
