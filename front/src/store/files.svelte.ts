// The shell's files and the end of the program: the log level the settings set,
// the log folder shown on request, and quitting (asked first while a run goes).
import type { LogLevel } from '../log';
import { quitQuestion } from '../model';
import type { AppStore } from './app_store.svelte';
import type { FilePlatform } from './platform';

const LOGS_FAILED = 'Не удалось открыть папку логов.';
const QUIT_FAILED = 'Не удалось выйти. Закрой приложение через значок в трее.';

type FilesStore = Pick<AppStore, 'log' | 'activeRun' | 'prefs' | 'notify' | 'ask' | 'quit'>;

export class ShellFiles {
  constructor(
    private readonly store: FilesStore,
    private readonly files: FilePlatform,
  ) {
    store.prefs.react(['logLevel'], (changed) => files.applyLogLevel(this.store.log, changed.logLevel as LogLevel));
  }

  async openLogs(): Promise<void> {
    const store = this.store;
    store.log.info('ui', 'open logs folder');
    try {
      await this.files.revealInFolder(await this.files.logFile());
    } catch (err) {
      store.log.error('ui', 'cannot open the logs folder', { err });
      store.notify(LOGS_FAILED, 'error');
    }
  }

  askQuit(): void {
    const store = this.store;
    const question = quitQuestion(store.activeRun !== null);
    store.log.info('ui', 'quit asked', { runGoing: question !== null });
    if (!question) void store.quit();
    else store.ask(question, () => store.quit());
  }

  async quit(): Promise<void> {
    this.store.log.info('ui', 'quit');
    try {
      await this.files.closeWindow();
    } catch (err) {
      this.store.log.error('ui', 'cannot quit', { err });
      this.store.notify(QUIT_FAILED, 'error');
    }
  }
}
