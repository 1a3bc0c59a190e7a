// The empty values the store's cells start from. Every cell is replaced whole,
// never changed in place, so these plain maps need no reactivity of their own.
import type { DistanceMap, Reference } from '../service';

export function emptyReference(): Reference {
  return { starSystems: [], terminals: new Map(), commodities: new Map(), vehicles: [] };
}

export function emptyMap<K, V>(): Map<K, V> {
  return new Map<K, V>();
}

export function emptyDistances(): DistanceMap {
  return new Map();
}
