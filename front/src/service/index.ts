// The price-service client, the cache of its data and the synchronisation
// passes, as one module for callers outside this folder.
export * from './types';
export * from './uex_error';
export * from './coerce';
export * from './pacing';
export * from './transport';
export * from './uex_base';
export * from './uex_client';
export * from './reference_cache';
export * from './give_up';
export * from './safe_step';
export * from './staleness';
export * from './sync_reference';
export * from './sync_prices';
export * from './sync_distances';
