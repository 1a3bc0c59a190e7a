// Spacing of request starts: the service limits how often a client may ask.

export interface PacingOptions {
  sleep: (ms: number) => Promise<void>;
  /** Least time between two starts; 0 or less starts at once. */
  minGapMs?: number;
}

export const DEFAULT_MIN_GAP_MS = 500;

export function defaultPacing(): PacingOptions {
  return {
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    minGapMs: DEFAULT_MIN_GAP_MS,
  };
}

/** Hands out start slots one at a time in call order; resolves to the slot's clock time. */
export function createPacer(clock: () => number, pacing?: PacingOptions): () => Promise<number> {
  const gap = pacing?.minGapMs ?? DEFAULT_MIN_GAP_MS;
  if (!pacing || gap <= 0) return async () => clock();
  const sleep = pacing.sleep;
  let last: number | null = null;
  let chain: Promise<unknown> = Promise.resolve();
  return () => {
    const slot = chain.then(async () => {
      if (last !== null) {
        // Capped by the gap so a clock that jumped backwards never stalls the queue.
        const wait = Math.min(gap, last + gap - clock());
        if (wait > 0) await sleep(wait);
      }
      const t = clock();
      last = t;
      return t;
    });
    chain = slot.catch(() => undefined);
    return slot;
  };
}
