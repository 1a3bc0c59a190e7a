// The application store and the start of the page, for the views and the bootstrap.
import { appStore } from './app_store.svelte';
import { createBoot, type StartResult } from './boot';

export { appStore, statsStore } from './app_store.svelte';
export type { StartResult } from './boot';

const pageBoot = createBoot(appStore);

/** Starts the page, or joins the start that runs; also the retry button's action. */
export function bootApp(): Promise<StartResult> {
  return pageBoot.bootApp();
}
