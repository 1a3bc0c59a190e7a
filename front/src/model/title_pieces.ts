// A title cut into pieces: fixed pieces stay whole, the others give up room first.
export interface TitlePiece {
  text: string;
  fixed: boolean;
}

/** The grid columns of a line of pieces. */
export function titleColumns(pieces: readonly TitlePiece[]): string {
  return pieces.map((p) => (p.fixed ? 'max-content' : 'minmax(0, max-content)')).join(' ');
}
