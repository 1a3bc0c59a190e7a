// When a pass should stop asking: the service limited us, the network keeps
// failing, or unit after unit brings nothing.
import { isRateLimited, isTransient } from './uex_error';

export const GIVE_UP_AFTER = 3;

export type GiveUpReason = 'limit' | 'network' | 'nothing';

export class GiveUpTracker {
  /** Transient failures in a row. */
  streak = 0;
  /** The service answered 429 at least once. */
  limited = false;
  private emptyUnits = 0;

  get reason(): GiveUpReason | null {
    if (this.limited) return 'limit';
    if (this.streak >= GIVE_UP_AFTER) return 'network';
    if (this.emptyUnits >= GIVE_UP_AFTER) return 'nothing';
    return null;
  }

  get over(): boolean {
    return this.reason !== null;
  }

  reached(): void {
    this.streak = 0;
  }

  failed(error: unknown): void {
    this.streak = isTransient(error) ? this.streak + 1 : 0;
    if (isRateLimited(error)) this.limited = true;
  }

  unit(ok: boolean): void {
    this.emptyUnits = ok ? 0 : this.emptyUnits + 1;
  }
}

export const LIMIT_TEXT = 'UEX request limit reached (HTTP 429), asking again later';

export function giveUpText(reason: GiveUpReason, unitWord: string): string {
  switch (reason) {
    case 'limit':
      return LIMIT_TEXT;
    case 'network':
      return `the network failed ${GIVE_UP_AFTER} times in a row`;
    case 'nothing':
      return `${GIVE_UP_AFTER} ${unitWord} in a row yielded nothing`;
  }
}
