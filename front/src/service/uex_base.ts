// Where the price service lives. The shell can point the page elsewhere (tests,
// mirrors) by putting a meta element into the page it serves.
const DEFAULT_UEX_BASE = 'https://api.uexcorp.space/2.0';

let cached: string | null = null;

export function uexBaseUrl(): string {
  if (cached !== null) return cached;
  let base = DEFAULT_UEX_BASE;
  const doc = (globalThis as { document?: Document }).document;
  const meta = doc?.querySelector<HTMLMetaElement>('meta[name="holvane-uex-base"]');
  const content = meta?.content?.trim();
  // The shell widens its HTTP scope only to an https address and keeps the
  // built-in one otherwise; the page follows the same rule, or every request
  // would go to an address the scope refuses.
  if (content && content.startsWith('https://')) base = content.replace(/\/+$/, '');
  cached = base;
  return base;
}
