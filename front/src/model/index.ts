// The page's pure models (market, routes, journal, statistics, texts and rows)
// as one module for callers outside this folder.
export * from './keys';
export * from './format';
export * from './names';
export * from './search';
export * from './lookup';
export * from './queue';
export * from './market';
export * from './routes';
export * from './suggest';
export * from './journal';
export * from './trades';
export * from './live_run';
export * from './stats';
export * from './stats_store';
export * from './strip';
export * from './header';
export * from './rows';
export * from './terminal_view';
export * from './texts';
