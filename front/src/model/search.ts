// The ranked search behind every search box: codes first, then word starts,
// then any substring; ties by the caller's preferred ids, then by name.
import type { Reference } from '../service';
import { placeLine, placeShort, systemName, terminalLongName, terminalShortName } from './names';

export const SEARCH_LIMIT = 8;

export interface SearchItem {
  id: number;
  code: string;
  name: string;
  aliases?: string[];
  system?: string;
  place?: string;
  title?: string;
}

export type MatchLevel = 0 | 1 | 2;

// One collator for every search: creating one per comparison is slow, and
// names must sort the same way in every box.
const collator = new Intl.Collator('en');

const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

function charBefore(text: string, index: number): string {
  const unit = text.charCodeAt(index - 1);
  // A letter outside the basic plane ends in a low surrogate; test the whole code point.
  if (unit >= 0xdc00 && unit <= 0xdfff && index >= 2) return text.slice(index - 2, index);
  return text[index - 1];
}

function startsWord(text: string, query: string): boolean {
  for (let at = text.indexOf(query); at !== -1; at = text.indexOf(query, at + 1)) {
    if (at === 0 || !LETTER_OR_DIGIT.test(charBefore(text, at))) return true;
  }
  return false;
}

interface Lowered {
  code: string;
  texts: string[];
}

// Items live as long as the reference they were built from; their lower-case
// forms are made once, not on every keystroke.
const lowered = new WeakMap<SearchItem, Lowered>();

function loweredOf(item: SearchItem): Lowered {
  let l = lowered.get(item);
  if (!l) {
    l = { code: item.code.toLowerCase(), texts: [item.name, ...(item.aliases ?? [])].map((t) => t.toLowerCase()) };
    lowered.set(item, l);
  }
  return l;
}

function levelOf(item: SearchItem, query: string, extraAlias: string | null): MatchLevel | null {
  const { code, texts } = loweredOf(item);
  if (code.startsWith(query)) return 0;
  const extra = extraAlias === null ? null : extraAlias.toLowerCase();
  if (texts.some((t) => startsWord(t, query)) || (extra !== null && startsWord(extra, query))) return 1;
  if (code.includes(query) || texts.some((t) => t.includes(query)) || (extra !== null && extra.includes(query)))
    return 2;
  return null;
}

/** How well an item matches a lower-case query; null when it does not. */
export function matchLevel(item: SearchItem, query: string): MatchLevel | null {
  return levelOf(item, query, null);
}

function rank<T extends SearchItem>(
  items: readonly T[],
  text: string,
  boost: ReadonlySet<number> | null | undefined,
  limit: number,
  extraAlias: (item: T) => string | null,
): T[] {
  const query = text.trim().toLowerCase();
  if (query === '') return [];
  const found: Array<{ item: T; level: MatchLevel; boosted: boolean }> = [];
  for (const item of items) {
    const level = levelOf(item, query, extraAlias(item));
    if (level !== null) found.push({ item, level, boosted: boost?.has(item.id) ?? false });
  }
  found.sort(
    (a, b) =>
      a.level - b.level ||
      Number(b.boosted) - Number(a.boosted) ||
      collator.compare(a.item.name, b.item.name) ||
      a.item.id - b.item.id,
  );
  return found.slice(0, Math.max(0, limit)).map((f) => f.item);
}

export function rankedSearch<T extends SearchItem>(
  items: readonly T[],
  text: string,
  boost?: ReadonlySet<number> | null,
  limit = SEARCH_LIMIT,
): T[] {
  return rank(items, text, boost, limit, () => null);
}

function distinctTexts(texts: Array<string | null>): string[] {
  const out: string[] = [];
  for (const t of texts) if (t !== null && t.trim() !== '' && !out.includes(t)) out.push(t);
  return out;
}

export function terminalSearchItems(r: Reference, systemId: number | null): SearchItem[] {
  const items: SearchItem[] = [];
  for (const t of r.terminals.values()) {
    if (systemId !== null && t.starSystemId !== systemId) continue;
    const item: SearchItem = {
      id: t.id,
      code: t.code,
      name: terminalShortName(t),
      aliases: distinctTexts([t.nickname, t.displayname, t.name, t.planetName]),
    };
    const system = systemName(t, r.starSystems);
    if (system !== '') item.system = system;
    const place = placeShort(t, r.starSystems);
    if (place !== '') item.place = place;
    const line = placeLine(t, r.starSystems);
    item.title = line === '' ? terminalLongName(t) : `${terminalLongName(t)}\n${line}`;
    items.push(item);
  }
  return items;
}

/**
 * The ranked search, topped up with terminals whose star system matches, so that
 * typing a system's name lists its terminals after the direct hits.
 */
export function searchWithSystemFallback<T extends SearchItem>(
  items: readonly T[],
  text: string,
  boost?: ReadonlySet<number> | null,
  limit = SEARCH_LIMIT,
): T[] {
  const direct = rankedSearch(items, text, boost, limit);
  if (direct.length >= limit) return direct;
  const withSystem = items.filter((i) => i.system !== undefined && i.system !== '');
  const seen = new Set(direct.map((i) => i.id));
  const extra = rank(withSystem, text, boost, withSystem.length, (i) => i.system ?? null).filter(
    (i) => !seen.has(i.id),
  );
  return [...direct, ...extra].slice(0, limit);
}

export function commoditySearchItems(r: Reference): SearchItem[] {
  return [...r.commodities.values()].map((c) => ({ id: c.id, code: c.code, name: c.name }));
}
