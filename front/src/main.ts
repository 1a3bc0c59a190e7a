import { mount } from 'svelte';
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
exposeForAutomation(logger, { store: appStore, bootApp });

const target = document.getElementById('app');
if (!target) throw new Error('no #app element');
export default mount(AppRoot, { target });
