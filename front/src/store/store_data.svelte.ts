// The data half of the application store: the cached catalogue and prices, the
// journal's active run, synchronisation with the price service, lookups, trades,
// settings, notices and the confirmation. The window half (mode, fitting, the
// keyboard, trigger keys, sections) extends this class; the hooks it must give
// are the abstract members at the end.
import { untrack } from 'svelte';
import {
  defaultSettings,
  insertOwnNote,
  loadActiveRun,
  saveSetting,
  validateSetting,
  type DbHandle,
  type SettingKey,
  type Settings,
} from '../data';
import { createLogger, type Logger, type LogLevel } from '../log';
import {
  clearHistory,
  createStatsStore,
  loadPriceIndex,
  recordBuy,
  recordIncome,
  recordLost,
  recordMark,
  recordSell,
  suggestFrom,
  suggestTo,
  type Cell,
  type StatsStore,
  type TradeContext,
} from '../model/io';
import { newestGuard, serialQueue } from '../util';
import {
  afterMark,
  arrivalJump,
  bestOptionPerCommodity,
  buildTerminalRows,
  cargoOf,
  chooseSide,
  clearCount,
  ClearHistoryError,
  clearQuestion,
  clearResultText,
  dismissesKeysHint,
  emptyMarketIndex,
  evaluationContext,
  flashTimes,
  idlePriceSync,
  isTriggerKeySet,
  keysHintAction,
  lookupTitle,
  markRefusal,
  pickMeaning,
  quitQuestion,
  rerunsLookup,
  runClosedMessage,
  runTwoPhaseLookup,
  sameLookupRequest,
  sameRun,
  withMark,
  sideCounts,
  idleStripModel,
  stripModel,
  TradeError,
  storageFaultMessage,
  uexErrorMessage,
  withKeysHint,
  type BestOption,
  type ClearScope,
  type EvaluationContext,
  type LookupRequest,
  type MarketIndex,
  type MarkType,
  type PriceSyncState,
  type RouteOption,
  type RunMessage,
  type RunWithEvents,
  type Side,
  type StripModel,
  type SuggestDeps,
  type TerminalRow,
  type TradeInput,
  type ViewJump,
} from '../model';
import {
  getMeta,
  loadDistances,
  loadReference,
  manualRefreshPlan,
  parseMetaTime,
  refreshMarketMidSync,
  syncDue,
  syncPrices,
  syncReference,
  type DistanceMap,
  type Progress,
  type Reference,
  type UexClient,
  UexError,
} from '../service';
import { emptyDistances, emptyMap, emptyReference } from './empty';
import type { FilePlatform } from './platform';

export type Phase = 'booting' | 'ready' | 'failed';
export type NoticeKind = 'info' | 'error';
export type StoreMode = 'mini' | 'expanded';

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

export interface LookupState {
  request: LookupRequest | null;
  title: string;
  options: RouteOption[];
  loading: boolean;
  error: string | null;
  preliminary: boolean;
  progress: Progress | null;
}

export interface StoreServices {
  db: DbHandle;
  uex: UexClient;
  /** Current Unix seconds, whole. */
  now: () => number;
}

export interface ServiceContext extends StoreServices {
  log: Logger;
}

export interface PriceNote {
  terminalId: number;
  commodityId: number;
  side: Side;
  price: number;
  scu: number | null;
}

export const NOT_OPEN = 'the database is not open yet';
export const CONFIRM_MS = 10_000;
export const NOTICE_MS = 8_000;
export const FLASH_MS = 3_000;
export const CLOCK_MS = 1_000;
export const ROWS_CLOCK_MS = 15_000;
// The longest delay a timer takes as it is (a signed 32-bit count of milliseconds).
const MAX_TIMEOUT_MS = 2 ** 31 - 1;
export const BACKGROUND_SYNC_MS = 3_600_000;
const OLD_HISTORY_SEC = 30 * 86_400;

const MARKET_FAILED = 'Не удалось обновить данные рынка. Подробности в логе.';
const REFERENCE_READ_FAILED = 'Не удалось прочитать справочник из локальной базы. Подробности в логе.';
const PRICE_FAILED = 'Не удалось записать цену. Подробности в логе.';
const LOOKUP_FAILED = 'Не удалось подобрать маршруты. Подробности в логе.';
const REFINE_FAILED = 'Не удалось уточнить расстояния. Показан предварительный ответ.';
const TRADE_FAILED = 'Не удалось записать сделку. Подробности в логе.';
const RUN_READ_FAILED = 'Не удалось прочитать рейс из базы. Подробности в логе.';
const CLEAR_FAILED = 'Не удалось очистить историю. Подробности в логе.';
const SETTING_FAILED = 'Не удалось сохранить настройку. Подробности в логе.';
const LOGS_FAILED = 'Не удалось открыть папку логов.';
const QUIT_FAILED = 'Не удалось выйти. Закрой приложение через значок в трее.';
const NO_LOCATION = 'Сначала укажи, где ты находишься: выбери локацию в поиске (в рейсе — Ctrl+Enter или «Я здесь»).';
const SERVER_CHANGED = 'Отмечено: сервер сменился, свои цены до этого момента считаются холодными.';
const REFERENCE_UPDATED = 'Справочник обновлён.';

/** The reads of the cached data, sent together; each answer is awaited where it is used. */
interface CachedReads {
  db: DbHandle;
  reference: Promise<Reference>;
  market: Promise<MarketIndex>;
  distances: Promise<DistanceMap>;
  synced: Promise<string | null>;
}

/** `read`, with a failure left for whoever awaits it and not reported as unhandled before then. */
function settled<T>(read: Promise<T>): Promise<T> {
  read.catch(() => undefined);
  return read;
}

function sendCachedReads(db: DbHandle): CachedReads {
  return {
    db,
    reference: settled(loadReference(db)),
    market: settled(loadPriceIndex(db)),
    distances: settled(loadDistances(db)),
    synced: settled(getMeta(db, 'prices_synced_at')),
  };
}

export function nowSeconds(): number {
  return Math.floor(Date.now() / 1000);
}

export function emptyLookup(): LookupState {
  return { request: null, title: '', options: [], loading: false, error: null, preliminary: false, progress: null };
}

function silentLogger(): Logger {
  return createLogger({ write() {} });
}

/** A statistics cell over a rune, so readers of the statistics follow their reloads. */
function runeCell<T>(initial: T): Cell<T> {
  let value = $state.raw(initial);
  return {
    get: () => value,
    set: (next) => {
      value = next;
    },
  };
}

const idleStrip: StripModel = { kind: 'idle', location: '', target: null, session: null };

export abstract class StoreData {
  // Reactive cells.
  settings = $state.raw<Settings>({ ...defaultSettings });
  reference = $state.raw<Reference>(emptyReference());
  market = $state.raw<MarketIndex>(emptyMarketIndex());
  distances = $state.raw<DistanceMap>(emptyDistances());
  activeRun = $state.raw<RunWithEvents | null>(null);
  flash = $state<string | null>(null);
  flashKind = $state<NoticeKind>('info');
  confirm = $state.raw<ConfirmQuestion | null>(null);
  notice = $state.raw<Notice | null>(null);
  pricesSyncedAt = $state<number | null>(null);
  referenceOk = $state(true);
  pricesOk = $state(true);
  priceSync = $state.raw<PriceSyncState>({ ...idlePriceSync });
  /** Until when (Unix seconds) the price service asked to be left alone after a 429; null when it did not. */
  pricesRetryAt = $state<number | null>(null);
  // The seconds clock. Reading `now` always gives the current second; what it
  // drives is recomputed each second only while something shows a running time
  // (see `clockShown`): an idle mini bar changes nothing per second, so the page
  // does no work then.
  private clockTicks = $state(0);
  get now(): number {
    void this.clockTicks;
    return nowSeconds();
  }
  rowsNow = $state(nowSeconds());
  lookup = $state.raw<LookupState>(emptyLookup());
  viewTerminalId = $state<number | null>(null);
  terminalSide = $state<Side>('buy');
  private askingWhereRunId = $state<number | null>(null);
  phase = $state<Phase>('booting');
  bootStatus = $state('Запуск…');
  bootError = $state<string | null>(null);
  referenceBusy = $state(false);

  // Private fields.
  log: Logger = silentLogger();
  private services: StoreServices | null = null;
  protected readonly serviceQueue = serialQueue();
  protected readonly tradeQueue = serialQueue();
  protected readonly marketQueue = serialQueue();
  private readonly lookupGuard = newestGuard();
  // Reloads of the market may overtake each other; only the newest one may assign.
  private readonly marketGuard = newestGuard();
  private flashTimer: ReturnType<typeof setTimeout> | null = null;
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;
  private confirmTimer: ReturnType<typeof setTimeout> | null = null;
  private confirmAction: (() => unknown) | null = null;
  private backgroundSyncStarted = false;
  protected readonly files: FilePlatform;

  /** The statistics beside the store; the views read it directly. */
  readonly stats: StatsStore;

  constructor(files: FilePlatform) {
    this.files = files;
    this.stats = createStatsStore(
      {
        db: () => this.serviceContext().db,
        log: () => this.log,
        now: () => this.now,
        reference: () => this.reference,
        activeRun: () => this.activeRun,
        watchActiveRun: (onChange) => {
          // Lives as long as the page, like the statistics themselves.
          $effect.root(() => {
            $effect(() => {
              void this.activeRun;
              untrack(onChange);
            });
          });
        },
      },
      runeCell,
    );
  }

  // Derived cells.
  readonly terminalRows: TerminalRow[] = $derived.by(() => {
    const terminalId = this.viewTerminalId;
    if (terminalId === null) return [];
    try {
      const s = this.settings;
      return buildTerminalRows(this.market, this.reference, terminalId, {
        now: this.rowsNow,
        thresholds: { hotMin: s.hotMin, warmMin: s.warmMin, coolingMin: s.coolingMin },
        serverChangedAt: s.serverChangedAt,
        refillFullMin: s.refillFullMin,
      });
    } catch (err) {
      this.log.error('ui', 'cannot build the terminal rows', { terminalId, err });
      return [];
    }
  });

  readonly rowRoi: Map<number, BestOption> = $derived.by(() => {
    const terminalId = this.viewTerminalId;
    if (terminalId === null) return emptyMap();
    try {
      return bestOptionPerCommodity(
        this.market,
        terminalId,
        this.terminalSide,
        this.routeCtx(this.settings.scuCapacity, this.rowsNow),
      );
    } catch (err) {
      this.log.error('ui', 'cannot count the ROI of the rows', { terminalId, err });
      return emptyMap();
    }
  });

  // The start's reads of the cached data, sent before `loadFromDb` takes them.
  private earlyReads: CachedReads | null = null;

  // The 1 s clock recomputes a run's strip; a model equal to the shown one keeps
  // its identity, so that the mini bar is not redrawn for nothing.
  private shownStrip: StripModel = idleStrip;
  private shownStripText = JSON.stringify(idleStrip);
  readonly strip: StripModel = $derived.by(() => {
    // The idle line reads neither the clock nor the market.
    const next =
      this.phase !== 'ready'
        ? idleStrip
        : this.activeRun === null
          ? idleStripModel(this.reference, this.settings, this.stats.sessionNow)
          : stripModel(this.activeRun, this.market, this.reference, this.settings, this.routeCtx());
    const text = JSON.stringify(next);
    if (text === this.shownStripText) return this.shownStrip;
    this.shownStrip = next;
    this.shownStripText = text;
    return next;
  });

  readonly askingWhere: boolean = $derived(
    this.askingWhereRunId !== null && this.askingWhereRunId === (this.activeRun?.run.id ?? null),
  );

  readonly uexOk: boolean = $derived(this.referenceOk && this.pricesOk);

  // Hooks of the window half.
  abstract readonly mode: StoreMode;
  protected abstract idleCheck(): void;
  abstract openSection(id: string): Promise<void>;
  abstract openKeysSettings(): Promise<void>;
  abstract applyTriggers(): Promise<void>;
  /** Re-anchors the window after a change of corner, offsets, opacity or scale. */
  protected abstract refitAfterSetting(): Promise<void>;
  /** Shows or hides the collapsed window after a change of `showStrip`. */
  protected abstract applyStripVisibility(): Promise<void>;
  protected abstract scaleNotice(): Promise<void>;
  abstract holdBusy(reason: string): void;
  abstract releaseBusy(reason: string): void;

  // Construction and attachment.

  init(log: Logger): void {
    this.log = log;
    $effect.root(() => {
      $effect(() => {
        if (this.clockShown()) {
          // What starts showing a running time reads the clock afresh, so the
          // first tick can wait its second.
          const id = setInterval(() => {
            this.clockTicks++;
            this.idleCheck();
          }, CLOCK_MS);
          return () => clearInterval(id);
        }
        // Idle, the strip's session figure still lapses on time.
        const lapses = this.stats.sessionEndsAt;
        const wait = lapses === null ? -1 : lapses * 1000 - Date.now();
        if (wait < 0) return;
        const id = setTimeout(() => this.clockTicks++, Math.min(wait + 1, MAX_TIMEOUT_MS));
        return () => clearTimeout(id);
      });
    });
    setInterval(() => {
      this.rowsNow = nowSeconds();
    }, ROWS_CLOCK_MS);
  }

  /** Whether anything shown follows the seconds clock: the panel, a going run or a flash. */
  private clockShown(): boolean {
    return this.mode !== 'mini' || this.activeRun !== null || this.flash !== null;
  }

  attach(services: StoreServices): void {
    this.services = services;
  }

  setSettings(settings: Settings): void {
    this.settings = settings;
    this.showTerminal(settings.currentTerminalId);
  }

  serviceContext(): ServiceContext {
    if (!this.services) throw new Error(NOT_OPEN);
    return { ...this.services, log: this.log };
  }

  tradeContext(): TradeContext {
    const { db, log, now } = this.serviceContext();
    return { db, log, now, settings: this.settings };
  }

  suggestDeps(): SuggestDeps {
    return {
      ...this.serviceContext(),
      reference: this.reference,
      settings: this.settings,
      ownMedian: this.stats.ownMedian,
    };
  }

  withUex<T>(job: () => Promise<T>): Promise<T> {
    return this.serviceQueue(job);
  }

  routeCtx(freeScu: number = this.settings.scuCapacity, now: number = this.now): EvaluationContext {
    const deps = { settings: this.settings, reference: this.reference, ownMedian: this.stats.ownMedian };
    return evaluationContext(deps, now, freeScu, this.distances, this.settings.topN);
  }

  // Data loading.

  /**
   * Sends the reads of the cached catalogue and prices at once, before the
   * services are attached; the next `loadFromDb` on the same handle takes their
   * answers instead of reading again. Nothing of the store changes here.
   */
  readCachedDataEarly(db: DbHandle): void {
    this.earlyReads = sendCachedReads(db);
  }

  async loadFromDb(): Promise<void> {
    const { db } = this.serviceContext();
    const early = this.earlyReads?.db === db ? this.earlyReads : null;
    this.earlyReads = null;
    // Every read goes out at once; the store takes the answers in its own order.
    const reads = early ?? sendCachedReads(db);
    const activeRun = settled(loadActiveRun(db));
    this.reference = await reads.reference;
    await this.loadMarketData(reads);
    this.activeRun = await activeRun;
    await this.stats.reload('data loaded');
    this.rechooseSide();
  }

  private async loadMarketData(sent?: CachedReads): Promise<void> {
    const isNewest = this.marketGuard.begin();
    const reads = sent ?? sendCachedReads(this.serviceContext().db);
    const market = await reads.market;
    const distances = await reads.distances;
    const synced = parseMetaTime(await reads.synced);
    // A reload that started earlier but finished later holds older prices.
    if (!isNewest()) return;
    this.market = market;
    this.distances = distances;
    this.pricesSyncedAt = synced;
  }

  async reloadMarket(): Promise<void> {
    try {
      await this.loadMarketData();
    } catch (err) {
      this.log.error('ui', 'cannot reload the market', { err });
      this.notify(MARKET_FAILED, 'error');
    }
  }

  private async reloadDistances(): Promise<void> {
    try {
      this.distances = await loadDistances(this.serviceContext().db);
    } catch (err) {
      this.log.error('ui', 'cannot reload the distances', { err });
    }
  }

  // Synchronisation.

  async syncReferenceNow(): Promise<string | null> {
    try {
      await this.serviceQueue(() => syncReference(this.serviceContext()));
    } catch (err) {
      // The disk failing is no word on the service.
      const storage = storageFaultMessage(err);
      if (storage === null) this.referenceOk = false;
      this.log.warn('ui', 'reference sync failed', { err });
      return storage ?? uexErrorMessage(err);
    }
    this.referenceOk = true;
    try {
      this.reference = await loadReference(this.serviceContext().db);
    } catch (err) {
      this.log.error('ui', 'cannot load the reference after the sync', { err });
      return REFERENCE_READ_FAILED;
    }
    await this.reloadMarket();
    return null;
  }

  async syncPricesNow(repeatReference = false): Promise<void> {
    if (this.priceSync.running) {
      this.log.debug('ui', 'price sync already running, skipped');
      return;
    }
    const previous = this.priceSync.unfetched;
    this.priceSync = { ...idlePriceSync, running: true, unfetched: previous };
    let unfetched = 0;
    try {
      if (repeatReference && manualRefreshPlan(this.referenceOk).reference) {
        this.log.info('ui', 'repeating the reference sync that failed, before the prices');
        await this.syncReferenceNow();
      }
      try {
        const result = await this.serviceQueue(() => {
          const first = this.market.uex.size === 0;
          return syncPrices(this.serviceContext(), (progress) => {
            this.priceSync = { running: true, done: progress.done, total: progress.total, unfetched: previous };
            if (refreshMarketMidSync(first, progress)) this.refreshMarketSoon();
          });
        });
        this.pricesOk = result.failed === 0;
        unfetched = result.unfetched;
        const now = this.serviceContext().now();
        this.pricesRetryAt = result.retryAfterSec === undefined ? null : now + result.retryAfterSec;
      } catch (err) {
        this.log.warn('ui', 'price sync failed', { err });
        unfetched = 0;
        // Prices that cannot be stored are the disk's failure, not the service's.
        const storage = storageFaultMessage(err);
        if (storage === null) this.pricesOk = false;
        else this.notify(storage, 'error');
      }
      await this.marketQueue(() => this.reloadMarketAfterSync());
    } finally {
      this.priceSync = { ...idlePriceSync, unfetched };
    }
  }

  private refreshMarketSoon(): void {
    if (this.marketQueue.pending() > 0) return;
    void this.marketQueue(() => this.reloadMarketAfterSync());
  }

  private async reloadMarketAfterSync(): Promise<void> {
    const counts = sideCounts(this.terminalRows);
    const hadNone = counts.buy === 0 && counts.sell === 0;
    await this.reloadMarket();
    if (hadNone) this.rechooseSide();
  }

  async refreshPrices(): Promise<void> {
    const running = this.priceSync.running;
    this.log.info('ui', 'refresh prices', { running });
    if (running) return;
    const waitSec = this.pricesRetryAt === null ? 0 : this.pricesRetryAt - this.serviceContext().now();
    if (waitSec > 0) {
      this.log.info('ui', 'refresh prices waits: the price service asked to wait', { waitSec });
      return;
    }
    await this.syncPricesNow(true);
  }

  async refreshReference(): Promise<void> {
    if (this.referenceBusy) return;
    this.log.info('ui', 'refresh reference');
    this.referenceBusy = true;
    try {
      const message = await this.syncReferenceNow();
      if (message !== null) this.notify(message, 'error');
      else this.notify(REFERENCE_UPDATED, 'info');
    } finally {
      this.referenceBusy = false;
    }
  }

  async startBackgroundSync(): Promise<void> {
    if (this.backgroundSyncStarted) return;
    this.backgroundSyncStarted = true;
    setInterval(() => void this.syncPricesNow(true), BACKGROUND_SYNC_MS);
    let due = { reference: false, prices: false };
    try {
      const { db } = this.serviceContext();
      const reference = await getMeta(db, 'reference_synced_at');
      const prices = await getMeta(db, 'prices_synced_at');
      due = syncDue(reference, prices, nowSeconds());
    } catch (err) {
      this.log.error('ui', 'cannot read the sync marks', { err });
    }
    this.log.info('ui', 'background sync', { reference: due.reference, prices: due.prices });
    if (due.reference) await this.syncReferenceNow();
    if (due.prices) await this.syncPricesNow();
  }

  // Terminals, location and target.

  private showTerminal(id: number | null): void {
    this.viewTerminalId = id;
    this.rechooseSide();
  }

  protected rechooseSide(): void {
    this.terminalSide = chooseSide(this.terminalSide, sideCounts(this.terminalRows));
  }

  setTerminalSide(side: Side): void {
    if (side === this.terminalSide) return;
    this.log.info('ui', 'terminal side', { from: this.terminalSide, to: side });
    this.terminalSide = side;
  }

  private saveCurrentTerminal(id: number): Promise<string | null> {
    this.log.info('ui', 'set current terminal', { terminalId: id });
    return this.updateSetting('currentTerminalId', id);
  }

  private async locateHere(id: number): Promise<void> {
    if (this.settings.currentTerminalId !== id) await this.saveCurrentTerminal(id);
  }

  async setCurrentTerminal(id: number): Promise<void> {
    if ((await this.saveCurrentTerminal(id)) === null) {
      this.askingWhereRunId = null;
      this.showTerminal(id);
    }
  }

  async pickTerminal(id: number, ctrl = false): Promise<void> {
    const askingWhere = this.askingWhere;
    const effect = pickMeaning({ runGoing: this.activeRun !== null, ctrl, askingWhere });
    this.log.info('ui', 'pick terminal', { terminalId: id, effect, ctrl, askingWhere });
    this.askingWhereRunId = null;
    if (askingWhere) {
      const loaded = cargoOf(this.activeRun?.events ?? []).length > 0;
      await this.followJump(
        arrivalJump(id, loaded, this.settings.currentTerminalId),
        'pick after "where did I land": the view follows the choice',
      );
      return;
    }
    this.showTerminal(id);
    if (effect === 'here') await this.locateHere(id);
  }

  private async followJump(jump: ViewJump, message = 'arrival: the view follows the target'): Promise<void> {
    if (jump.show === null) return;
    if (jump.preferSide !== null) this.terminalSide = jump.preferSide;
    this.showTerminal(jump.show);
    this.log.info('ui', message, { terminalId: jump.show, side: this.terminalSide });
    if (jump.locateAt !== null) await this.saveCurrentTerminal(jump.locateAt);
  }

  async setTarget(id: number | null): Promise<void> {
    if (id === null) {
      this.log.info('ui', 'clear target');
      await this.updateSetting('targetTerminalId', null);
      return;
    }
    this.log.info('ui', 'set target', { terminalId: id });
    if ((await this.updateSetting('targetTerminalId', id)) === null) await this.openSection('run');
  }

  async serverChanged(): Promise<void> {
    // Before the services are attached the save below fails and says so.
    const ts = this.services ? this.services.now() : nowSeconds();
    this.log.info('ui', 'server changed', { ts });
    if ((await this.updateSetting('serverChangedAt', ts)) === null) this.notify(SERVER_CHANGED, 'info');
  }

  // Own price notes.

  async recordPrice(note: PriceNote): Promise<string | null> {
    this.log.info('ui', 'record price', note);
    let result: string | null = null;
    try {
      const { db, log, now } = this.serviceContext();
      await insertOwnNote(db, log, { ts: now(), ...note });
    } catch (err) {
      this.log.error('ui', 'cannot record the price', { ...note, err });
      result = storageFaultMessage(err) ?? PRICE_FAILED;
    }
    await this.reloadMarket();
    this.rowsNow = nowSeconds();
    if (result === null) {
      void this.stats.reload('price recorded');
      this.showTerminal(note.terminalId);
    }
    return result;
  }

  // Route lookups.

  async runLookup(request: LookupRequest, reason = 'player'): Promise<void> {
    const isNewest = this.lookupGuard.begin();
    const title = lookupTitle(request, this.reference, this.settings.nearby);
    this.log.info('ui', 'lookup', { ...request, reason });
    if (reason !== 'settings changed') void this.openSection('options');
    const answer = (fields: Partial<LookupState>): LookupState => ({
      request,
      title,
      options: [],
      loading: false,
      error: null,
      preliminary: false,
      progress: null,
      ...fields,
    });
    if (this.settings.scuCapacity <= 0) {
      this.log.info('ui', 'lookup not run, the cargo space is not set', { ...request });
      this.lookup = answer({});
      return;
    }
    const shown = this.lookup;
    const same = sameLookupRequest(shown.request, request);
    this.lookup = answer({
      options: same ? shown.options : [],
      loading: true,
      preliminary: same && shown.preliminary,
    });
    await runTwoPhaseLookup({
      suggest: (options) => {
        const suggest = request.kind === 'from' ? suggestFrom : suggestTo;
        return suggest(this.suggestDeps(), request.terminalId, this.settings.scuCapacity, request.commodityId, options);
      },
      withUex: (job) => this.withUex(job),
      isNewest,
      canRun: () => this.settings.scuCapacity > 0,
      distancesChanged: () => void this.reloadDistances(),
      show: {
        answer: (options, preliminary) => {
          this.lookup = answer({ options, preliminary });
        },
        progress: (progress) => {
          this.lookup = { ...this.lookup, progress };
        },
        failed: (err) => {
          this.log.error('ui', 'lookup failed', { ...request, err });
          this.lookup = answer({ error: isUexError(err) ? uexErrorMessage(err) : LOOKUP_FAILED });
        },
        refineFailed: (err) => {
          this.log.error('ui', 'lookup: the distances could not be fetched, the preliminary answer stays', {
            ...request,
            err,
          });
          this.lookup = { ...this.lookup, progress: null };
          this.notify(isUexError(err) ? uexErrorMessage(err) : REFINE_FAILED, 'error');
        },
      },
    });
  }

  async rerunLookup(): Promise<void> {
    const request = this.lookup.request;
    if (request) await this.runLookup(request, 'settings changed');
  }

  closeLookup(): void {
    if (!this.lookup.request) return;
    this.log.info('ui', 'close lookup');
    this.lookupGuard.begin();
    this.lookup = emptyLookup();
  }

  async newRoute(): Promise<void> {
    const current = this.settings.currentTerminalId;
    this.log.info('ui', 'new route', { currentTerminalId: current });
    if (current === null || !this.reference.terminals.has(current)) {
      this.notify(NO_LOCATION, 'info');
      return;
    }
    this.showTerminal(current);
    await this.runLookup({ kind: 'from', terminalId: current, commodityId: null, price: null }, 'new route');
  }

  // Trades.

  buy(trade: TradeInput): Promise<string | null> {
    this.log.info('ui', 'buy', trade);
    return this.tradeQueue(async () => {
      const first = this.activeRun === null;
      let message: string | null = null;
      let reload = true;
      try {
        await recordBuy(this.tradeContext(), trade);
      } catch (err) {
        message = this.tradeFailureText('buy', err, trade);
        reload = !(err instanceof TradeError);
      }
      await this.rereadActiveRun(reload);
      if (message === null) {
        this.askingWhereRunId = null;
        await this.locateHere(trade.terminalId);
        if (first) await this.openSection('run');
      }
      return message;
    });
  }

  sell(trade: TradeInput, withoutPurchase = false): Promise<string | null> {
    const what = withoutPurchase ? 'sell without purchase' : 'sell';
    this.log.info('ui', what, trade);
    return this.tradeQueue(async () => {
      let closed: RunWithEvents | null = null;
      let finished = false;
      let message: string | null = null;
      let reload = true;
      try {
        if (withoutPurchase) {
          closed = await recordIncome(this.tradeContext(), trade);
        } else {
          const sold = await recordSell(this.tradeContext(), trade);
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
      if (withoutPurchase && reload) void this.stats.reload('income sale');
      if (message === null) {
        this.askingWhereRunId = null;
        await this.locateHere(trade.terminalId);
      }
      return message;
    });
  }

  mark(type: MarkType): Promise<string | null> {
    this.log.info('ui', 'mark', { type });
    return this.tradeQueue(async () => {
      // Judged here, in the queue, against the run the store holds: every job
      // of the queue reads its run again when it ends, so a second quick press
      // waits behind the first and sees its mark.
      const refusal = markRefusal(type, this.activeRun);
      if (refusal !== null) {
        this.log.info('ui', 'mark refused', { type, refusal });
        this.flashMessage(refusal);
        return refusal;
      }
      // The strip shows the mark at once, from the run the store holds; the
      // journal writes it at the same second, and the run read back afterwards
      // replaces it (or takes it back if the write failed).
      const ctx = this.tradeContext();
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
        this.flashMessage(message, 'error');
      }
      // A mark writes no price and no note: the market stays as it is.
      await this.rereadActiveRun(false);
      if (message === null) {
        const loaded = cargoOf(this.activeRun?.events ?? []).length > 0;
        const target = this.settings.targetTerminalId;
        this.askingWhereRunId = type === 'arrive' && target === null ? (this.activeRun?.run.id ?? null) : null;
        await this.followJump(afterMark(type, target, loaded, this.settings.currentTerminalId));
      }
      return message;
    });
  }

  loseCargo(): Promise<string | null> {
    this.log.info('ui', 'lose cargo');
    return this.tradeQueue(async () => {
      let closed: RunWithEvents | null = null;
      let message: string | null = null;
      let reload = true;
      try {
        closed = await recordLost(this.tradeContext());
      } catch (err) {
        message = this.tradeFailureText('lose cargo', err, {});
        reload = !(err instanceof TradeError);
        this.flashMessage(message, 'error');
      }
      if (closed) await this.announceRunClosed(closed);
      if (message === null) await this.clearTargetAfterRun('lost');
      await this.rereadActiveRun(reload);
      return message;
    });
  }

  private tradeFailureText(what: string, err: unknown, data: object): string {
    if (err instanceof TradeError) {
      this.log.info('ui', 'trade refused', { what, code: err.code, ...data });
      return err.message;
    }
    this.log.error('ui', 'cannot write the trade', { what, ...data, err });
    return storageFaultMessage(err) ?? TRADE_FAILED;
  }

  /** Reads the active run again; answers what the store holds afterwards. */
  private async rereadActiveRun(reload: boolean): Promise<RunWithEvents | null> {
    try {
      const run = await loadActiveRun(this.serviceContext().db);
      if (!sameRun(run, this.activeRun)) this.activeRun = run;
    } catch (err) {
      this.log.error('ui', 'cannot read the active run', { err });
      this.notify(RUN_READ_FAILED, 'error');
    }
    if (reload) {
      await this.reloadMarket();
      this.rowsNow = nowSeconds();
    }
    return this.activeRun;
  }

  private async clearTargetAfterRun(how: string): Promise<void> {
    this.log.info('ui', 'run ended, the target is cleared', { how });
    this.askingWhereRunId = null;
    await this.updateSetting('targetTerminalId', null);
  }

  private async announceRunClosed(entry: RunWithEvents): Promise<void> {
    const runId = entry.run.id;
    try {
      const message = runClosedMessage(entry);
      this.log.info('ui', 'run closed', { runId, status: entry.run.status });
      this.flashMessage(message.text, message.kind, flashTimes(message, FLASH_MS, NOTICE_MS));
      const action = keysHintAction(message, this.settings, this.mode === 'expanded');
      if (action === 'show') {
        if (this.showKeysHint(message)) await this.rememberKeysHint();
      } else if (action === 'remember') {
        await this.rememberKeysHint();
      }
    } catch (err) {
      this.log.error('ui', 'cannot say that the run is closed', { runId, err });
    }
  }

  private showKeysHint(message: RunMessage): boolean {
    if (this.mode !== 'expanded' || this.notice?.text !== message.text) return false;
    this.log.info('ui', 'keys hint shown');
    this.notify(withKeysHint(message.text), message.kind, null, {
      label: 'Настроить',
      run: () => this.openKeysSettings(),
    });
    return true;
  }

  private async rememberKeysHint(): Promise<void> {
    if (this.settings.keysHintShown) return;
    try {
      const { db, log } = this.serviceContext();
      await saveSetting(db, log, 'keysHintShown', true);
      this.settings = { ...this.settings, keysHintShown: true };
    } catch (err) {
      this.log.warn('ui', 'cannot remember that the hint about the keys is dealt with', { err });
    }
  }

  askClearHistory(scope: ClearScope): void {
    const runs = clearCount(scope, this.stats.historyCounts);
    this.log.info('ui', 'clear history', { scope, runs });
    if (runs !== 0) this.ask(clearQuestion(scope, runs), () => this.clearHistoryNow(scope));
  }

  private async clearHistoryNow(scope: ClearScope): Promise<void> {
    const before = scope === 'old' ? nowSeconds() - OLD_HISTORY_SEC : null;
    const outcome = await this.tradeQueue(async () => {
      let failure: string | null = null;
      let cleared = 0;
      try {
        cleared = (await clearHistory(this.tradeContext(), before)).runs;
      } catch (err) {
        this.log.error('ui', 'cannot clear the history', { scope, err });
        failure = err instanceof ClearHistoryError ? err.message : CLEAR_FAILED;
      }
      await this.rereadActiveRun(false);
      return { failure, cleared };
    });
    await this.stats.reload('history cleared');
    if (outcome.failure !== null) this.notify(outcome.failure, 'error');
    else this.notify(clearResultText(outcome.cleared), 'info');
  }

  // Notices, flash and confirmation.

  notify(text: string, kind: NoticeKind, ms: number | null = NOTICE_MS, action?: NoticeAction): void {
    this.stopTimer('noticeTimer');
    this.notice = action ? { text, kind, action } : { text, kind };
    if (ms !== null) this.noticeTimer = setTimeout(() => this.dismissNotice(), ms);
  }

  closeNotice(): void {
    if (!this.notice) return;
    this.log.info('ui', 'close notice', { kind: this.notice.kind });
    this.dismissNotice();
  }

  dismissNotice(): void {
    this.stopTimer('noticeTimer');
    this.notice = null;
  }

  protected flashMessage(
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
    if (this.mode === 'expanded') this.notify(text, kind, times.noticeMs);
  }

  ask(question: ConfirmQuestion, action: () => unknown): void {
    if (this.confirm) this.answer(false, 'replaced');
    this.log.info('ui', 'ask', { text: question.text });
    this.confirm = question;
    this.confirmAction = action;
    this.holdBusy('confirm');
    this.confirmTimer = setTimeout(() => this.answer(false, 'no answer'), CONFIRM_MS);
  }

  answer(yes: boolean, why = 'player'): void {
    const question = this.confirm;
    if (!question) return;
    this.log.info('ui', 'answer', { yes, why, text: question.text });
    const action = this.confirmAction;
    this.stopTimer('confirmTimer');
    this.confirm = null;
    this.confirmAction = null;
    this.releaseBusy('confirm');
    if (!yes || !action) return;
    void (async () => {
      try {
        await action();
      } catch (err) {
        this.log.error('ui', 'the confirmed action failed', { err });
      }
    })();
  }

  private stopTimer(name: 'flashTimer' | 'noticeTimer' | 'confirmTimer'): void {
    const timer = this[name];
    if (timer !== null) clearTimeout(timer);
    this[name] = null;
  }

  // Settings.

  async updateSetting<K extends SettingKey>(key: K, value: Settings[K]): Promise<string | null> {
    const reason = validateSetting(key, value, this.settings);
    if (reason !== null) {
      this.log.warn('ui', 'setting rejected', { key, value, reason });
      return reason;
    }
    const from = this.settings[key];
    if (Object.is(from, value)) return null;
    this.log.info('ui', 'change setting', { key, from, to: value });
    try {
      const { db, log } = this.serviceContext();
      await saveSetting(db, log, key, value);
    } catch (err) {
      this.log.error('ui', 'cannot save the setting', { key, err });
      const message = storageFaultMessage(err) ?? SETTING_FAILED;
      this.notify(message, 'error');
      return message;
    }
    // Built from the cell as it is now: another change may have landed while
    // this one was being saved, and it must survive.
    this.settings = { ...this.settings, [key]: value };
    await this.settingSideEffects(key, value);
    return null;
  }

  private async settingSideEffects(key: SettingKey, value: unknown): Promise<void> {
    switch (key) {
      case 'hotkeyPanel':
      case 'hotkeyDepart':
      case 'hotkeyArrive':
        await this.applyTriggers();
        break;
      case 'stripCorner':
      case 'windowDx':
      case 'windowDy':
      case 'opacity':
      case 'uiScale':
        await this.refitAfterSetting();
        break;
      case 'showStrip':
        await this.applyStripVisibility();
        break;
      case 'logLevel':
        await this.files.applyLogLevel(this.log, value as LogLevel);
        break;
      default:
        break;
    }
    const request = this.lookup.request;
    if (request && rerunsLookup(key, request.kind)) void this.rerunLookup();
    if (isTriggerKeySet(key, value)) {
      if (dismissesKeysHint(key, value, this.notice)) this.dismissNotice();
      await this.rememberKeysHint();
    }
    if (key === 'uiScale') await this.scaleNotice();
  }

  // Files and exit.

  async openLogs(): Promise<void> {
    this.log.info('ui', 'open logs folder');
    try {
      await this.files.revealInFolder(await this.files.logFile());
    } catch (err) {
      this.log.error('ui', 'cannot open the logs folder', { err });
      this.notify(LOGS_FAILED, 'error');
    }
  }

  askQuit(): void {
    const question = quitQuestion(this.activeRun !== null);
    this.log.info('ui', 'quit asked', { runGoing: question !== null });
    if (!question) void this.quit();
    else this.ask(question, () => this.quit());
  }

  async quit(): Promise<void> {
    this.log.info('ui', 'quit');
    try {
      await this.files.closeWindow();
    } catch (err) {
      this.log.error('ui', 'cannot quit', { err });
      this.notify(QUIT_FAILED, 'error');
    }
  }
}

function isUexError(err: unknown): boolean {
  return err instanceof UexError;
}
