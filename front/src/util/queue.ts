// Small concurrency helpers for work on the page's single event loop.

export interface SerialQueue {
  /** Runs the job after every job handed in before it has settled; answers the job's own outcome. */
  <T>(job: () => Promise<T> | T): Promise<T>;
  /** Jobs queued or running. */
  pending(): number;
}

/**
 * One job at a time, in the order handed in. A failed job never blocks the
 * ones behind it: the chain only waits for it to settle.
 */
export function serialQueue(): SerialQueue {
  let tail: Promise<void> = Promise.resolve();
  let count = 0;
  const run = <T>(job: () => Promise<T> | T): Promise<T> => {
    count += 1;
    // The count drops before the caller sees the outcome, so pending() is
    // already right in the caller's continuation.
    const result = tail.then(async () => {
      try {
        return await job();
      } finally {
        count -= 1;
      }
    });
    tail = result.then(
      () => undefined,
      () => undefined,
    );
    return result;
  };
  return Object.assign(run, { pending: () => count }) as SerialQueue;
}

export interface NewestGuard {
  /** Starts a new request; the check stays true until the next begin(). */
  begin(): () => boolean;
}

/** Lets an asynchronous answer find out whether a newer request has overtaken it. */
export function newestGuard(): NewestGuard {
  let generation = 0;
  return {
    begin() {
      generation += 1;
      const mine = generation;
      return () => mine === generation;
    },
  };
}
