export type { DbHandle, ExecuteResult, Row, SqlValue } from './db_types';
export { DATABASE_URL, openDatabase, shortSql, SLOW_QUERY_MS, timedDatabase } from './database';
export type { Clock, Statements } from './database';
export {
  checkSchemaVersion,
  LATEST_SCHEMA_VERSION,
  migrate,
  MIGRATIONS,
  NewerDatabaseError,
  readSchemaVersion,
} from './schema';
export { BATCH_ROWS, chunks, flagValue, MAX_BOUND_VALUES, pruneIds, upsertRows, upsertChunkRows } from './batch';
export { deepFreeze, keptRead, markWritten, tableGeneration, tablesWritten, trackedDatabase } from './generations';
export { defaultSettings, isSettingKey, loadSettings, saveSetting, SETTING_KEYS } from './settings';
export type { SettingKey, Settings, SortOrder, StripCorner } from './settings';
export { commitValue, normaliseHotkey, parseDecimal, validateSetting } from './setting_rules';
export type { FieldKind } from './setting_rules';
export { formatOpenSections, parseOpenSections, toggleOpenSection } from './open_sections';
export {
  autoUiScale,
  effectiveUiScale,
  normaliseUiScale,
  scaleMonitorOf,
  scaleNoticeAction,
  scaleNoticeText,
  uiScaleChoices,
  uiScaleHelp,
  uiScaleLabel,
} from './ui_scale';
export type { MeasuredMonitor, ScaleMonitor, ScaleNoticeAction } from './ui_scale';
export * from './keys';
export type * from './records';
export * from './journal_sql';
export * from './market_sql';
export * from './storage_fault';
export * from './row_values';
