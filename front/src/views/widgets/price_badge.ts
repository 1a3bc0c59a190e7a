// The tooltip of a full price badge says where the price came from.
import type { PriceBadge } from '../../model';

export type BadgeKind = PriceBadge['kind'];

const BADGE_TITLES: Record<BadgeKind, string> = {
  hot: 'Моя цена, горячая',
  warm: 'Моя цена, тёплая',
  cooling: 'Моя цена, остывает',
  cold: 'Моя цена, холодная',
  uex: 'Данные UEX',
};

export function badgeTitle(kind: BadgeKind): string {
  return BADGE_TITLES[kind] ?? '';
}
