import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DbHandle } from './db_types';
import { openSqliteHandle, type SqliteHandle } from './testing/sqlite_handle';
import { allowTransactions, gatedDatabase, inTransaction } from './transaction';

let h: SqliteHandle;
let db: DbHandle;
let order: string[];

beforeEach(async () => {
  h = openSqliteHandle(':memory:');
  await h.execute('CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT NOT NULL)');
  order = [];
  // Logs the order in which statements reach the connection.
  const logged: DbHandle = {
    select: (sql, params) => (order.push(sql), h.select(sql, params)),
    execute: (sql, params) => (order.push(sql), h.execute(sql, params)),
  };
  const gate = gatedDatabase(logged);
  db = gate.handle;
  allowTransactions(db, gate, gate.bypass);
});
afterEach(() => h.close());

const rows = async () => h.select('SELECT k, v FROM t ORDER BY k');

describe('inTransaction', () => {
  it.each([
    [
      'commits when every statement holds',
      false,
      [
        { k: 1, v: 'a' },
        { k: 2, v: 'b' },
        { k: 9, v: 'other' },
      ],
    ],
    ['rolls back when one fails, and only its own statements', true, [{ k: 9, v: 'other' }]],
  ])('%s; another caller waits for its end', async (_name, fail, after) => {
    let other: Promise<unknown> | null = null;
    let read: Promise<unknown> | null = null;
    const done = inTransaction(db, async (tx) => {
      const sent = [
        tx.execute("INSERT INTO t VALUES (1, 'a')"),
        tx.execute(fail ? 'INSERT INTO t VALUES (2, NULL)' : "INSERT INTO t VALUES (2, 'b')"),
      ];
      // Sent by someone else while the transaction is open.
      other = db.execute("INSERT INTO t VALUES (9, 'other')");
      read = db.select('SELECT count(*) AS n FROM t');
      const answers = await Promise.allSettled(sent);
      const failed = answers.find((a) => a.status === 'rejected');
      if (failed) throw failed.reason;
    });
    if (fail) await expect(done).rejects.toThrow(/NOT NULL/);
    else await done;
    await other;
    // The read waited too: it saw the transaction's end and the other write.
    expect(await read).toEqual([{ n: after.length }]);
    expect(await rows()).toEqual(after);
    const end = fail ? 'ROLLBACK' : 'COMMIT';
    expect(order.slice(0, 4)).toEqual([
      'BEGIN',
      "INSERT INTO t VALUES (1, 'a')",
      expect.stringMatching(/^INSERT INTO t VALUES \(2/),
      end,
    ]);
    expect(order.slice(4)).toEqual(["INSERT INTO t VALUES (9, 'other')", 'SELECT count(*) AS n FROM t']);
  });

  it('runs one transaction after another, never inside it', async () => {
    const a = inTransaction(db, async (tx) => tx.execute("INSERT INTO t VALUES (1, 'a')"));
    const b = inTransaction(db, async (tx) => tx.execute("INSERT INTO t VALUES (2, 'b')"));
    await Promise.all([a, b]);
    expect(order).toEqual([
      'BEGIN',
      "INSERT INTO t VALUES (1, 'a')",
      'COMMIT',
      'BEGIN',
      "INSERT INTO t VALUES (2, 'b')",
      'COMMIT',
    ]);
  });
});
