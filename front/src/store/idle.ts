// When the expanded panel folds back into the mini bar by itself.

export interface IdleFacts {
  mode: 'mini' | 'expanded';
  /** The setting; 0 or less never collapses. */
  idleSec: number;
  /** Unix seconds. */
  now: number;
  lastActivityAt: number;
  pointerInside: boolean;
  keyboardHeld: boolean;
  /** A question is open, a form holds the panel, or the settings view shows. */
  busy: boolean;
  startFailed: boolean;
}

export function shouldIdleCollapse(facts: IdleFacts): boolean {
  if (facts.mode !== 'expanded' || facts.idleSec <= 0) return false;
  if (facts.pointerInside || facts.keyboardHeld || facts.busy || facts.startFailed) return false;
  return facts.now - facts.lastActivityAt >= facts.idleSec;
}
