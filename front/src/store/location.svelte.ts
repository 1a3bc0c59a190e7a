// Where the player is and what the panel shows: the terminal in view and its
// side, its rows and their best routes, the player's location and target, and
// the question "where did I land" after an arrival without a target.
import {
  arrivalJump,
  bestOptionPerCommodity,
  buildTerminalRows,
  cargoOf,
  chooseSide,
  isAskingWhere,
  pickMeaning,
  sideCounts,
  type BestOption,
  type Side,
  type TerminalRow,
  type ViewJump,
} from '../model';
import type { AppStore } from './app_store.svelte';
import { emptyMap } from './empty';

const SERVER_CHANGED = 'Отмечено: сервер сменился, свои цены до этого момента считаются холодными.';

type PlaceStore = Pick<
  AppStore,
  | 'log'
  | 'settings'
  | 'market'
  | 'reference'
  | 'activeRun'
  | 'rowsNow'
  | 'data'
  | 'routeCtx'
  | 'notify'
  | 'updateSetting'
  | 'openSection'
>;

export class Place {
  viewTerminalId = $state<number | null>(null);
  terminalSide = $state<Side>('buy');
  private askingWhereRunId = $state<number | null>(null);

  constructor(private readonly store: PlaceStore) {}

  readonly terminalRows: TerminalRow[] = $derived.by(() => {
    const terminalId = this.viewTerminalId;
    if (terminalId === null) return [];
    const store = this.store;
    try {
      const s = store.settings;
      return buildTerminalRows(store.market, store.reference, terminalId, {
        now: store.rowsNow,
        thresholds: { hotMin: s.hotMin, warmMin: s.warmMin, coolingMin: s.coolingMin },
        serverChangedAt: s.serverChangedAt,
        refillFullMin: s.refillFullMin,
      });
    } catch (err) {
      store.log.error('ui', 'cannot build the terminal rows', { terminalId, err });
      return [];
    }
  });

  readonly rowRoi: Map<number, BestOption> = $derived.by(() => {
    const terminalId = this.viewTerminalId;
    if (terminalId === null) return emptyMap();
    const store = this.store;
    try {
      const ctx = store.routeCtx(store.settings.scuCapacity, store.rowsNow);
      return bestOptionPerCommodity(store.market, terminalId, this.terminalSide, ctx);
    } catch (err) {
      store.log.error('ui', 'cannot count the ROI of the rows', { terminalId, err });
      return emptyMap();
    }
  });

  readonly askingWhere: boolean = $derived.by(() =>
    isAskingWhere(this.askingWhereRunId, this.store.activeRun?.run.id ?? null),
  );

  /** Asks "where did I land" for the run `runId`, or stops asking (null). */
  askWhere(runId: number | null): void {
    this.askingWhereRunId = runId;
  }

  showTerminal(id: number | null): void {
    this.viewTerminalId = id;
    this.rechooseSide();
  }

  rechooseSide(): void {
    this.terminalSide = chooseSide(this.terminalSide, sideCounts(this.terminalRows));
  }

  setTerminalSide(side: Side): void {
    if (side === this.terminalSide) return;
    this.store.log.info('ui', 'terminal side', { from: this.terminalSide, to: side });
    this.terminalSide = side;
  }

  private saveCurrentTerminal(id: number): Promise<string | null> {
    this.store.log.info('ui', 'set current terminal', { terminalId: id });
    return this.store.updateSetting('currentTerminalId', id);
  }

  async locateHere(id: number): Promise<void> {
    if (this.store.settings.currentTerminalId !== id) await this.saveCurrentTerminal(id);
  }

  async setCurrentTerminal(id: number): Promise<void> {
    if ((await this.saveCurrentTerminal(id)) === null) {
      this.askingWhereRunId = null;
      this.showTerminal(id);
    }
  }

  async pickTerminal(id: number, ctrl = false): Promise<void> {
    const store = this.store;
    const askingWhere = this.askingWhere;
    const effect = pickMeaning({ runGoing: store.activeRun !== null, ctrl, askingWhere });
    store.log.info('ui', 'pick terminal', { terminalId: id, effect, ctrl, askingWhere });
    this.askingWhereRunId = null;
    if (askingWhere) {
      const loaded = cargoOf(store.activeRun?.events ?? []).length > 0;
      await this.followJump(
        arrivalJump(id, loaded, store.settings.currentTerminalId),
        'pick after "where did I land": the view follows the choice',
      );
      return;
    }
    this.showTerminal(id);
    if (effect === 'here') await this.locateHere(id);
  }

  async followJump(jump: ViewJump, message = 'arrival: the view follows the target'): Promise<void> {
    if (jump.show === null) return;
    if (jump.preferSide !== null) this.terminalSide = jump.preferSide;
    this.showTerminal(jump.show);
    this.store.log.info('ui', message, { terminalId: jump.show, side: this.terminalSide });
    if (jump.locateAt !== null) await this.saveCurrentTerminal(jump.locateAt);
  }

  async setTarget(id: number | null): Promise<void> {
    const store = this.store;
    if (id === null) {
      store.log.info('ui', 'clear target');
      await store.updateSetting('targetTerminalId', null);
      return;
    }
    store.log.info('ui', 'set target', { terminalId: id });
    if ((await store.updateSetting('targetTerminalId', id)) === null) await store.openSection('run');
  }

  async serverChanged(): Promise<void> {
    const store = this.store;
    // Before the services are attached the save below fails and says so.
    const ts = store.data.servicesNow();
    store.log.info('ui', 'server changed', { ts });
    if ((await store.updateSetting('serverChangedAt', ts)) === null) store.notify(SERVER_CHANGED, 'info');
  }
}
