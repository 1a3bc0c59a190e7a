// The page's half of the keyboard hand-over: pointer, key and focus events
// become calls of the keyboard holder, and three rules give the keyboard back
// to the game: Escape, nothing being edited, and 15 s without a key. Views
// take part only by marking their elements:
//   data-opens-entry="NAME"  a press takes the keyboard and puts the cursor into entry NAME
//   data-entry-field="NAME"  where the cursor goes for entry NAME (itself or its first field)
//   data-select-on-focus     the whole text is selected when the cursor is brought in
//   data-picked="TEXT"       a search field's value for edit tracking (the picked item)
//   data-cell="KEY"          an in-place table cell: saves when left or on Enter/Escape
//   data-saves-on-leave      every field inside saves when left
//   aria-invalid="true"      the field's value was refused
//   <form>                   changes inside are pending until the form is sent
import type { Logger } from '../log';
import { onPressHeldElsewhere, type HeldPress, type Unlisten } from '../shell/events';
import type { KeyboardHolder } from './holder';
import { IDLE_GIVE_BACK_SEC } from './sign';

export const FIELD_REASON = 'field';
const POLL_MS = 400;
const PRESS_GRACE_MS = 1000;
const ENTRY_POLL_MS = 30;
const IDLE_MS = IDLE_GIVE_BACK_SEC * 1000;
const GONE_SIGN_MS = 6000;

const FIELD_SELECTOR = 'input, textarea, select, [contenteditable]';
const NOT_TEXT_INPUTS = new Set(['checkbox', 'radio', 'range', 'button']);
const CLICKABLE_SELECTOR = 'button, a[href], summary, [role="button"], input[type="checkbox"], input[type="radio"]';

// Codes whose key-down the page saw: an auto-repeat of any other code belongs
// to a key the player was holding in the game when the overlay took the keyboard.
const seenDown = new Set<string>();
let swallowLogged = false;

export function resetKeyboardTracking(): void {
  seenDown.clear();
  swallowLogged = false;
}

function isField(el: Element | null | undefined): el is HTMLElement {
  if (!(el instanceof HTMLElement) || !el.matches(FIELD_SELECTOR)) return false;
  if (el instanceof HTMLInputElement) return !NOT_TEXT_INPUTS.has(el.type);
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  return el.isContentEditable;
}

const isTextual = (el: Element | null | undefined): el is HTMLElement =>
  isField(el) && !(el instanceof HTMLSelectElement);

function elementOf(target: EventTarget | null): Element | null {
  if (target instanceof Element) return target;
  if (target instanceof Node) return target.parentElement;
  return null;
}

type Pressed =
  { field: HTMLElement; entry?: undefined; el: HTMLElement } | { field?: undefined; entry: string; el: Element };

/** The field or entry button at or above `start`; a label stands for its control. */
function findTarget(start: Element | null): Pressed | null {
  if (!start) return null;
  const control = start.closest('label')?.control;
  if (isField(control)) return { field: control, el: control };
  for (let n: Element | null = start; n; n = n.parentElement) {
    if (isField(n)) return { field: n, el: n };
    const entry = n.getAttribute('data-opens-entry');
    if (entry) return { entry, el: n };
  }
  return null;
}

function entryField(entry: string): HTMLElement | null {
  const host = document.querySelector(`[data-entry-field="${CSS.escape(entry)}"]`);
  if (!host) return null;
  if (isField(host)) return host;
  for (const el of host.querySelectorAll(FIELD_SELECTOR)) if (isField(el)) return el;
  return null;
}

function fieldText(el: HTMLElement): string {
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) {
    return el.getAttribute('data-picked') ?? el.value;
  }
  if (isTextual(el)) return el.textContent ?? '';
  return '';
}

interface Place {
  inForm: boolean;
  commits: boolean;
  cell: string | null;
}

function placeOf(el: HTMLElement): Place {
  const inForm = el.closest('form') !== null;
  const cell = el.getAttribute('data-cell') || null;
  const commits = !inForm && (cell !== null || el.closest('[data-saves-on-leave]') !== null);
  return { inForm, commits, cell };
}

function isRefused(el: HTMLElement): boolean {
  if (el.getAttribute('aria-invalid') === 'true') return true;
  const cell = el.getAttribute('data-cell');
  return !!cell && document.querySelector(`[data-cell="${CSS.escape(cell)}"][aria-invalid="true"]`) !== null;
}

interface EditRecord {
  field: HTMLElement;
  /** The text before the edit, or null when it was not seen. */
  start: string | null;
  /** The text last typed. */
  text: string;
  place: Place;
  settled: boolean;
}

const fieldName = (el: HTMLElement) => el.id || el.localName;

export interface ListenerOptions {
  /** Milliseconds of a monotonic clock; the page's own by default. */
  now?: () => number;
  /** Presses on the window that another program holding the pointer received; the shell's by default. */
  heldPresses?: (fn: (press: HeldPress) => void) => Promise<Unlisten>;
}

/** Answers a function that removes everything again. */
export function installKeyboardListeners(
  holder: KeyboardHolder,
  log: Logger,
  showGone: (visible: boolean) => void,
  options: ListenerOptions = {},
): () => void {
  const now = options.now ?? (() => performance.now());
  resetKeyboardTracking();

  let takenAt = -Infinity;
  let lastKeyAt = -Infinity;
  let selectOpen = false;
  let goneTimer: ReturnType<typeof setTimeout> | null = null;
  let escapeTimer: ReturnType<typeof setTimeout> | null = null;
  let pendingSelect: { field: HTMLInputElement; broughtCursor: boolean } | null = null;
  let underPointer: Element | null = null;
  let overField = false;
  let entryPoll: ReturnType<typeof setInterval> | null = null;

  let records: EditRecord[] = [];
  let pendingStart: { field: HTMLElement; text: string } | null = null;

  const swallow = <T>(p: Promise<T>) => p.catch(() => undefined);

  // Counts the give-backs, so that a take still under way when the player
  // gave the keyboard back (Escape right after the press) puts no cursor in.
  let givenBack = 0;

  function giveBack() {
    givenBack += 1;
    (document.activeElement as HTMLElement | null)?.blur?.();
    void swallow(holder.release(FIELD_REASON));
  }

  function hideGone() {
    if (goneTimer === null) return;
    clearTimeout(goneTimer);
    goneTimer = null;
    showGone(false);
  }

  function showGoneForAWhile() {
    if (goneTimer !== null) clearTimeout(goneTimer);
    showGone(true);
    goneTimer = setTimeout(() => {
      goneTimer = null;
      showGone(false);
    }, GONE_SIGN_MS);
  }

  function cancelEscape() {
    if (escapeTimer !== null) clearTimeout(escapeTimer);
    escapeTimer = null;
  }

  function stopEntryPoll() {
    if (entryPoll !== null) clearInterval(entryPoll);
    entryPoll = null;
  }

  function startEntryPoll(entry: string, pressedAt: number) {
    stopEntryPoll();
    const didNotOpen = () =>
      log.debug('ui', 'the entry did not open: there is no field to put the cursor into', { entry });
    const tick = () => {
      const field = entryField(entry);
      const late = now() - pressedAt >= PRESS_GRACE_MS;
      if (!holder.held) {
        // The poll that finds nothing edited may release the keyboard in the
        // same moment the wait runs out; the entry still did not open.
        stopEntryPoll();
        if (late && !field) didNotOpen();
      } else if (field) {
        stopEntryPoll();
        field.focus();
        log.debug('ui', 'the cursor goes into the entry', { entry });
      } else if (late) {
        stopEntryPoll();
        didNotOpen();
      }
    };
    entryPoll = setInterval(tick, ENTRY_POLL_MS);
  }

  // Pointer events always report (the store may have told the holder otherwise
  // meanwhile); the poll reports only a change under a still pointer.
  function reportUnderPointer(onlyChange = false) {
    const over = underPointer !== null && underPointer.isConnected && findTarget(underPointer) !== null;
    if (onlyChange && over === overField) return;
    overField = over;
    void swallow(holder.pointerOverField(over));
  }

  // Edit tracking.
  const recordOf = (field: HTMLElement) => records.find((r) => r.field === field);

  function beginEdit(field: HTMLElement) {
    const rec = recordOf(field);
    if (rec && (rec.place.inForm || rec.text === fieldText(field))) return;
    // Changed by other means than typing (or never typed into): start afresh.
    if (rec) records = records.filter((r) => r !== rec);
    pendingStart = { field, text: fieldText(field) };
  }

  function edited(field: HTMLElement) {
    const text = fieldText(field);
    const place = placeOf(field);
    const rec = recordOf(field);
    if (rec) {
      rec.text = text;
      rec.place = place;
      rec.settled = false;
    } else {
      const start = pendingStart?.field === field ? pendingStart.text : null;
      records.push({ field, start, text, place, settled: false });
    }
  }

  function settle(field: HTMLElement) {
    const place = placeOf(field);
    if (!place.commits || place.inForm) return;
    for (const r of records) {
      if (r.field === field || (place.cell !== null && r.place.commits && r.place.cell === place.cell))
        r.settled = true;
    }
  }

  /** Whether any edit is still pending; drops the records that no longer count. */
  function readEdits(): boolean {
    let pending = false;
    const keep: EditRecord[] = [];
    for (const r of records) {
      if (!r.field.isConnected) continue;
      const current = fieldText(r.field);
      const refused = isRefused(r.field);
      if (r.place.inForm) {
        if (current !== r.start) pending = true;
      } else if (current === r.text) {
        if (r.place.commits ? !r.settled || refused : r.text !== r.start) pending = true;
      }
      // A text the page changed after typing (after a save, say) ends the record.
      if (r.place.inForm || current === r.text) keep.push(r);
    }
    records = keep;
    return pending;
  }

  // Listeners.
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.repeat && !seenDown.has(e.code)) {
      e.preventDefault();
      e.stopPropagation();
      if (!swallowLogged) {
        swallowLogged = true;
        log.debug('ui', 'held key ignored');
      }
      return;
    }
    if (!e.repeat) seenDown.add(e.code);
    lastKeyAt = now();
    const target = elementOf(e.target);
    if (isTextual(target) && (e.key === 'Enter' || e.key === 'Escape')) settle(target);
    if (e.key === 'Escape' && holder.held && escapeTimer === null) {
      // The next turn, so that the field's own Escape handler runs first. An
      // Escape that handler used (it emptied a field, dropped an edit, closed
      // a list) is spent: the player's next keys still belong in the field,
      // and only a second Escape gives the keyboard back.
      escapeTimer = setTimeout(() => {
        escapeTimer = null;
        if (e.defaultPrevented) {
          log.debug('ui', 'escape handled by the field: the keyboard stays');
          return;
        }
        if (!holder.held) return;
        log.info('ui', 'escape: the keyboard goes back to the game');
        giveBack();
      }, 0);
    }
  };

  const onKeyUp = (e: KeyboardEvent) => {
    seenDown.delete(e.code);
  };

  const onWindowFocus = (e: FocusEvent) => {
    if (e.target === window) resetKeyboardTracking();
  };

  const onPointerOver = (e: PointerEvent) => {
    underPointer = elementOf(e.target);
    reportUnderPointer();
  };

  const onPointerOut = (e: PointerEvent) => {
    if (e.relatedTarget !== null) return;
    underPointer = null;
    reportUnderPointer();
  };

  const onPointerDown = (e: PointerEvent) => press(elementOf(e.target), false);

  function press(target: Element | null, heldElsewhere: boolean) {
    stopEntryPoll();
    const pressed = findTarget(target);
    selectOpen = pressed?.field instanceof HTMLSelectElement;
    const field = pressed?.field;
    // A press another program received brings no mouse-up: the text is selected when the cursor comes in.
    pendingSelect =
      !heldElsewhere && field instanceof HTMLInputElement && field.hasAttribute('data-select-on-focus')
        ? { field, broughtCursor: document.activeElement !== field || !holder.held }
        : null;

    if (!pressed) {
      underPointer = target;
      reportUnderPointer();
      holder.pressOutsideField().then(
        (answer) => {
          if (answer === 'handed back') {
            log.info(
              'ui',
              'a press next to a field had activated the window with nobody holding the keyboard: the keyboard went back to the game',
            );
          } else if (answer === 'not handed back') {
            log.warn(
              'ui',
              'a press next to a field had activated the window with nobody holding the keyboard. The window cannot be activated any more, but the focus did NOT go back to the game: click the game',
            );
          }
        },
        () => undefined,
      );
      return;
    }

    takenAt = now();
    hideGone();
    cancelEscape();
    if (!holder.held) {
      const armed = holder.state === 'armed';
      if (pressed.entry !== undefined) {
        log.debug('ui', 'entry button pressed, the window needs the keyboard', { entry: pressed.entry, armed });
      } else {
        log.debug('ui', 'field pressed, the window needs the keyboard', { field: fieldName(pressed.field), armed });
      }
    }
    const holding = holder.hold(FIELD_REASON).catch(() => false);
    underPointer = target;
    reportUnderPointer();
    const pressedAt = takenAt;
    const gaveBackBefore = givenBack;
    void holding.then((held) => {
      if (givenBack !== gaveBackBefore) return;
      if (pressed.entry !== undefined) {
        if (held) startEntryPoll(pressed.entry, pressedAt);
        return;
      }
      const el = pressed.field;
      if (held) {
        // Keys typed while the take was under way already went to the page:
        // a player who moved on to another field (Tab) stays there.
        const active = document.activeElement;
        const movedOn = active instanceof HTMLElement && active !== el && active.matches(FIELD_SELECTOR);
        if (el.isConnected && !movedOn) el.focus();
      } else if (!holder.held && document.activeElement === el) {
        // No cursor may blink while the keys go to the game.
        el.blur();
      }
    });
  }

  // The window saw nothing of a press that another program holding the
  // pointer received (Wine confining it to a full-screen game). On a field it
  // counts as the player's press there; on a button it clicks the button, and
  // the game keeps the keyboard; elsewhere nothing happens.
  const onHeldPress = ({ x, y }: HeldPress) => {
    const target = document.elementFromPoint(x / devicePixelRatio, y / devicePixelRatio);
    const pressed = findTarget(target);
    if (pressed) {
      log.info('ui', 'a press on a field went to the program holding the pointer: the window takes the keyboard', {
        field: pressed.entry ?? fieldName(pressed.field),
      });
      press(target, true);
      return;
    }
    const button = target?.closest<HTMLElement>(CLICKABLE_SELECTOR);
    if (button && !button.matches(':disabled')) {
      log.debug('ui', 'a press on a button went to the program holding the pointer: the button is clicked', {
        button: button.id || button.title || button.textContent?.trim().slice(0, 40) || button.localName,
      });
      button.click();
      return;
    }
    log.debug('ui', 'a press on the window went to the program holding the pointer, on nothing to press', { x, y });
  };
  let stopHeldPresses: Unlisten | null = null;
  let removed = false;
  (options.heldPresses ?? ((fn) => onPressHeldElsewhere(fn)))(onHeldPress).then(
    (stop) => {
      if (removed) void stop().catch(() => undefined);
      else stopHeldPresses = stop;
    },
    (err: unknown) => log.warn('ui', 'cannot listen for presses held by another program', { err: String(err) }),
  );

  const onFocusIn = (e: FocusEvent) => {
    const el = elementOf(e.target);
    if (el instanceof HTMLInputElement && el.hasAttribute('data-select-on-focus') && pendingSelect?.field !== el) {
      el.select();
    }
    if (isTextual(el)) beginEdit(el);
  };

  const onFocusOut = (e: FocusEvent) => {
    const el = elementOf(e.target);
    if (!isTextual(el)) return;
    const next = elementOf(e.relatedTarget);
    const cell = el.getAttribute('data-cell');
    if (cell && isField(next) && next.getAttribute('data-cell') === cell) return;
    settle(el);
  };

  const onBeforeInput = (e: Event) => {
    const el = elementOf(e.target);
    if (isTextual(el)) beginEdit(el);
  };

  const onInput = (e: Event) => {
    const el = elementOf(e.target);
    if (el instanceof HTMLSelectElement) {
      selectOpen = false;
      lastKeyAt = now();
    } else if (isTextual(el)) {
      edited(el);
    }
  };

  const onMouseUp = (e: MouseEvent) => {
    const p = pendingSelect;
    pendingSelect = null;
    if (!p || document.activeElement !== p.field || !p.broughtCursor) return;
    const { selectionStart: from, selectionEnd: to } = p.field;
    // A press that dragged out a part of the text keeps it.
    if (from === null || to === null || from === to || (from === 0 && to === p.field.value.length)) {
      p.field.select();
      e.preventDefault();
    }
  };

  const onSelectGone = () => {
    pendingSelect = null;
  };

  // The poll runs only while it has something to watch: the keyboard held, the
  // window armed, or the pointer over the window. Anything that can start one
  // of these wakes it.
  let timer: ReturnType<typeof setInterval> | undefined;
  const wake = () => {
    if (timer === undefined) timer = setInterval(poll, POLL_MS);
  };

  function poll() {
    if (!holder.held && holder.state !== 'armed' && underPointer === null) {
      clearInterval(timer);
      timer = undefined;
      return;
    }
    if (underPointer?.isConnected) reportUnderPointer(true);
    if (holder.state === 'armed') void swallow(holder.refreshRemembered());
    if (!holder.held) return;

    const active = document.activeElement;
    let kind: 'field' | 'entry' | 'nowhere' = 'nowhere';
    if (isField(active)) kind = 'field';
    else if (active && active !== document.body) {
      const group = active.parentElement?.closest('[data-opens-entry]');
      const entry = group?.getAttribute('data-opens-entry');
      if (entry && entryField(entry)) kind = 'entry';
    }
    if (kind === 'nowhere') {
      if (now() - takenAt < PRESS_GRACE_MS || escapeTimer !== null) return;
      log.debug('ui', 'no field is being edited, the keyboard goes back to the game');
      void swallow(holder.release(FIELD_REASON));
      return;
    }

    const pendingEdit = readEdits();
    const field = kind === 'field' ? (active as HTMLElement) : null;
    const text = field ? fieldText(field) : '';
    const refused = field ? isRefused(field) : false;
    const choosing = selectOpen && field instanceof HTMLSelectElement;
    const idle = now() - Math.max(lastKeyAt, takenAt);
    if (idle < IDLE_MS || choosing || (refused && text.trim() !== '') || pendingEdit) return;
    log.info('ui', `the keyboard was not used for ${IDLE_GIVE_BACK_SEC} s: it goes back to the game`);
    showGoneForAWhile();
    giveBack();
  }

  wake();
  const on: [EventTarget, string, EventListener, boolean][] = [
    [window, 'keydown', onKeyDown as EventListener, true],
    [window, 'keyup', onKeyUp as EventListener, true],
    [window, 'focus', onWindowFocus as EventListener, true],
    [document, 'pointerover', onPointerOver as EventListener, true],
    [document, 'pointerout', onPointerOut as EventListener, true],
    [document, 'pointerdown', onPointerDown as EventListener, true],
    [document, 'focusin', onFocusIn as EventListener, true],
    [document, 'focusout', onFocusOut as EventListener, true],
    [document, 'beforeinput', onBeforeInput, true],
    [document, 'input', onInput, true],
    [document, 'mouseup', onMouseUp as EventListener, true],
    [document, 'pointercancel', onSelectGone, true],
    [document, 'dragend', onSelectGone, true],
    // Once more after the page's own handlers, which may have reshaped the text.
    [window, 'input', onInput, false],
    // What may start something for the poll to watch.
    ...(['keydown', 'focus'] as const).map((type): [EventTarget, string, EventListener, boolean] => [
      window,
      type,
      wake,
      true,
    ]),
    ...(['pointerover', 'pointerdown', 'focusin'] as const).map(
      (type): [EventTarget, string, EventListener, boolean] => [document, type, wake, true],
    ),
  ];
  for (const [target, type, fn, capture] of on) target.addEventListener(type, fn, capture);

  return () => {
    removed = true;
    void stopHeldPresses?.().catch(() => undefined);
    clearInterval(timer);
    cancelEscape();
    hideGone();
    stopEntryPoll();
    for (const [target, type, fn, capture] of on) target.removeEventListener(type, fn, capture);
  };
}
