import { mount, unmount } from 'svelte';
import './styles/index.css';
import AppRoot from './views/AppRoot.svelte';
import { createLogger, createLogSink, installCrashHooks } from './log';
import { exposeForAutomation } from './automation_surface';
import { appStore, bootApp } from './store';

// The one logger of this page load comes first, so that everything after it,
// including a failure to mount, is logged; then the store's clocks start.
const logger = createLogger(createLogSink(), 'debug');
installCrashHooks(logger);
appStore.init(logger);
// Tests of the overlay's own wiring take the root (and its listeners) away first.
let root: ReturnType<typeof mount> | undefined;
exposeForAutomation(logger, {
  store: appStore,
  bootApp,
  unmountRoot: async () => {
    const mounted = root;
    root = undefined;
    if (mounted) await unmount(mounted);
  },
});

const target = document.getElementById('app');
if (!target) throw new Error('no #app element');
root = mount(AppRoot, { target });
export default root;
