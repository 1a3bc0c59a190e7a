// The statistics beside the store, over runes, so that the views reading them
// follow their reloads; they reload themselves when the active run changes.
import { untrack } from 'svelte';
import { createStatsStore, type Cell, type StatsStore } from '../model/io';
import type { AppStore } from './app_store.svelte';

/** A statistics cell over a rune. */
function runeCell<T>(initial: T): Cell<T> {
  let value = $state.raw(initial);
  return {
    get: () => value,
    set: (next) => {
      value = next;
    },
  };
}

export function storeStats(
  store: Pick<AppStore, 'serviceContext' | 'log' | 'now' | 'reference' | 'activeRun'>,
): StatsStore {
  return createStatsStore(
    {
      db: () => store.serviceContext().db,
      log: () => store.log,
      now: () => store.now,
      reference: () => store.reference,
      activeRun: () => store.activeRun,
      watchActiveRun: (onChange) => {
        // Lives as long as the page, like the statistics themselves.
        $effect.root(() => {
          $effect(() => {
            void store.activeRun;
            untrack(onChange);
          });
        });
      },
    },
    runeCell,
  );
}
