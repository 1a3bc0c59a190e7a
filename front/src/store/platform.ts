// What the store asks of the world outside the page: the shell's files and exit,
// the shell's log level. Gathered in one record so that tests hand in fakes and
// the page hands in the shell.
import { applyLogLevel } from '../log';
import type { Logger, LogLevel } from '../log/types';
import { appLogDir, joinPath, revealInFolder } from '../shell/app';
import { closeWindow } from '../shell/window';

export interface FilePlatform {
  /** Sets the page logger's level and the shell's. */
  applyLogLevel(log: Logger, level: LogLevel): Promise<void>;
  /** The full name of the shell's live log file. */
  logFile(): Promise<string>;
  revealInFolder(path: string): Promise<void>;
  /** Ends the program by closing its only window. */
  closeWindow(): Promise<void>;
}

export const LOG_FILE_NAME = 'holvane.log';

export function shellFiles(): FilePlatform {
  return {
    applyLogLevel: (log, level) => applyLogLevel(log, level),
    logFile: async () => joinPath([await appLogDir(), LOG_FILE_NAME]),
    revealInFolder: (path) => revealInFolder(path),
    closeWindow: () => closeWindow(),
  };
}
