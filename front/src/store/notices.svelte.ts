// What the store says to the player: the short flash over the strip, the notice
// of the panel (gone after its time, or kept until closed) and the one question
// that waits for a yes or no. Each has its own timer.
import type { AppStore } from './app_store.svelte';

export type NoticeKind = 'info' | 'error';

export interface NoticeAction {
  label: string;
  run: () => unknown;
}

export interface Notice {
  text: string;
  kind: NoticeKind;
  action?: NoticeAction;
}

export interface ConfirmQuestion {
  text: string;
  yes: string;
}

export const CONFIRM_MS = 10_000;
export const NOTICE_MS = 8_000;
export const FLASH_MS = 3_000;

type TimerName = 'flashTimer' | 'noticeTimer' | 'confirmTimer';

export class Notices {
  flash = $state<string | null>(null);
  flashKind = $state<NoticeKind>('info');
  confirm = $state.raw<ConfirmQuestion | null>(null);
  notice = $state.raw<Notice | null>(null);

  private flashTimer: ReturnType<typeof setTimeout> | null = null;
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;
  private confirmTimer: ReturnType<typeof setTimeout> | null = null;
  private confirmAction: (() => unknown) | null = null;

  /** The store's logger and mode, and the busy marks an open question holds. */
  constructor(private readonly store: Pick<AppStore, 'log' | 'mode' | 'holdBusy' | 'releaseBusy'>) {}

  notify(text: string, kind: NoticeKind, ms: number | null = NOTICE_MS, action?: NoticeAction): void {
    this.stopTimer('noticeTimer');
    this.notice = action ? { text, kind, action } : { text, kind };
    if (ms !== null) this.noticeTimer = setTimeout(() => this.dismissNotice(), ms);
  }

  closeNotice(): void {
    if (!this.notice) return;
    this.store.log.info('ui', 'close notice', { kind: this.notice.kind });
    this.dismissNotice();
  }

  dismissNotice(): void {
    this.stopTimer('noticeTimer');
    this.notice = null;
  }

  /** The flash over the strip; the open panel shows the same words as a notice. */
  flashMessage(
    text: string,
    kind: NoticeKind = 'info',
    times: { flashMs: number; noticeMs: number } = { flashMs: FLASH_MS, noticeMs: NOTICE_MS },
  ): void {
    this.flash = text;
    this.flashKind = kind;
    this.stopTimer('flashTimer');
    this.flashTimer = setTimeout(() => {
      this.flashTimer = null;
      this.flash = null;
    }, times.flashMs);
    if (this.store.mode === 'expanded') this.notify(text, kind, times.noticeMs);
  }

  ask(question: ConfirmQuestion, action: () => unknown): void {
    if (this.confirm) this.answer(false, 'replaced');
    this.store.log.info('ui', 'ask', { text: question.text });
    this.confirm = question;
    this.confirmAction = action;
    this.store.holdBusy('confirm');
    this.confirmTimer = setTimeout(() => this.answer(false, 'no answer'), CONFIRM_MS);
  }

  answer(yes: boolean, why = 'player'): void {
    const question = this.confirm;
    if (!question) return;
    this.store.log.info('ui', 'answer', { yes, why, text: question.text });
    const action = this.confirmAction;
    this.stopTimer('confirmTimer');
    this.confirm = null;
    this.confirmAction = null;
    this.store.releaseBusy('confirm');
    if (!yes || !action) return;
    void (async () => {
      try {
        await action();
      } catch (err) {
        this.store.log.error('ui', 'the confirmed action failed', { err });
      }
    })();
  }

  /** Stops one of the timers; the end-to-end tests keep a flash up with it. */
  stopTimer(name: TimerName): void {
    const timer = this[name];
    if (timer !== null) clearTimeout(timer);
    this[name] = null;
  }
}
