// The one error type of the price-service client; callers decide from `kind`
// and `httpStatus` whether to retry, give up or tell the player.

export type UexErrorKind = 'network' | 'http' | 'shape' | 'status';

export class UexError extends Error {
  readonly kind: UexErrorKind;
  readonly httpStatus: number | null;
  /** How long the service asked to be left alone after a 429, in seconds, when it said. */
  readonly retryAfterSec: number | null;

  constructor(
    kind: UexErrorKind,
    message: string,
    httpStatus: number | null = null,
    cause?: unknown,
    retryAfterSec: number | null = null,
  ) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = 'UexError';
    this.kind = kind;
    this.httpStatus = kind === 'http' ? httpStatus : null;
    this.retryAfterSec = this.httpStatus === 429 ? retryAfterSec : null;
  }
}

export function isRateLimited(error: unknown): boolean {
  return error instanceof UexError && error.httpStatus === 429;
}

/** The wait in seconds a 429 answer asked for; null when it asked none. */
export function retryAfterOf(error: unknown): number | null {
  return error instanceof UexError ? error.retryAfterSec : null;
}

export function isTransient(error: unknown): boolean {
  return error instanceof UexError && (error.kind === 'network' || isRateLimited(error));
}
