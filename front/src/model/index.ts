// The page's pure models (market, routes, journal, statistics, texts and rows)
// as one module for callers outside this folder. Nothing exported here reads or
// writes the database or reaches the price service: that is ./io, for the store.
export { cellKey, distanceKey, pairKey, routeKey } from '../data';
// The pure rules of a settings field, for the settings view.
export {
  commitValue,
  defaultSettings,
  normaliseUiScale,
  parseDecimal,
  uiScaleChoices,
  uiScaleHelp,
  uiScaleLabel,
} from '../data';
export type { FieldKind, ScaleMonitor, SettingKey, Settings, StripCorner } from '../data';
export type { Reference } from '../service';
export * from './format';
export * from './names';
export * from './search';
export * from './lookup';
export * from './market';
export * from './routes';
export * from './suggest';
export * from './journal';
export * from './live_run';
export * from './stats';
export * from './strip';
export * from './header';
export * from './rows';
export * from './terminal_view';
export * from './texts';
export * from './hotkey_capture';
export * from './options_table';
export * from './routes_table';
export * from './run_section';
export * from './settings_view';
export * from './quick_rules';
export * from './table_rules';
export * from './trade_rules';
export * from './title_pieces';
