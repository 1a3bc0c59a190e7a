// The ids of the open collapsible sections, kept as one sorted text.

function validId(id: unknown): id is string {
  if (typeof id !== 'string') return false;
  const t = id.trim();
  return t !== '' && !t.includes(',');
}

export function parseOpenSections(text: unknown): Set<string> {
  if (typeof text !== 'string') return new Set();
  return new Set(
    text
      .split(',')
      .map((p) => p.trim())
      .filter((p) => p !== ''),
  );
}

export function formatOpenSections(ids: Iterable<string>): string {
  const valid = new Set<string>();
  for (const id of ids) if (validId(id)) valid.add(id.trim());
  return [...valid].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)).join(',');
}

export function toggleOpenSection(ids: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(ids);
  if (!validId(id)) return next;
  const t = id.trim();
  if (next.has(t)) next.delete(t);
  else next.add(t);
  return next;
}
