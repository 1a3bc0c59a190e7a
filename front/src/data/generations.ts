// Reads kept until a table they depend on changes. Every statement that goes
// through a tracked handle's `execute` marks the tables it writes; a kept read
// is handed out again only while none of its tables has been marked since the
// read was sent. The shell runs a connection's statements in the order the page
// sends them, so a read sent after a write's mark sees that write.
import type { DbHandle, ExecuteResult, Row, SqlValue } from './db_types';

/** Stands for every table: a statement whose target cannot be told. */
const EVERY_TABLE = '*';

// Statements that change no row of any table.
const NO_WRITE = new Set(['BEGIN', 'COMMIT', 'END', 'SAVEPOINT', 'RELEASE', 'SELECT', 'EXPLAIN', 'ANALYZE']);

const NAME = String.raw`("(?:[^"]|"")+"|\x60[^\x60]+\x60|\[[^\]]+\]|[A-Za-z_][A-Za-z0-9_$]*)`;
const TARGET = new RegExp(
  String.raw`^(?:INSERT(?:\s+OR\s+\w+)?\s+INTO|REPLACE\s+INTO|UPDATE(?:\s+OR\s+\w+)?|DELETE\s+FROM)\s+${NAME}(?:\s*\.\s*${NAME})?`,
  'i',
);

function bare(name: string): string {
  const first = name[0];
  if (first === '"') return name.slice(1, -1).replace(/""/g, '"').toLowerCase();
  if (first === '`' || first === '[') return name.slice(1, -1).toLowerCase();
  return name.toLowerCase();
}

function withoutLeadingComments(sql: string): string {
  let s = sql.trimStart();
  for (;;) {
    if (s.startsWith('--')) {
      const end = s.indexOf('\n');
      s = end < 0 ? '' : s.slice(end + 1).trimStart();
    } else if (s.startsWith('/*')) {
      const end = s.indexOf('*/');
      s = end < 0 ? '' : s.slice(end + 2).trimStart();
    } else return s;
  }
}

/**
 * The tables a statement may write: [] for one that writes none, ['*'] when it
 * cannot be told (schema changes, pragmas, a rollback, a statement under WITH).
 */
export function tablesWritten(sql: string): string[] {
  const s = withoutLeadingComments(sql);
  const verb = (/^[A-Za-z]+/.exec(s)?.[0] ?? '').toUpperCase();
  if (NO_WRITE.has(verb)) return [];
  const m = TARGET.exec(s);
  if (!m) return [EVERY_TABLE];
  return [bare(m[2] ?? m[1])];
}

interface Kept {
  sentAt: number;
  tables: readonly string[];
  value: unknown;
}

interface Tracking {
  clock: number;
  markedAt: Map<string, number>;
  kept: Map<string, Kept>;
}

const tracking = new WeakMap<DbHandle, Tracking>();
// Handles onto one database share their marks and kept reads: a write through
// one must be seen by a read through another.
const byDatabase = new Map<string, Tracking>();

function trackingOf(db: DbHandle): Tracking | undefined {
  return tracking.get(db);
}

/** Marks `tables` (or every table) as changed on a tracked handle; a no-op on another. */
export function markWritten(db: DbHandle, tables: readonly string[]): void {
  const t = trackingOf(db);
  if (!t || tables.length === 0) return;
  t.clock += 1;
  for (const table of tables) t.markedAt.set(table === EVERY_TABLE ? EVERY_TABLE : table.toLowerCase(), t.clock);
}

/** The handle's generation of `table`: it grows with every statement that may have written it. */
export function tableGeneration(db: DbHandle, table: string): number {
  const t = trackingOf(db);
  if (!t) return 0;
  return Math.max(t.markedAt.get(table.toLowerCase()) ?? 0, t.markedAt.get(EVERY_TABLE) ?? 0);
}

/**
 * `inner` with every `execute` marking the tables its statement writes. Handles
 * given the same `database` name (its URL) share the marks and the kept reads.
 */
export function trackedDatabase(inner: DbHandle, database?: string): DbHandle {
  const db: DbHandle = {
    select<T = Row>(sql: string, params?: SqlValue[]): Promise<T[]> {
      return inner.select<T>(sql, params);
    },
    execute(sql: string, params?: SqlValue[]): Promise<ExecuteResult> {
      // Marked when sent, before any later read is sent; a failed statement may
      // still have written, so the mark stands whatever the answer.
      markWritten(db, tablesWritten(sql));
      return inner.execute(sql, params);
    },
  };
  let shared = database === undefined ? undefined : byDatabase.get(database);
  if (!shared) {
    shared = { clock: 0, markedAt: new Map(), kept: new Map() };
    if (database !== undefined) byDatabase.set(database, shared);
  }
  tracking.set(db, shared);
  return db;
}

/** Freezes a read's value all the way down (plain objects, arrays), so callers share it safely. */
export function deepFreeze<T>(value: T): T {
  if (value === null || typeof value !== 'object' || Object.isFrozen(value)) return value;
  for (const v of Object.values(value)) deepFreeze(v);
  return Object.freeze(value);
}

/**
 * The value of `read(db)`, kept under `key` until one of `tables` is written.
 * `read` must answer a value no caller changes (frozen, or copied by `handOut`).
 * On a handle that is not tracked every call reads afresh.
 */
export async function keptRead<T>(
  db: DbHandle,
  key: string,
  tables: readonly string[],
  read: (db: DbHandle) => Promise<T>,
): Promise<T> {
  const t = trackingOf(db);
  if (!t) return read(db);
  const held = t.kept.get(key);
  if (held && fresh(db, held)) return held.value as T;
  const sentAt = t.clock;
  const value = await read(db);
  const now = t.kept.get(key);
  // An older read that ended later must not replace a newer one.
  if (!now || now.sentAt <= sentAt) t.kept.set(key, { sentAt, tables, value });
  return value;
}

function fresh(db: DbHandle, held: Kept): boolean {
  return held.tables.every((table) => tableGeneration(db, table) <= held.sentAt);
}
