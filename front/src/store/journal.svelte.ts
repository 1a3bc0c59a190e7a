// The journal as the player writes it: buys, sales, the depart and arrive
// marks, lost cargo and clearing the history. Every write runs in one queue and
// reads the active run again when it ends, so a second quick press waits behind
// the first and is judged against what it wrote.
import { loadActiveRun } from '../data';
import { clearHistory, recordBuy, recordIncome, recordLost, recordMark, recordSell } from '../model/io';
import {
  afterMark,
  asksWhere,
  cargoOf,
  clearCount,
  ClearHistoryError,
  clearQuestion,
  clearResultText,
  flashTimes,
  markRefusal,
  runClosedMessage,
  sameRun,
  storageFaultMessage,
  TradeError,
  withMark,
  type ClearScope,
  type MarkType,
  type RunWithEvents,
  type TradeInput,
} from '../model';
import { serialQueue } from '../util';
import type { AppStore } from './app_store.svelte';
import { nowSeconds } from './clock.svelte';
import { FLASH_MS, NOTICE_MS } from './notices.svelte';

const OLD_HISTORY_SEC = 30 * 86_400;
const TRADE_FAILED = 'Не удалось записать сделку. Подробности в логе.';
const RUN_READ_FAILED = 'Не удалось прочитать рейс из базы. Подробности в логе.';
const CLEAR_FAILED = 'Не удалось очистить историю. Подробности в логе.';

type JournalStore = Pick<
  AppStore,
  | 'log'
  | 'settings'
  | 'stats'
  | 'data'
  | 'place'
  | 'clock'
  | 'keysHint'
  | 'serviceContext'
  | 'tradeContext'
  | 'reloadMarket'
  | 'updateSetting'
  | 'openSection'
  | 'notify'
  | 'flashMessage'
  | 'ask'
>;

export class Journal {
  activeRun = $state.raw<RunWithEvents | null>(null);
  readonly tradeQueue = serialQueue();

  constructor(private readonly store: JournalStore) {}

  buy(trade: TradeInput): Promise<string | null> {
    const store = this.store;
    store.log.info('ui', 'buy', trade);
    return this.tradeQueue(async () => {
      const first = this.activeRun === null;
      let message: string | null = null;
      let reload = true;
      try {
        await recordBuy(store.tradeContext(), trade);
      } catch (err) {
        message = this.tradeFailureText('buy', err, trade);
        reload = !(err instanceof TradeError);
      }
      await this.rereadActiveRun(reload);
      if (message === null) {
        store.place.askWhere(null);
        await store.place.locateHere(trade.terminalId);
        if (first) await store.openSection('run');
      }
      return message;
    });
  }

  sell(trade: TradeInput, withoutPurchase = false): Promise<string | null> {
    const store = this.store;
    const what = withoutPurchase ? 'sell without purchase' : 'sell';
    store.log.info('ui', what, trade);
    return this.tradeQueue(async () => {
      let closed: RunWithEvents | null = null;
      let finished = false;
      let message: string | null = null;
      let reload = true;
      try {
        if (withoutPurchase) {
          closed = await recordIncome(store.tradeContext(), trade);
        } else {
          const sold = await recordSell(store.tradeContext(), trade);
          finished = sold.finished;
          if (finished) closed = sold.run;
        }
      } catch (err) {
        message = this.tradeFailureText(what, err, trade);
        reload = !(err instanceof TradeError);
      }
      if (message === null && closed) await this.announceRunClosed(closed);
      if (message === null && finished) await this.clearTargetAfterRun('done');
      await this.rereadActiveRun(reload);
      if (withoutPurchase && reload) void store.stats.reload('income sale');
      if (message === null) {
        store.place.askWhere(null);
        await store.place.locateHere(trade.terminalId);
      }
      return message;
    });
  }

  mark(type: MarkType): Promise<string | null> {
    const store = this.store;
    store.log.info('ui', 'mark', { type });
    return this.tradeQueue(async () => {
      // Judged here, in the queue, against the run the store holds: every job
      // of the queue reads its run again when it ends, so a second quick press
      // waits behind the first and sees its mark.
      const refusal = markRefusal(type, this.activeRun);
      if (refusal !== null) {
        store.log.info('ui', 'mark refused', { type, refusal });
        store.flashMessage(refusal);
        return refusal;
      }
      // The strip shows the mark at once, from the run the store holds; the
      // journal writes it at the same second, and the run read back afterwards
      // replaces it (or takes it back if the write failed).
      const ctx = store.tradeContext();
      const at = ctx.now();
      const held = this.activeRun;
      const shown = held === null ? null : withMark(held, type, at);
      if (shown !== null) this.activeRun = shown;
      let message: string | null = null;
      try {
        await recordMark({ ...ctx, now: () => at }, type);
      } catch (err) {
        if (this.activeRun === shown) this.activeRun = held;
        message = this.tradeFailureText('mark', err, { type });
        store.flashMessage(message, 'error');
      }
      // A mark writes no price and no note: the market stays as it is.
      await this.rereadActiveRun(false);
      if (message === null) {
        const loaded = cargoOf(this.activeRun?.events ?? []).length > 0;
        const target = store.settings.targetTerminalId;
        store.place.askWhere(asksWhere(type, target) ? (this.activeRun?.run.id ?? null) : null);
        await store.place.followJump(afterMark(type, target, loaded, store.settings.currentTerminalId));
      }
      return message;
    });
  }

  loseCargo(): Promise<string | null> {
    const store = this.store;
    store.log.info('ui', 'lose cargo');
    return this.tradeQueue(async () => {
      let closed: RunWithEvents | null = null;
      let message: string | null = null;
      let reload = true;
      try {
        closed = await recordLost(store.tradeContext());
      } catch (err) {
        message = this.tradeFailureText('lose cargo', err, {});
        reload = !(err instanceof TradeError);
        store.flashMessage(message, 'error');
      }
      if (closed) await this.announceRunClosed(closed);
      if (message === null) await this.clearTargetAfterRun('lost');
      await this.rereadActiveRun(reload);
      return message;
    });
  }

  private tradeFailureText(what: string, err: unknown, data: object): string {
    if (err instanceof TradeError) {
      this.store.log.info('ui', 'trade refused', { what, code: err.code, ...data });
      return err.message;
    }
    this.store.log.error('ui', 'cannot write the trade', { what, ...data, err });
    return storageFaultMessage(err) ?? TRADE_FAILED;
  }

  /** Reads the active run again; answers what the store holds afterwards. */
  private async rereadActiveRun(reload: boolean): Promise<RunWithEvents | null> {
    const store = this.store;
    try {
      const run = await loadActiveRun(store.serviceContext().db);
      if (!sameRun(run, this.activeRun)) this.activeRun = run;
    } catch (err) {
      store.log.error('ui', 'cannot read the active run', { err });
      store.notify(RUN_READ_FAILED, 'error');
    }
    if (reload) {
      await store.reloadMarket();
      store.clock.touchRows();
    }
    return this.activeRun;
  }

  private async clearTargetAfterRun(how: string): Promise<void> {
    this.store.log.info('ui', 'run ended, the target is cleared', { how });
    this.store.place.askWhere(null);
    await this.store.updateSetting('targetTerminalId', null);
  }

  private async announceRunClosed(entry: RunWithEvents): Promise<void> {
    const store = this.store;
    const runId = entry.run.id;
    try {
      const message = runClosedMessage(entry);
      store.log.info('ui', 'run closed', { runId, status: entry.run.status });
      store.flashMessage(message.text, message.kind, flashTimes(message, FLASH_MS, NOTICE_MS));
      await store.keysHint.runClosed(message);
    } catch (err) {
      store.log.error('ui', 'cannot say that the run is closed', { runId, err });
    }
  }

  askClearHistory(scope: ClearScope): void {
    const runs = clearCount(scope, this.store.stats.historyCounts);
    this.store.log.info('ui', 'clear history', { scope, runs });
    if (runs !== 0) this.store.ask(clearQuestion(scope, runs), () => this.clearHistoryNow(scope));
  }

  private async clearHistoryNow(scope: ClearScope): Promise<void> {
    const store = this.store;
    const before = scope === 'old' ? nowSeconds() - OLD_HISTORY_SEC : null;
    const outcome = await this.tradeQueue(async () => {
      let failure: string | null = null;
      let cleared = 0;
      try {
        cleared = (await clearHistory(store.tradeContext(), before)).runs;
      } catch (err) {
        store.log.error('ui', 'cannot clear the history', { scope, err });
        failure = err instanceof ClearHistoryError ? err.message : CLEAR_FAILED;
      }
      await this.rereadActiveRun(false);
      return { failure, cleared };
    });
    await store.stats.reload('history cleared');
    if (outcome.failure !== null) store.notify(outcome.failure, 'error');
    else store.notify(clearResultText(outcome.cleared), 'info');
  }
}
