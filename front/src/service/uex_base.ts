// Where the price service lives. The shell decides it once (its configuration,
// which also scopes the HTTP plugin to it) and hands the decided address to the
// page in a meta element of the page it serves; the page keeps no address of its own.
let cached: string | null = null;

export function uexBaseUrl(): string {
  if (cached !== null) return cached;
  const doc = (globalThis as { document?: Document }).document;
  const meta = doc?.querySelector<HTMLMetaElement>('meta[name="holvane-uex-base"]');
  const content = meta?.content?.trim();
  if (!content) throw new Error('the shell gave the page no price-service address');
  cached = content;
  return content;
}
