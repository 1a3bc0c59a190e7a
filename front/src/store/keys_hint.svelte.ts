// The hint about the trigger keys: after the first run closed in the open panel
// while no mark key is set, the notice of the closing run offers to set them.
// It is remembered as dealt with once shown, or once a mark key is set (which
// also takes down a hint still shown).
import {
  applyKeysHint,
  dismissesKeysHint,
  isTriggerKeySet,
  keysHintAction,
  withKeysHint,
  type RunMessage,
} from '../model';
import type { AppStore } from './app_store.svelte';

type KeysHintStore = Pick<
  AppStore,
  'log' | 'mode' | 'settings' | 'notice' | 'prefs' | 'notify' | 'dismissNotice' | 'openKeysSettings'
>;

export class KeysHint {
  constructor(private readonly store: KeysHintStore) {
    store.prefs.react(['hotkeyDepart', 'hotkeyArrive'], async (changed) => {
      for (const [key, value] of Object.entries(changed) as Array<['hotkeyDepart' | 'hotkeyArrive', string]>) {
        if (!isTriggerKeySet(key, value)) continue;
        if (dismissesKeysHint(key, value, this.store.notice)) this.store.dismissNotice();
        await this.remember();
      }
    });
  }

  /** After the flash of a closed run: shows the hint, or only remembers it, as the settings say. */
  async runClosed(message: RunMessage): Promise<void> {
    const store = this.store;
    const saves: Promise<void>[] = [];
    applyKeysHint(keysHintAction(message, store.settings, store.mode === 'expanded'), {
      show: () => this.show(message),
      remember: () => void saves.push(this.remember()),
    });
    for (const save of saves) await save;
  }

  private show(message: RunMessage): boolean {
    const store = this.store;
    if (store.mode !== 'expanded' || store.notice?.text !== message.text) return false;
    store.log.info('ui', 'keys hint shown');
    store.notify(withKeysHint(message.text), message.kind, null, {
      label: 'Настроить',
      run: () => store.openKeysSettings(),
    });
    return true;
  }

  private async remember(): Promise<void> {
    const store = this.store;
    if (store.settings.keysHintShown) return;
    await store.prefs.write(
      { keysHintShown: true },
      {
        failed: (err) => {
          store.log.warn('ui', 'cannot remember that the hint about the keys is dealt with', { err });
          return '';
        },
      },
    );
  }
}
