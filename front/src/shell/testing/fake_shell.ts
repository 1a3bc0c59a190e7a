// The shell's message handler replaced by a scripted one, for the tests of the
// page's side of the bridge and of what is built on it.

/** A call as the page makes it. */
export type ShellCall = { cmd: string; args: Record<string, any> };

/**
 * Puts a scripted handler where the shell's would be. Every message is kept as
 * it was posted (the call, or its JSON text for a large one); `answer` gets
 * the call and returns the shell's answer (`{ ok }` or `{ err }`).
 */
export function installShell<Posted = ShellCall>(answer: (call: ShellCall) => unknown): Posted[] {
  const posted: Posted[] = [];
  (globalThis as any).webkit = {
    messageHandlers: {
      holvane: {
        async postMessage(message: Posted) {
          posted.push(message);
          return answer(typeof message === 'string' ? JSON.parse(message) : (message as ShellCall));
        },
      },
    },
  };
  return posted;
}

/** Takes the scripted handler away again. */
export function removeShell(): void {
  delete (globalThis as any).webkit;
}
