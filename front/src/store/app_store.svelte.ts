// The one application store of the page: the cells the views read and the
// methods they call, under one name. Each concern is a class of its own beside
// this file (notices, settings, market, sync, location, lookup, journal and
// keys_hint, window, fitting, focus, sections, triggers, files, clock, strip,
// stats) and reaches the others through this facade, so a method replaced on
// the store (as the end-to-end tests do) is the one every concern calls.
import type { DbHandle, ScaleMonitor, SettingKey, Settings, StripCorner } from '../data';
import { createLogger, type Logger } from '../log';
import type { ClearScope, LookupRequest, MarkType, Side, TradeInput } from '../model';
import type { StatsStore } from '../model/io';
import type { Rect, Size } from '../overlay';
import { Clock } from './clock.svelte';
import { ShellFiles } from './files.svelte';
import { Fitting } from './fitting.svelte';
import { Focus } from './focus.svelte';
import { Journal } from './journal.svelte';
import { KeysHint } from './keys_hint.svelte';
import { Place } from './location.svelte';
import { Lookup } from './lookup.svelte';
import { MarketData, type PriceNote, type StoreServices } from './market.svelte';
import { Notices, type ConfirmQuestion, type NoticeAction, type NoticeKind } from './notices.svelte';
import { shellFiles, shellWindow, type FilePlatform, type WindowPlatform } from './platform';
import { Sections } from './sections.svelte';
import { storeStats } from './stats.svelte';
import { SettingsState } from './settings.svelte';
import { Strip } from './strip.svelte';
import { PriceSync } from './sync.svelte';
import { Triggers } from './triggers.svelte';
import { OverlayWindow, type StoreMode } from './window.svelte';

export type Phase = 'booting' | 'ready' | 'failed';
export type { StoreMode } from './window.svelte';
export type { StoreView } from './sections.svelte';
export type { Notice, NoticeAction, NoticeKind, ConfirmQuestion } from './notices.svelte';
export type { LookupState } from './lookup.svelte';
export type { PriceNote, ServiceContext, StoreServices } from './market.svelte';

export interface StorePlatform {
  files: FilePlatform;
  window: WindowPlatform;
}

export class AppStore {
  phase = $state<Phase>('booting');
  bootStatus = $state('Запуск…');
  bootError = $state<string | null>(null);
  log: Logger = createLogger({ write() {} });

  // The concerns, in the order their reactions to the settings run.
  readonly notices: Notices;
  readonly prefs: SettingsState;
  readonly data: MarketData;
  readonly sync: PriceSync;
  readonly clock: Clock;
  readonly journal: Journal;
  readonly place: Place;
  readonly strips: Strip;
  readonly sections: Sections;
  readonly focus: Focus;
  readonly triggers: Triggers;
  readonly fitting: Fitting;
  readonly overlay: OverlayWindow;
  readonly files: ShellFiles;
  readonly lookups: Lookup;
  readonly keysHint: KeysHint;
  /** The statistics beside the store; the views read it directly. */
  readonly stats: StatsStore;

  constructor(platform: Partial<StorePlatform> = {}) {
    const win = platform.window ?? shellWindow();
    this.notices = new Notices(this);
    this.prefs = new SettingsState(this);
    this.data = new MarketData(this);
    this.sync = new PriceSync(this);
    this.clock = new Clock(this);
    this.journal = new Journal(this);
    this.place = new Place(this);
    this.strips = new Strip(this);
    this.sections = new Sections(this);
    this.focus = new Focus(this, win);
    this.triggers = new Triggers(this, win);
    this.fitting = new Fitting(this, win);
    this.overlay = new OverlayWindow(this, win);
    this.files = new ShellFiles(this, platform.files ?? shellFiles());
    this.lookups = new Lookup(this);
    this.keysHint = new KeysHint(this);
    this.stats = storeStats(this);
  }

  // Cells.
  get settings(): Settings {
    return this.prefs.settings;
  }
  get reference() {
    return this.data.reference;
  }
  get market() {
    return this.data.market;
  }
  get distances() {
    return this.data.distances;
  }
  get pricesSyncedAt() {
    return this.data.pricesSyncedAt;
  }
  get referenceOk() {
    return this.sync.referenceOk;
  }
  get pricesOk() {
    return this.sync.pricesOk;
  }
  get priceSync() {
    return this.sync.priceSync;
  }
  get pricesRetryAt() {
    return this.sync.pricesRetryAt;
  }
  get referenceBusy() {
    return this.sync.referenceBusy;
  }
  get uexOk() {
    return this.sync.uexOk;
  }
  get activeRun() {
    return this.journal.activeRun;
  }
  get flash() {
    return this.notices.flash;
  }
  set flash(text: string | null) {
    this.notices.flash = text;
  }
  get flashKind(): NoticeKind {
    return this.notices.flashKind;
  }
  get confirm() {
    return this.notices.confirm;
  }
  get notice() {
    return this.notices.notice;
  }
  /** The current second; what reads it follows the clock while a running time shows. */
  get now(): number {
    return this.clock.now;
  }
  get rowsNow() {
    return this.clock.rowsNow;
  }
  get lookup() {
    return this.lookups.lookup;
  }
  get viewTerminalId() {
    return this.place.viewTerminalId;
  }
  set viewTerminalId(id: number | null) {
    this.place.viewTerminalId = id;
  }
  get terminalSide() {
    return this.place.terminalSide;
  }
  get terminalRows() {
    return this.place.terminalRows;
  }
  get rowRoi() {
    return this.place.rowRoi;
  }
  get askingWhere() {
    return this.place.askingWhere;
  }
  get strip() {
    return this.strips.strip;
  }
  get mode(): StoreMode {
    return this.overlay.mode;
  }
  get view() {
    return this.sections.view;
  }
  get scaleMonitor() {
    return this.fitting.scaleMonitor;
  }
  get uiScalePct() {
    return this.fitting.uiScalePct;
  }
  get layout() {
    return this.fitting.layout;
  }
  get windowLocked() {
    return this.fitting.windowLocked;
  }
  get keyboard() {
    return this.focus.keyboard;
  }
  get keyboardHeld() {
    return this.focus.keyboardHeld;
  }
  get keyboardGoneSign() {
    return this.focus.keyboardGoneSign;
  }
  get keysSignGoneAt() {
    return this.focus.keysSignGoneAt;
  }
  set keysSignGoneAt(ms: number) {
    this.focus.keysSignGoneAt = ms;
  }
  get triggerErrors() {
    return this.triggers.triggerErrors;
  }

  // Start and services.
  init(log: Logger): void {
    this.log = log;
    this.clock.start();
  }
  attach = (services: StoreServices): void => this.data.attach(services);
  setSettings(settings: Settings): void {
    this.prefs.replace(settings);
    this.place.showTerminal(settings.currentTerminalId);
  }
  serviceContext = () => this.data.serviceContext();
  tradeContext = () => this.data.tradeContext();
  withUex = <T>(job: () => Promise<T>): Promise<T> => this.data.serviceQueue(job);
  routeCtx = (freeScu?: number, now?: number) => this.data.routeCtx(freeScu, now);
  readCachedDataEarly = (db: DbHandle): void => this.data.readCachedDataEarly(db);
  loadFromDb = (): Promise<void> => this.data.loadFromDb();
  reloadMarket = (): Promise<void> => this.data.reloadMarket();
  recordPrice = (note: PriceNote): Promise<string | null> => this.data.recordPrice(note);

  // Synchronisation.
  syncReferenceNow = (): Promise<string | null> => this.sync.syncReferenceNow();
  syncPricesNow = (repeatReference = false): Promise<void> => this.sync.syncPricesNow(repeatReference);
  refreshPrices = (): Promise<void> => this.sync.refreshPrices();
  refreshReference = (): Promise<void> => this.sync.refreshReference();
  startBackgroundSync = (): Promise<void> => this.sync.startBackgroundSync();

  // Location, target and lookups.
  setTerminalSide = (side: Side): void => this.place.setTerminalSide(side);
  setCurrentTerminal = (id: number): Promise<void> => this.place.setCurrentTerminal(id);
  pickTerminal = (id: number, ctrl = false): Promise<void> => this.place.pickTerminal(id, ctrl);
  setTarget = (id: number | null): Promise<void> => this.place.setTarget(id);
  serverChanged = (): Promise<void> => this.place.serverChanged();
  runLookup = (request: LookupRequest, reason = 'player'): Promise<void> => this.lookups.runLookup(request, reason);
  rerunLookup = (): Promise<void> => this.lookups.rerunLookup();
  closeLookup = (): void => this.lookups.closeLookup();
  newRoute = (): Promise<void> => this.lookups.newRoute();

  // The journal.
  buy = (trade: TradeInput): Promise<string | null> => this.journal.buy(trade);
  sell = (trade: TradeInput, withoutPurchase = false): Promise<string | null> =>
    this.journal.sell(trade, withoutPurchase);
  mark = (type: MarkType): Promise<string | null> => this.journal.mark(type);
  loseCargo = (): Promise<string | null> => this.journal.loseCargo();
  askClearHistory = (scope: ClearScope): void => this.journal.askClearHistory(scope);

  // Notices and the question.
  notify = (text: string, kind: NoticeKind, ms?: number | null, action?: NoticeAction): void =>
    this.notices.notify(text, kind, ms, action);
  closeNotice = (): void => this.notices.closeNotice();
  dismissNotice = (): void => this.notices.dismissNotice();
  flashMessage(text: string, kind?: NoticeKind, times?: { flashMs: number; noticeMs: number }): void {
    this.notices.flashMessage(text, kind, times);
  }
  ask = (question: ConfirmQuestion, action: () => unknown): void => this.notices.ask(question, action);
  answer = (yes: boolean, why?: string): void => this.notices.answer(yes, why);

  // Settings, files and exit.
  updateSetting = <K extends SettingKey>(key: K, value: Settings[K]): Promise<string | null> =>
    this.prefs.updateSetting(key, value);
  openLogs = (): Promise<void> => this.files.openLogs();
  askQuit = (): void => this.files.askQuit();
  quit = (): Promise<void> => this.files.quit();

  // The window.
  ensureShown = (): Promise<void> => this.overlay.ensureShown();
  expand = (reason: string): Promise<void> => this.overlay.expand(reason);
  expandByHand = (reason: string): Promise<void> => this.overlay.expandByHand(reason);
  collapse = (reason: string): Promise<void> => this.overlay.collapse(reason);
  toggleMode = (): Promise<void> => this.overlay.toggleMode();
  pointer = (inside: boolean): void => this.overlay.pointer(inside);
  holdBusy = (reason: string): void => this.overlay.holdBusy(reason);
  releaseBusy = (reason: string): void => this.overlay.releaseBusy(reason);
  setRootMeasurer = (measure: (() => Size | null | undefined) | null): void => this.fitting.setRootMeasurer(measure);
  fit = (size: Size): Promise<void> => this.fitting.fit(size);
  knowMonitor = (size: ScaleMonitor): void => this.fitting.knowMonitor(size);
  setCorner = (corner: StripCorner): Promise<string | null> => this.fitting.setCorner(corner);
  toggleWindowLock = (): Promise<string | null> => this.fitting.toggleWindowLock();
  dragBegin = () => this.fitting.dragBegin();
  dragMove = (rect: Rect): Promise<void> => this.fitting.dragMove(rect);
  dragEnd = (rect: Rect | null): Promise<void> => this.fitting.dragEnd(rect);

  // Keyboard and focus.
  giveKeyboardBack = (): Promise<void> => this.focus.giveKeyboardBack();
  showKeyboardGone = (on: boolean): void => this.focus.showKeyboardGone(on);
  watchWindow = (): (() => Promise<void>) => this.focus.watchWindow();

  // Sections and the settings view.
  sectionOpen = (id: string): boolean => this.sections.sectionOpen(id);
  toggleSection = (id: string): Promise<void> => this.sections.toggleSection(id);
  openSection = (id: string): Promise<void> => this.sections.openSection(id);
  openSettings = (): void => this.sections.openSettings();
  closeSettings = (): void => this.sections.closeSettings();
  openKeysSettings = (): Promise<void> => this.sections.openKeysSettings();

  // Trigger keys.
  applyTriggers = (): Promise<void> => this.triggers.applyTriggers();
  suspendTriggers = (): Promise<void> => this.triggers.suspendTriggers();
  resumeTriggers = (): Promise<void> => this.triggers.resumeTriggers();
}

export const appStore = new AppStore();
/** The statistics beside the store, which the views read directly. */
export const statsStore = appStore.stats;
