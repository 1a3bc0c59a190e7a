// The player's own price notes written the way the program writes them, for
// tests of the reads over table `observation`.
import { insertObservation, type DbHandle, type Side } from '..';
import { recordingLogger, type RecordingLogger } from '../../log/testing/recording_logger';

export type Note = [ts: number, terminalId: number, commodityId: number, side: Side, price: number, scu: number | null];

/** Writes the notes in order; answers their ids and the logger that saw the writes. */
export async function writeNotes(db: DbHandle, list: Note[]): Promise<{ ids: number[]; log: RecordingLogger }> {
  const log = recordingLogger();
  const ids: number[] = [];
  for (const [ts, terminalId, commodityId, side, price, scu] of list) {
    ids.push(await insertObservation(db, log, { ts, terminalId, commodityId, side, price, scu }));
  }
  return { ids, log };
}
