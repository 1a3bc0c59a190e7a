// One log line of the page: "[category] message", then the data as compact JSON.
import type { LogCategory } from './types';

const UNSERIALIZABLE = '"[unserializable]"';

// Errors keep nothing of themselves but what explains them; their own fields
// (often a cause chain or a response body) would flood the line.
function errorsAsRecords(_key: string, value: unknown): unknown {
  if (value instanceof Error) {
    return { name: value.name, message: value.message, stack: value.stack ?? null };
  }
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
