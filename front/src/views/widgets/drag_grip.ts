// The grip tells whether the window can be dragged.
export function gripTexts(locked: boolean): { label: string; title: string } {
  return locked
    ? { label: 'Окно закреплено', title: 'Окно закреплено: открой замок, чтобы переместить' }
    : { label: 'Перетащить окно', title: 'Перетащить окно' };
}
