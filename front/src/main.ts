import { mount } from 'svelte';
import './styles/index.css';
import App from './App.svelte';
import { createLogger, createLogSink, installCrashHooks } from './log';
import { exposeForAutomation } from './automation_surface';

// The one logger of this page load comes first, so that everything after it,
// including a failure to mount, is logged.
const logger = createLogger(createLogSink(), 'debug');
installCrashHooks(logger);
exposeForAutomation(logger);

const target = document.getElementById('app');
if (!target) throw new Error('no #app element');
export default mount(App, { target, props: { logger } });
