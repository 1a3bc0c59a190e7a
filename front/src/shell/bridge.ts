// The page's only way to the shell: one script message handler with reply.
// A call answers {ok: value} or {err: text}; this module turns that into a
// resolved or rejected promise. Nothing of the shell is published globally.

type Reply = { ok?: unknown; err?: string };

/** A call into the shell: a command name and its arguments; replaceable in tests. */
export type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

interface HolvaneHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> } | string): Promise<Reply | string>;
}

// WebKit hands a message object to the shell value by value; for a call that
// carries thousands of values (a batch of SQL parameters) that costs several
// times the call itself, while its JSON text crosses as one string. Small calls
// stay objects, as they cost the same either way. The shell answers the same
// way: a large reply (the rows of a select) arrives as its JSON text.
export const TEXT_CALL_CHARS = 4096;

function handler(): HolvaneHandler | null {
  const w = globalThis as unknown as {
    webkit?: { messageHandlers?: { holvane?: HolvaneHandler } };
  };
  return w.webkit?.messageHandlers?.holvane ?? null;
}

/** Calls a shell command or a plugin command ("plugin:NAME|COMMAND"). Rejects with the shell's text. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const h = handler();
  if (!h) throw new Error(`shell unavailable: ${cmd}`);
  const message = { cmd, args };
  const text = JSON.stringify(message);
  const posted = await h.postMessage(text.length > TEXT_CALL_CHARS ? text : message);
  // A large reply comes the same way back: as its JSON text, parsed here once.
  const reply = (typeof posted === 'string' ? JSON.parse(posted) : posted) as Reply | null;
  if (reply && typeof reply === 'object' && 'err' in reply) {
    throw new Error(String(reply.err));
  }
  return (reply?.ok ?? null) as T;
}

export type EventHandler<T = unknown> = (event: { event: string; id: number; payload: T }) => void;

const listeners = new Map<number, { event: string; handler: EventHandler<any> }>();

// The shell delivers an event by calling this hook with the event name and the
// payload as JSON text; the hook sits under a registry symbol, not a plain name.
const HOOK = Symbol.for('holvane.event');
(globalThis as any)[HOOK] = (event: string, payloadJson: string, ids: number[]) => {
  let payload: unknown;
  try {
    payload = JSON.parse(payloadJson);
  } catch {
    payload = null;
  }
  for (const id of ids) {
    const l = listeners.get(id);
    if (l && l.event === event) l.handler({ event, id, payload });
  }
};

/** Listens to a shell event; resolves to a function that stops listening. */
export async function listen<T = unknown>(event: string, fn: EventHandler<T>): Promise<() => Promise<void>> {
  const id = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' } });
  listeners.set(id, { event, handler: fn });
  return async () => {
    listeners.delete(id);
    await invoke('plugin:event|unlisten', { event, eventId: id });
  };
}
