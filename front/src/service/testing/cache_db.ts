// A migrated real-SQLite cache for tests of the cache and the passes.
import { migrate } from '../../data';
import { openSqliteHandle, type SqliteHandle } from '../../data/testing/sqlite_handle';
import { memoryLogger } from './memory_logger';

export async function migratedDb(): Promise<SqliteHandle> {
  const db = openSqliteHandle(':memory:');
  await migrate(db, memoryLogger());
  return db;
}
