// Under WebDriver (navigator.webdriver), the end-to-end tests reach the page's
// own modules through one registry symbol, so that they drive the same code the
// page runs. A page in normal use publishes nothing.
import type { Logger } from './log';
import * as log from './log';
import * as data from './data';
import * as shell from './shell/bridge';
import * as http from './shell/http';
import * as service from './service';
import * as model from './model';
import * as io from './model/io';
import * as overlay from './overlay';

// The widget gallery and its fixtures are for the tests alone: only the
// automation build of the page (vite build --mode automation) holds them, and
// in the release build this condition is false and the import is dropped.
const widgets =
  import.meta.env.MODE === 'automation' ? await import('./views/widgets/testing/widget_mount.svelte') : undefined;

export const AUTOMATION_KEY = Symbol.for('holvane.automation');

export function exposeForAutomation(logger: Logger, extra: Record<string, unknown> = {}): void {
  if (typeof navigator === 'undefined' || !navigator.webdriver) return;
  Object.defineProperty(globalThis, AUTOMATION_KEY, {
    value: Object.freeze({ logger, log, data, shell, http, service, model, io, overlay, widgets, ...extra }),
    enumerable: false,
  });
}
