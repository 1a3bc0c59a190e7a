// The one application store of the page.
import { shellFiles, type FilePlatform } from './platform';
import { StoreData, type StoreMode } from './store_data.svelte';

export interface StorePlatform {
  files: FilePlatform;
}

export class AppStore extends StoreData {
  mode = $state<StoreMode>('mini');

  constructor(platform: Partial<StorePlatform> = {}) {
    super(platform.files ?? shellFiles());
  }

  protected idleCheck(): void {}
  async openSection(_id: string): Promise<void> {}
  async openKeysSettings(): Promise<void> {}
  async applyTriggers(): Promise<void> {}
  protected async refitAfterSetting(): Promise<void> {}
  protected async applyStripVisibility(): Promise<void> {}
  protected async scaleNotice(): Promise<void> {}
  holdBusy(_reason: string): void {}
  releaseBusy(_reason: string): void {}
}

export const appStore = new AppStore();
