// The mini bar's model: the idle line (location, target, the session) or the
// going run. The 1 s clock recomputes a run's strip; a model equal to the shown
// one keeps its identity, so that the mini bar is not redrawn for nothing.
import { idleStripModel, stripModel, type StripModel } from '../model';
import type { AppStore } from './app_store.svelte';

const idleStrip: StripModel = { kind: 'idle', location: '', target: null, session: null };

type StripStore = Pick<AppStore, 'phase' | 'activeRun' | 'market' | 'reference' | 'settings' | 'stats' | 'routeCtx'>;

export class Strip {
  private shown: StripModel = idleStrip;
  private shownText = JSON.stringify(idleStrip);

  constructor(private readonly store: StripStore) {}

  readonly strip: StripModel = $derived.by(() => {
    const store = this.store;
    // The idle line reads neither the clock nor the market.
    const next =
      store.phase !== 'ready'
        ? idleStrip
        : store.activeRun === null
          ? idleStripModel(store.reference, store.settings, store.stats.sessionNow)
          : stripModel(store.activeRun, store.market, store.reference, store.settings, store.routeCtx());
    const text = JSON.stringify(next);
    if (text === this.shownText) return this.shown;
    this.shown = next;
    this.shownText = text;
    return next;
  });
}
