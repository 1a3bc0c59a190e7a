// The one error type of the price-service client; callers decide from `kind`
// and `httpStatus` whether to retry, give up or tell the player.

export type UexErrorKind = 'network' | 'http' | 'shape' | 'status';

export class UexError extends Error {
  readonly kind: UexErrorKind;
  readonly httpStatus: number | null;

  constructor(kind: UexErrorKind, message: string, httpStatus: number | null = null, cause?: unknown) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = 'UexError';
    this.kind = kind;
    this.httpStatus = kind === 'http' ? httpStatus : null;
  }
}

export function isRateLimited(error: unknown): boolean {
  return error instanceof UexError && error.httpStatus === 429;
}

export function isTransient(error: unknown): boolean {
  return error instanceof UexError && (error.kind === 'network' || isRateLimited(error));
}
