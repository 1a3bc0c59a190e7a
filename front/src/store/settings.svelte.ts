// The player's settings: the one cell the views read, and the one way they are
// written. A write checks every value, saves the changed ones, replaces the cell
// and then runs the reactions of the other concerns (the trigger keys, the
// window, the log level, the lookup, the hints), each registered by the concern
// it belongs to and awaited in the order they were registered.
import { defaultSettings, saveSetting, validateSetting, type SettingKey, type Settings } from '../data';
import { storageFaultMessage } from '../model';
import type { AppStore } from './app_store.svelte';

const SETTING_FAILED = 'Не удалось сохранить настройку. Подробности в логе.';

/** The changed settings of one write, with their new values. */
export type SettingChanges = Partial<Settings>;

interface Reaction {
  keys: readonly SettingKey[] | null;
  run: (changed: SettingChanges) => unknown;
}

export interface WriteOptions {
  /** Said before the save, once per changed key. */
  announce?: (key: SettingKey, from: unknown, to: unknown) => void;
  /** Answers the text of a failed save (the write answers it too); it reports the failure itself. */
  failed: (err: unknown) => string;
}

export class SettingsState {
  settings = $state.raw<Settings>({ ...defaultSettings });
  private readonly reactions: Reaction[] = [];

  constructor(private readonly store: Pick<AppStore, 'log' | 'serviceContext' | 'notify'>) {}

  /**
   * Runs `run` after every write that changed one of `keys` (any key when
   * null), with the changes of that write; the write waits for it.
   */
  react(keys: readonly SettingKey[] | null, run: (changed: SettingChanges) => unknown): void {
    this.reactions.push({ keys, run });
  }

  /** The settings as read at the start; no reaction runs. */
  replace(settings: Settings): void {
    this.settings = settings;
  }

  async updateSetting<K extends SettingKey>(key: K, value: Settings[K]): Promise<string | null> {
    const log = this.store.log;
    return this.write({ [key]: value } as SettingChanges, {
      announce: (_key, from, to) => log.info('ui', 'change setting', { key, from, to }),
      failed: (err) => {
        log.error('ui', 'cannot save the setting', { key, err });
        const message = storageFaultMessage(err) ?? SETTING_FAILED;
        this.store.notify(message, 'error');
        return message;
      },
    });
  }

  /** Saves `changes` and reacts to them; answers null, or why nothing was saved. */
  async write(changes: SettingChanges, options: WriteOptions): Promise<string | null> {
    const entries = Object.entries(changes) as Array<[SettingKey, unknown]>;
    for (const [key, value] of entries) {
      const reason = validateSetting(key, value as never, this.settings);
      if (reason !== null) {
        this.store.log.warn('ui', 'setting rejected', { key, value, reason });
        return reason;
      }
    }
    const changed = entries.filter(([key, value]) => !Object.is(this.settings[key], value));
    if (changed.length === 0) return null;
    for (const [key, value] of changed) options.announce?.(key, this.settings[key], value);
    try {
      const { db, log } = this.store.serviceContext();
      for (const [key, value] of changed) await saveSetting(db, log, key, value as never);
    } catch (err) {
      return options.failed(err);
    }
    const saved = Object.fromEntries(changed) as SettingChanges;
    // Built from the cell as it is now: another change may have landed while
    // this one was being saved, and it must survive.
    this.settings = { ...this.settings, ...saved };
    for (const reaction of this.reactions) {
      if (reaction.keys === null || changed.some(([key]) => reaction.keys!.includes(key))) await reaction.run(saved);
    }
    return null;
  }
}
