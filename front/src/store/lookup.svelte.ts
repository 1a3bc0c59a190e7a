// The route lookup the options section shows: from a terminal or to one, in two
// phases (a preliminary answer from the distances known, then one refined with
// the distances fetched), the newest request alone allowed to answer, run again
// when a setting it depends on changes.
import { suggestFrom, suggestTo } from '../model/io';
import {
  lookupTitle,
  rerunsLookup,
  runTwoPhaseLookup,
  sameLookupRequest,
  uexErrorMessage,
  type LookupRequest,
  type RouteOption,
} from '../model';
import { UexError, type Progress } from '../service';
import { newestGuard } from '../util';
import type { AppStore } from './app_store.svelte';
import type { SettingKey } from '../data';

const LOOKUP_FAILED = 'Не удалось подобрать маршруты. Подробности в логе.';
const REFINE_FAILED = 'Не удалось уточнить расстояния. Показан предварительный ответ.';
const NO_LOCATION = 'Сначала укажи, где ты находишься: выбери локацию в поиске (в рейсе — Ctrl+Enter или «Я здесь»).';

export interface LookupState {
  request: LookupRequest | null;
  title: string;
  options: RouteOption[];
  loading: boolean;
  error: string | null;
  preliminary: boolean;
  progress: Progress | null;
}

export function emptyLookup(): LookupState {
  return { request: null, title: '', options: [], loading: false, error: null, preliminary: false, progress: null };
}

const serviceText = (err: unknown, fallback: string) => (err instanceof UexError ? uexErrorMessage(err) : fallback);

type LookupStore = Pick<
  AppStore,
  'log' | 'settings' | 'reference' | 'prefs' | 'data' | 'place' | 'notify' | 'withUex' | 'openSection' | 'runLookup'
>;

export class Lookup {
  lookup = $state.raw<LookupState>(emptyLookup());
  private readonly guard = newestGuard();

  constructor(private readonly store: LookupStore) {
    store.prefs.react(null, (changed) => {
      const request = this.lookup.request;
      const keys = Object.keys(changed) as SettingKey[];
      if (request && keys.some((key) => rerunsLookup(key, request.kind))) void this.rerunLookup();
    });
  }

  async runLookup(request: LookupRequest, reason = 'player'): Promise<void> {
    const store = this.store;
    const isNewest = this.guard.begin();
    const title = lookupTitle(request, store.reference, store.settings.nearby);
    store.log.info('ui', 'lookup', { ...request, reason });
    if (reason !== 'settings changed') void store.openSection('options');
    const answer = (fields: Partial<LookupState>): LookupState => ({ ...emptyLookup(), request, title, ...fields });
    if (store.settings.scuCapacity <= 0) {
      store.log.info('ui', 'lookup not run, the cargo space is not set', { ...request });
      this.lookup = answer({});
      return;
    }
    const shown = this.lookup;
    const same = sameLookupRequest(shown.request, request);
    this.lookup = answer({
      options: same ? shown.options : [],
      loading: true,
      preliminary: same && shown.preliminary,
    });
    await runTwoPhaseLookup({
      suggest: (options) => {
        const suggest = request.kind === 'from' ? suggestFrom : suggestTo;
        const scu = store.settings.scuCapacity;
        return suggest(store.data.suggestDeps(), request.terminalId, scu, request.commodityId, options);
      },
      withUex: (job) => store.withUex(job),
      isNewest,
      canRun: () => store.settings.scuCapacity > 0,
      distancesChanged: () => void store.data.reloadDistances(),
      show: {
        answer: (options, preliminary) => {
          this.lookup = answer({ options, preliminary });
        },
        progress: (progress) => {
          this.lookup = { ...this.lookup, progress };
        },
        failed: (err) => {
          store.log.error('ui', 'lookup failed', { ...request, err });
          this.lookup = answer({ error: serviceText(err, LOOKUP_FAILED) });
        },
        refineFailed: (err) => {
          store.log.error('ui', 'lookup: the distances could not be fetched, the preliminary answer stays', {
            ...request,
            err,
          });
          this.lookup = { ...this.lookup, progress: null };
          store.notify(serviceText(err, REFINE_FAILED), 'error');
        },
      },
    });
  }

  async rerunLookup(): Promise<void> {
    const request = this.lookup.request;
    if (request) await this.store.runLookup(request, 'settings changed');
  }

  closeLookup(): void {
    if (!this.lookup.request) return;
    this.store.log.info('ui', 'close lookup');
    this.guard.begin();
    this.lookup = emptyLookup();
  }

  async newRoute(): Promise<void> {
    const store = this.store;
    const current = store.settings.currentTerminalId;
    store.log.info('ui', 'new route', { currentTerminalId: current });
    if (current === null || !store.reference.terminals.has(current)) {
      store.notify(NO_LOCATION, 'info');
      return;
    }
    store.place.showTerminal(current);
    await store.runLookup({ kind: 'from', terminalId: current, commodityId: null, price: null }, 'new route');
  }
}
