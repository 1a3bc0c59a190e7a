// The text of a failure for a log line or a message.

/** An Error's message; anything else thrown, as text. */
export function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}
