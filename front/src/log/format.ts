// One log line of the page: "[category] message", then the data as compact JSON.
import type { LogCategory } from './types';

const UNSERIALIZABLE = '"[unserializable]"';

// Errors keep nothing of themselves but what explains them; their own fields
// (often a cause chain or a response body) would flood the line.
// The holder's own member is checked, not the value handed in, so an error
// with a toJSON of its own is written the same way.
function errorsAsRecords(this: unknown, key: string, value: unknown): unknown {
  const own = (this as Record<string, unknown>)[key];
  const err = own instanceof Error ? own : value instanceof Error ? value : null;
  if (err) return { name: err.name, message: err.message, stack: err.stack ?? null };
  return value;
}

/** The data part of a line; never throws. */
export function dataJson(data: unknown): string {
  try {
    const text = JSON.stringify(data, errorsAsRecords);
    return typeof text === 'string' ? text : UNSERIALIZABLE;
  } catch {
    return UNSERIALIZABLE;
  }
}

export function formatLogLine(category: LogCategory | string, message: string, data?: unknown): string {
  const head = `[${category}] ${message}`;
  return data === undefined ? head : `${head} ${dataJson(data)}`;
}
