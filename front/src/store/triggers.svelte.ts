// The three trigger keys as the store applies them: bound again after each
// change of their settings, kept off while a key field is edited, and the
// shell's refusals shown under each key. The binding itself (its listener, and
// whether the shell still holds keys) is the overlay's.
import {
  clearEmptyKeyErrors,
  shownTriggerError,
  TRIGGER_NAMES,
  triggersNeedShell,
  type TriggerErrors,
  type TriggerHandlers,
  type TriggerKeys,
} from '../overlay';
import { serialQueue } from '../util';
import type { AppStore } from './app_store.svelte';
import type { WindowPlatform } from './platform';

const EMPTY_KEYS: TriggerKeys = { panel: '', depart: '', arrive: '' };
const NO_HANDLERS: TriggerHandlers = { panel: () => undefined, depart: () => undefined, arrive: () => undefined };

type TriggersStore = Pick<AppStore, 'log' | 'settings' | 'prefs' | 'toggleMode' | 'mark' | 'applyTriggers'>;

export class Triggers {
  triggerErrors = $state.raw<TriggerErrors>({ panel: null, depart: null, arrive: null });
  private readonly queue = serialQueue();
  private suspended = false;

  constructor(
    private readonly store: TriggersStore,
    private readonly win: WindowPlatform,
  ) {
    store.prefs.react(['hotkeyPanel', 'hotkeyDepart', 'hotkeyArrive'], () => store.applyTriggers());
  }

  private currentKeys(): TriggerKeys {
    const s = this.store.settings;
    return { panel: s.hotkeyPanel, depart: s.hotkeyDepart, arrive: s.hotkeyArrive };
  }

  applyTriggers(): Promise<void> {
    const store = this.store;
    return this.queue(async () => {
      if (this.suspended) return;
      const keys = this.currentKeys();
      if (!triggersNeedShell(keys, this.win.triggersBound())) {
        this.triggerErrors = clearEmptyKeyErrors(keys, this.triggerErrors);
        return;
      }
      const { errors } = await this.win.bindTriggers(
        keys,
        {
          panel: () => void store.toggleMode(),
          depart: () => void store.mark('depart'),
          arrive: () => void store.mark('arrive'),
        },
        store.log,
      );
      const shown = { ...errors };
      for (const trigger of TRIGGER_NAMES) {
        shown[trigger] = shownTriggerError(errors[trigger]);
        if (shown[trigger] !== errors[trigger]) {
          store.log.warn('ui', 'trigger error not shown as it is', {
            trigger,
            raw: errors[trigger],
            shown: shown[trigger],
          });
        }
      }
      this.triggerErrors = shown;
    });
  }

  suspendTriggers(): Promise<void> {
    // Set before queueing, so that a binding queued earlier finds it too.
    this.suspended = true;
    return this.queue(async () => {
      if (!triggersNeedShell(this.currentKeys(), this.win.triggersBound())) return;
      await this.win.bindTriggers(EMPTY_KEYS, NO_HANDLERS, this.store.log);
    });
  }

  resumeTriggers(): Promise<void> {
    this.suspended = false;
    return this.store.applyTriggers();
  }
}
