// Statements that must all hold or none: one transaction on the page's one
// connection. The shell runs a connection's statements in the order they were
// sent, whoever sent them, so while a transaction is open every other caller's
// statement waits for its end: none may be rolled back with it, nor read rows
// that may yet be rolled back.
import type { DbHandle, ExecuteResult, Row, SqlValue } from './db_types';

type Exclusive = <T>(body: (tx: DbHandle) => Promise<T>) => Promise<T>;

const exclusives = new WeakMap<DbHandle, Exclusive>();

export interface Gate {
  /** The handle every caller uses: its statements wait while a transaction is open. */
  handle: DbHandle;
  /** Runs `body` alone: other callers' statements wait until it has ended. */
  exclusive<T>(body: () => Promise<T>): Promise<T>;
  /** The same connection past the gate, for the transaction's own statements. */
  bypass: DbHandle;
}

export function gatedDatabase(inner: DbHandle): Gate {
  let held: Promise<void> | null = null;
  async function waitOpen(): Promise<void> {
    while (held) await held;
  }
  const handle: DbHandle = {
    select<T = Row>(sql: string, params?: SqlValue[]): Promise<T[]> {
      if (!held) return inner.select<T>(sql, params);
      return waitOpen().then(() => inner.select<T>(sql, params));
    },
    execute(sql: string, params?: SqlValue[]): Promise<ExecuteResult> {
      if (!held) return inner.execute(sql, params);
      return waitOpen().then(() => inner.execute(sql, params));
    },
  };
  async function exclusive<T>(body: () => Promise<T>): Promise<T> {
    // Checked and taken in one step, so two transactions never both pass.
    while (held) await held;
    let release!: () => void;
    held = new Promise((resolve) => (release = resolve));
    try {
      return await body();
    } finally {
      held = null;
      release();
    }
  }
  return { handle, exclusive, bypass: inner };
}

/** Lets `inTransaction(db, ...)` run its statements on `tx`, alone on the connection. */
export function allowTransactions(db: DbHandle, gate: Gate, tx: DbHandle): void {
  exclusives.set(db, (body) => gate.exclusive(() => body(tx)));
}

/**
 * Runs `body` inside BEGIN ... COMMIT; a failure in it, or of the commit, rolls
 * everything back and is rethrown. The body may send its statements without
 * awaiting each (they follow BEGIN in order), but must await them all before it
 * returns. On a handle that was given no gate the transaction runs on it as it is.
 */
export async function inTransaction<T>(db: DbHandle, body: (tx: DbHandle) => Promise<T>): Promise<T> {
  const run = async (tx: DbHandle): Promise<T> => {
    const begun = tx.execute('BEGIN');
    let value: T;
    try {
      value = await body(tx);
      await begun;
      await tx.execute('COMMIT');
    } catch (err) {
      // Rolled back whatever failed: a BEGIN that failed leaves nothing to roll back.
      await begun.then(
        () => tx.execute('ROLLBACK').catch(() => undefined),
        () => undefined,
      );
      throw err;
    }
    return value;
  };
  const exclusive = exclusives.get(db);
  return exclusive ? exclusive(run) : run(db);
}
