// WebDriver's codes of the keys that are not characters, under the names of
// its key table, for the key actions of the tests.
export const KEY = Object.freeze({
  Backspace: '\uE003',
  Tab: '\uE004',
  Enter: '\uE007',
  Control: '\uE009',
  Alt: '\uE00A',
  Escape: '\uE00C',
  End: '\uE010',
  ArrowLeft: '\uE012',
  ArrowUp: '\uE013',
  ArrowDown: '\uE015',
  F8: '\uE038',
  F9: '\uE039',
  F10: '\uE03A',
});
