import { describe, expect, it } from 'vitest';
import { keptRead, markWritten, tableGeneration, tablesWritten, trackedDatabase } from './generations';
import type { DbHandle } from './db_types';

describe('tablesWritten', () => {
  it.each<[string, string[]]>([
    ['INSERT INTO observation (ts) VALUES (?)', ['observation']],
    ['  insert or replace into Uex_Price (a) values (1)', ['uex_price']],
    ['REPLACE INTO uex_meta (key, value) VALUES (?, ?)', ['uex_meta']],
    ['UPDATE run SET status = ? WHERE id = ?', ['run']],
    ['UPDATE OR IGNORE "run_event" SET x = 1', ['run_event']],
    ['DELETE FROM uex_price WHERE synced_at < ?', ['uex_price']],
    ['delete from main.uex_distance', ['uex_distance']],
    ['-- why\n/* and how */ DELETE FROM [run]', ['run']],
    ['INSERT INTO `uex_vehicle` (id) VALUES (1)', ['uex_vehicle']],
    ['SELECT 1', []],
    ['BEGIN', []],
    ['COMMIT', []],
    ['ROLLBACK', ['*']],
    ['CREATE TABLE x (a)', ['*']],
    ['DROP TABLE observation', ['*']],
    ['ALTER TABLE run ADD COLUMN y', ['*']],
    ['PRAGMA user_version = 4', ['*']],
    ['WITH t AS (SELECT 1) INSERT INTO run SELECT * FROM t', ['*']],
    ['VACUUM', ['*']],
    ['', ['*']],
  ])('%j writes %j', (sql, tables) => {
    expect(tablesWritten(sql)).toEqual(tables);
  });
});

describe('keptRead', () => {
  const nothing: DbHandle = { select: async () => [], execute: async () => ({ rowsAffected: 0, lastInsertId: 0 }) };

  it('keeps a read until one of its tables is written, by a statement or a mark', async () => {
    const db = trackedDatabase(nothing);
    let reads = 0;
    const read = () => keptRead(db, 'k', ['a', 'b'], async () => ++reads);
    expect(await read()).toBe(1);
    expect(await read()).toBe(1);
    await db.execute('INSERT INTO c (x) VALUES (1)');
    expect(await read()).toBe(1);
    await db.execute('UPDATE B SET x = 1');
    expect(await read()).toBe(2);
    markWritten(db, ['a']);
    expect(await read()).toBe(3);
    await db.execute('PRAGMA foreign_keys = ON');
    expect(await read()).toBe(4);
    await db.execute('SELECT 1');
    expect(await read()).toBe(4);
  });

  it('shares marks and kept reads between handles onto the same database only', async () => {
    const name = `sqlite:shared-${Math.random()}.db`;
    const one = trackedDatabase(nothing, name);
    const two = trackedDatabase(nothing, name);
    const other = trackedDatabase(nothing, `${name}-other`);
    let reads = 0;
    const read = (db: DbHandle) => keptRead(db, 'k', ['a'], async () => ++reads);
    expect(await read(one)).toBe(1);
    expect(await read(two)).toBe(1);
    await two.execute('DELETE FROM a');
    expect(await read(one)).toBe(2);
    await other.execute('DELETE FROM a');
    expect(await read(one)).toBe(2);
  });

  it('counts a write whose statement failed, since it may have written part', async () => {
    const db = trackedDatabase({ ...nothing, execute: async () => Promise.reject(new Error('disk full')) });
    const before = tableGeneration(db, 'a');
    await expect(db.execute('DELETE FROM a')).rejects.toThrow('disk full');
    expect(tableGeneration(db, 'a')).toBeGreaterThan(before);
  });

  it('does not keep a read that a write overtook, and an older read never replaces a newer one', async () => {
    const db = trackedDatabase(nothing);
    let reads = 0;
    const gates: Array<() => void> = [];
    const slow = () =>
      keptRead(db, 'k', ['a'], async () => {
        const n = ++reads;
        if (n === 1) await new Promise<void>((r) => gates.push(r));
        return n;
      });
    const first = slow();
    await db.execute('INSERT INTO a (x) VALUES (1)');
    expect(await slow()).toBe(2);
    gates[0]();
    expect(await first).toBe(1);
    expect(await slow()).toBe(2);
  });
});
