// Names of terminals and commodities, and the place a terminal lies in,
// written the way every view shows them.
import type { Reference, StarSystem, Terminal } from '../service';

export const PLACE_SEPARATOR = ' · ';

function firstNonEmpty(...texts: string[]): string {
  for (const t of texts) if (t !== '') return t;
  return '';
}

export function terminalShortName(terminal: Terminal): string {
  return firstNonEmpty(terminal.nickname, terminal.displayname, terminal.name);
}

export function terminalLongName(terminal: Terminal): string {
  return firstNonEmpty(terminal.displayname, terminal.nickname, terminal.name);
}

export function terminalLabel(r: Reference, id: number): string {
  const terminal = r.terminals.get(id);
  const name = terminal ? terminalShortName(terminal) : '';
  return name !== '' ? name : `#${id}`;
}

export function commodityName(r: Reference, id: number): string {
  const name = r.commodities.get(id)?.name ?? '';
  return name !== '' ? name : `#${id}`;
}

export function commodityCode(r: Reference, id: number): string {
  const code = r.commodities.get(id)?.code ?? '';
  return code !== '' ? code : `#${id}`;
}

export function systemName(terminal: Terminal, systems: readonly StarSystem[]): string {
  const own = (terminal.starSystemName ?? '').trim();
  if (own !== '') return own;
  const system = systems.find((s) => s.id === terminal.starSystemId);
  return system ? system.name.trim() : '';
}

/**
 * The names of a place that add something: a planet named like the system or
 * like the terminal itself ("Lorville" at "Lorville") would only repeat it.
 */
function placeCandidates(terminal: Terminal, system: string, names: Array<string | null>): string[] {
  const systemLower = system.toLowerCase();
  const own = [terminal.displayname, terminal.nickname, terminal.name].map((n) => n.toLowerCase());
  const out: string[] = [];
  for (const raw of names) {
    const name = (raw ?? '').trim();
    if (name === '') continue;
    const lower = name.toLowerCase();
    if (lower === systemLower) continue;
    if (own.some((o) => o.includes(lower))) continue;
    out.push(name);
  }
  return out;
}

export function placeShort(terminal: Terminal, systems: readonly StarSystem[]): string {
  const system = systemName(terminal, systems);
  const body =
    placeCandidates(terminal, system, [terminal.moonName, terminal.planetName])[0] ??
    placeCandidates(terminal, system, [terminal.cityName, terminal.spaceStationName, terminal.outpostName])[0] ??
    '';
  return [system, body].filter((p) => p !== '').join(PLACE_SEPARATOR);
}

export function placeLine(terminal: Terminal, systems: readonly StarSystem[]): string {
  const system = systemName(terminal, systems);
  const parts = system !== '' ? [system] : [];
  const seen = new Set(parts.map((p) => p.toLowerCase()));
  const candidates = placeCandidates(terminal, system, [
    terminal.planetName,
    terminal.moonName,
    terminal.cityName,
    terminal.spaceStationName,
    terminal.outpostName,
  ]);
  for (const c of candidates) {
    const lower = c.toLowerCase();
    if (seen.has(lower)) continue;
    seen.add(lower);
    parts.push(c);
  }
  return parts.join(PLACE_SEPARATOR);
}

export function terminalPlaceLine(r: Reference, id: number): string {
  const terminal = r.terminals.get(id);
  return terminal ? placeLine(terminal, r.starSystems) : '';
}

/** The tooltip naming the ends of an option, or the one terminal when only it is shown. */
export function whereTitle(
  r: Reference,
  bothEnds: boolean,
  terminalId: number,
  originId: number,
  destId: number,
): string {
  const lines: string[] = [];
  const labelled = (id: number): string => {
    const place = terminalPlaceLine(r, id);
    return place === '' ? '' : `${terminalLabel(r, id)}: ${place}`;
  };
  if (bothEnds) {
    lines.push(`${terminalLabel(r, originId)} → ${terminalLabel(r, destId)}`);
    lines.push(labelled(originId), labelled(destId));
  } else {
    lines.push(terminalLabel(r, terminalId), terminalPlaceLine(r, terminalId));
  }
  return lines.filter((l) => l !== '').join('\n');
}
