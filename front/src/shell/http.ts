// A fetch-like call over the shell's HTTP plugin. The shell checks the URL
// scope and every redirect hop; this wrapper only drives the plugin's
// request/body handles and frees them on every path.
import { invoke } from './bridge';

export interface HttpRequestInit {
  method?: string;
  headers?: Array<[string, string]>;
  /** Passed to the shell, which bounds the transfer on its side as well. */
  timeoutMs?: number;
  /** Aborting cancels the request in the shell and rejects with the signal's reason. */
  signal?: AbortSignal;
}

export interface HttpResponse {
  status: number;
  statusText: string;
  /** The final address, after redirects. */
  url: string;
  headers: Array<[string, string]>;
  /** The whole body as UTF-8 text; can be read once. */
  text(): Promise<string>;
  /** Frees an unread body. */
  discard(): Promise<void>;
}

interface SendReply {
  status: number;
  statusText: string;
  url: string;
  headers: Array<[string, string]>;
  rid: number;
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new Error('request aborted');
}

// Settles with the first of the operation and the signal's abort; the abort
// side also runs `onAbort` so the shell can drop the transfer.
function raceAbort<T>(op: Promise<T>, signal: AbortSignal | undefined, onAbort: () => void): Promise<T> {
  if (!signal) return op;
  return new Promise<T>((resolve, reject) => {
    const abort = () => {
      onAbort();
      reject(abortReason(signal));
    };
    if (signal.aborted) {
      abort();
      return;
    }
    signal.addEventListener('abort', abort, { once: true });
    op.then(
      (v) => {
        signal.removeEventListener('abort', abort);
        resolve(v);
      },
      (e) => {
        signal.removeEventListener('abort', abort);
        reject(signal.aborted ? abortReason(signal) : e);
      },
    );
  });
}

function ignore(p: Promise<unknown>): void {
  p.catch(() => undefined);
}

export async function httpFetch(url: string, init: HttpRequestInit = {}): Promise<HttpResponse> {
  const { signal } = init;
  if (signal?.aborted) throw abortReason(signal);
  const clientConfig: Record<string, unknown> = {
    method: init.method ?? 'GET',
    url,
    headers: init.headers ?? [],
  };
  if (init.timeoutMs !== undefined) clientConfig.timeoutMs = init.timeoutMs;

  const opened = invoke<number>('plugin:http|fetch', { clientConfig });
  // A handle that arrives after an abort is cancelled as soon as it exists.
  const rid = await raceAbort(opened, signal, () =>
    opened.then(
      (late) => ignore(invoke('plugin:http|fetch_cancel', { rid: late })),
      () => undefined,
    ),
  );
  const reply = await raceAbort(invoke<SendReply>('plugin:http|fetch_send', { rid }), signal, () =>
    ignore(invoke('plugin:http|fetch_cancel', { rid })),
  );
  const bodyRid = reply.rid;
  let consumed = false;
  const cancelBody = () => invoke('plugin:http|fetch_cancel_body', { rid: bodyRid }).then(() => undefined);
  const drop = () => {
    if (consumed) return Promise.resolve();
    consumed = true;
    return cancelBody();
  };
  return {
    status: reply.status,
    statusText: reply.statusText ?? '',
    url: reply.url ?? url,
    headers: reply.headers ?? [],
    async text() {
      if (consumed) throw new Error('response body already read');
      // Reading frees the body in the shell, so it counts as consumed from here on.
      consumed = true;
      if (signal?.aborted) {
        ignore(cancelBody());
        throw abortReason(signal);
      }
      const read = invoke<{ text: string }>('plugin:http|fetch_read_body', { rid: bodyRid });
      const body = await raceAbort(read, signal, () => ignore(cancelBody()));
      return typeof body?.text === 'string' ? body.text : '';
    },
    discard: drop,
  };
}
