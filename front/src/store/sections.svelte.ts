// What the panel shows: the main view or the settings, and which of its
// sections are open (kept in the settings, so they open as they were left).
import { formatOpenSections, parseOpenSections, toggleOpenSection } from '../data';
import { serialQueue } from '../util';
import type { AppStore } from './app_store.svelte';

export type StoreView = 'main' | 'settings';

type SectionsStore = Pick<AppStore, 'log' | 'settings' | 'overlay' | 'answer' | 'dismissNotice' | 'updateSetting'>;

export class Sections {
  view = $state<StoreView>('main');
  private readonly openSet: Set<string> = $derived.by(() => parseOpenSections(this.store.settings.openSections));
  private readonly queue = serialQueue();

  constructor(private readonly store: SectionsStore) {}

  sectionOpen(id: string): boolean {
    return this.openSet.has(id);
  }

  toggleSection(id: string): Promise<void> {
    return this.queue(async () => {
      const next = toggleOpenSection(this.openSet, id);
      this.store.log.info('ui', 'toggle section', { id, open: next.has(id.trim()) });
      await this.store.updateSetting('openSections', formatOpenSections(next));
    });
  }

  openSection(id: string): Promise<void> {
    return this.queue(async () => {
      const set = this.openSet;
      if (set.has(id.trim())) return;
      this.store.log.info('ui', 'open section', { id });
      await this.store.updateSetting('openSections', formatOpenSections([...set, id]));
    });
  }

  openSettings(): void {
    this.switchView('settings', 'open settings', 'settings');
  }

  closeSettings(): void {
    this.switchView('main', 'close settings', 'settings closed');
  }

  /** An open question is answered no when the view changes under it. */
  private switchView(to: StoreView, what: string, why: string): void {
    if (this.view === to) return;
    this.store.log.info('ui', what);
    this.store.answer(false, why);
    this.view = to;
    this.store.overlay.markActivity();
  }

  async openKeysSettings(): Promise<void> {
    this.store.log.info('ui', 'keys hint: open the settings of the keys');
    this.store.dismissNotice();
    this.openSettings();
    await this.openSection('settings:keys');
  }
}
