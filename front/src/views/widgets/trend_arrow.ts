// What a trend arrow says and how it points.
import type { Trend } from '../../model';

export function trendLabel(dir: Trend['dir']): string {
  return dir === 'up' ? 'цена выросла' : 'цена упала';
}

/** The triangle's corners in a box of width w and height h: apex up for a rise, down for a fall. */
export function trendPoints(dir: Trend['dir'], w: number, h: number): string {
  return dir === 'up' ? `${w / 2},0 ${w},${h} 0,${h}` : `0,0 ${w},0 ${w / 2},${h}`;
}
