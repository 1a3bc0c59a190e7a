// A fresh database with the program's schema: a real SQLite file in a folder of
// its own, removed with the folder on close.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { recordingLogger } from '../../log/testing/recording_logger';
import { migrate } from '..';
import { openSqliteHandle, type SqliteHandle } from './sqlite_handle';

export async function migratedDb(): Promise<SqliteHandle> {
  const dir = mkdtempSync(join(tmpdir(), 'holvane-db-'));
  const db = openSqliteHandle(join(dir, 'holvane.db'));
  try {
    await migrate(db, recordingLogger());
  } catch (err) {
    db.close();
    rmSync(dir, { recursive: true, force: true });
    throw err;
  }
  return {
    ...db,
    close() {
      db.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
