// The schema's numbered steps and the refusal of a file from a newer program.
import type { Logger } from '../log';
import type { DbHandle } from './db_types';

export interface MigrationStep {
  version: number;
  statements: readonly string[];
}

const PRICE_COLUMNS_V1 =
  'terminal_id INTEGER NOT NULL, commodity_id INTEGER NOT NULL, ' +
  'buy_last REAL NOT NULL, buy_min_week REAL NOT NULL, buy_max_week REAL NOT NULL, buy_avg_week REAL NOT NULL, ' +
  'buy_min_month REAL NOT NULL, buy_max_month REAL NOT NULL, buy_avg_month REAL NOT NULL, ' +
  'buy_min REAL NOT NULL, buy_max REAL NOT NULL, buy_avg REAL NOT NULL, ' +
  'sell_last REAL NOT NULL, sell_min_week REAL NOT NULL, sell_max_week REAL NOT NULL, sell_avg_week REAL NOT NULL, ' +
  'sell_min_month REAL NOT NULL, sell_max_month REAL NOT NULL, sell_avg_month REAL NOT NULL, ' +
  'sell_min REAL NOT NULL, sell_max REAL NOT NULL, sell_avg REAL NOT NULL, ' +
  'scu_buy REAL NOT NULL, scu_sell REAL NOT NULL, ';

const PRICE_TAIL =
  'date_modified INTEGER NOT NULL, synced_at INTEGER NOT NULL, PRIMARY KEY (terminal_id, commodity_id)';

// Every statement can run again after a step was cut off half-way: no step is
// enclosed in a transaction, so the whole step repeats at the next start.
export const MIGRATIONS: readonly MigrationStep[] = [
  {
    version: 1,
    statements: [
      'CREATE TABLE IF NOT EXISTS uex_star_system (id INTEGER PRIMARY KEY, name TEXT NOT NULL, code TEXT NOT NULL, is_available_live INTEGER NOT NULL)',
      'CREATE TABLE IF NOT EXISTS uex_terminal (id INTEGER PRIMARY KEY, star_system_id INTEGER NOT NULL, planet_id INTEGER NOT NULL, orbit_id INTEGER NOT NULL, name TEXT NOT NULL, nickname TEXT NOT NULL, displayname TEXT NOT NULL, code TEXT NOT NULL, star_system_name TEXT, planet_name TEXT, orbit_name TEXT, moon_name TEXT, space_station_name TEXT, outpost_name TEXT, city_name TEXT, has_freight_elevator INTEGER NOT NULL, has_loading_dock INTEGER NOT NULL, is_auto_load INTEGER NOT NULL, is_available_live INTEGER NOT NULL)',
      'CREATE TABLE IF NOT EXISTS uex_commodity (id INTEGER PRIMARY KEY, name TEXT NOT NULL, code TEXT NOT NULL, is_illegal INTEGER NOT NULL, is_buyable INTEGER NOT NULL, is_sellable INTEGER NOT NULL, is_available_live INTEGER NOT NULL)',
      'CREATE TABLE IF NOT EXISTS uex_vehicle (id INTEGER PRIMARY KEY, name TEXT NOT NULL, name_full TEXT NOT NULL, scu INTEGER NOT NULL)',
      `CREATE TABLE IF NOT EXISTS uex_price (${PRICE_COLUMNS_V1}${PRICE_TAIL})`,
      'CREATE TABLE IF NOT EXISTS uex_distance (terminal_a_id INTEGER NOT NULL, terminal_b_id INTEGER NOT NULL, distance_gm REAL, PRIMARY KEY (terminal_a_id, terminal_b_id), CHECK (terminal_a_id < terminal_b_id))',
      'CREATE TABLE IF NOT EXISTS uex_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)',
      "CREATE TABLE IF NOT EXISTS observation (id INTEGER PRIMARY KEY AUTOINCREMENT, ts INTEGER NOT NULL, terminal_id INTEGER NOT NULL, commodity_id INTEGER NOT NULL, side TEXT NOT NULL CHECK (side IN ('buy','sell')), price REAL NOT NULL, scu INTEGER)",
      'CREATE INDEX IF NOT EXISTS observation_lookup ON observation (terminal_id, commodity_id, side, ts)',
      "CREATE TABLE IF NOT EXISTS run (id INTEGER PRIMARY KEY AUTOINCREMENT, vehicle_id INTEGER, scu_capacity INTEGER NOT NULL, started_at INTEGER NOT NULL, ended_at INTEGER, status TEXT NOT NULL CHECK (status IN ('active','done','lost')))",
      "CREATE UNIQUE INDEX IF NOT EXISTS run_one_active ON run (status) WHERE status = 'active'",
      "CREATE TABLE IF NOT EXISTS run_event (id INTEGER PRIMARY KEY AUTOINCREMENT, run_id INTEGER NOT NULL REFERENCES run(id), ts INTEGER NOT NULL, type TEXT NOT NULL CHECK (type IN ('buy','sell','depart','arrive')), terminal_id INTEGER, commodity_id INTEGER, scu INTEGER, price REAL)",
      'CREATE INDEX IF NOT EXISTS run_event_run ON run_event (run_id, ts)',
      'CREATE TABLE IF NOT EXISTS setting (key TEXT PRIMARY KEY, value TEXT NOT NULL)',
    ],
  },
  {
    // The price table gains the largest stock seen per side; the prices are
    // fetched again at the next start.
    version: 2,
    statements: [
      'DROP TABLE IF EXISTS uex_price',
      `CREATE TABLE IF NOT EXISTS uex_price (${PRICE_COLUMNS_V1}scu_buy_max REAL NOT NULL DEFAULT 0, scu_sell_max REAL NOT NULL DEFAULT 0, ${PRICE_TAIL})`,
      "DELETE FROM uex_meta WHERE key = 'prices_synced_at'",
    ],
  },
];

export const LATEST_SCHEMA_VERSION = MIGRATIONS[MIGRATIONS.length - 1].version;

export class NewerDatabaseError extends Error {
  readonly schema: number;
  readonly known: number;

  constructor(schema: number, known: number) {
    super(`База создана более новой версией программы (схема ${schema}, эта версия знает ${known}). Обнови программу.`);
    this.name = 'NewerDatabaseError';
    this.schema = schema;
    this.known = known;
  }
}

export async function readSchemaVersion(db: DbHandle): Promise<number> {
  const rows = await db.select<{ user_version?: number | null }>('PRAGMA user_version');
  const v = rows[0]?.user_version;
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

export async function checkSchemaVersion(db: DbHandle, logger: Logger): Promise<number> {
  const schema = await readSchemaVersion(db);
  if (schema > LATEST_SCHEMA_VERSION) {
    logger.error('db', 'database is from a newer version', { schema, known: LATEST_SCHEMA_VERSION });
    throw new NewerDatabaseError(schema, LATEST_SCHEMA_VERSION);
  }
  return schema;
}

/** `known`: the version just read by `checkSchemaVersion`, when nothing has written since. */
export async function migrate(db: DbHandle, logger: Logger, known?: number): Promise<number> {
  let current = known ?? (await checkSchemaVersion(db, logger));
  for (const step of MIGRATIONS) {
    if (step.version <= current) continue;
    try {
      for (const sql of step.statements) await db.execute(sql);
      await db.execute(`PRAGMA user_version = ${Math.trunc(step.version)}`);
    } catch (err) {
      logger.error('db', 'migration failed', { version: step.version, from: current, err });
      throw err;
    }
    logger.info('db', 'migration applied', { version: step.version, statements: step.statements.length });
    current = step.version;
  }
  logger.debug('db', 'schema ready', { version: current });
  return current;
}
