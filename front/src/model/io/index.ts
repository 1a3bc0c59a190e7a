// The model floor's modules that read or write the database or reach the price
// service: the store calls these; views never do (they import the pure models of
// ../index.ts only).
export * from './price_index';
export * from './suggest';
export * from './trades';
export * from './stats_store';
