// A title cut into pieces: fixed pieces stay whole, the others give up room first.
export interface TitlePiece {
  text: string;
  fixed: boolean;
}

/** The grid columns of a line of pieces. */
export function titleColumns(pieces: readonly TitlePiece[]): string {
  return pieces.map((p) => (p.fixed ? 'max-content' : 'minmax(0, max-content)')).join(' ');
}

/**
 * The parts a wrapping title may go on separate lines by: a new part begins
 * at each fixed piece that follows a shrinking one, so "CODE: A" and "→ B"
 * stay together each.
 */
export function titleLines(pieces: readonly TitlePiece[]): TitlePiece[][] {
  const lines: TitlePiece[][] = [];
  let line: TitlePiece[] = [];
  for (const piece of pieces) {
    if (piece.fixed && line.length > 0 && !line[line.length - 1].fixed) {
      lines.push(line);
      line = [];
    }
    line.push(piece);
  }
  if (line.length > 0) lines.push(line);
  return lines;
}
