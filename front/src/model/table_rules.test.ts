import { describe, expect, test } from 'vitest';
import {
  afterFreshRows,
  applyFrozen,
  cellBase,
  commitCell,
  DEFAULT_SORT,
  fieldValue,
  newEntry,
  nextFrozen,
  nextTableSort,
  orderRows,
  priceIsForeign,
  refusedFields,
  typeInto,
  type CellBase,
  type EditEntry,
  type SortState,
} from './table_rules';
import { both, held, model, row } from './testing/terminal_rows';

// Input order is name order: A, B, C, D, E.
const ROWS = ['A', 'B', 'C', 'D', 'E'].map((code, i) => both(i + 1, code));
const ids = (rows: { commodityId: number }[]) => rows.map((r) => r.commodityId);
const roi = (entries: Array<[number, number | null]>) => new Map(entries.map(([id, percent]) => [id, { percent }]));
const NAME: SortState = DEFAULT_SORT;
const DESC: SortState = { key: 'roi', dir: 'desc' };
const ASC: SortState = { key: 'roi', dir: 'asc' };

describe('row order', () => {
  // B=2 and A=1 in the hold, in that order of first purchase.
  const hold = [held(2, 10), held(1, 5)];
  const percents = roi([
    [1, 20],
    [2, 20],
    [3, 50],
    [4, null],
    [5, 10],
  ]);
  test.each([
    ['sell, name: held goods first in hold order', 'sell', NAME, [2, 1, 3, 4, 5]],
    ['buy, name: nothing counts as held', 'buy', NAME, [1, 2, 3, 4, 5]],
    ['sell, ROI desc: held group by percent, equal percents keep B before A', 'sell', DESC, [2, 1, 3, 5, 4]],
    ['sell, ROI asc: unknown percent still last', 'sell', ASC, [2, 1, 5, 3, 4]],
    ['buy, ROI desc', 'buy', DESC, [3, 1, 2, 5, 4]],
    ['buy, ROI asc: unknown last, ties in input order', 'buy', ASC, [5, 1, 2, 3, 4]],
  ] as const)('%s', (_, side, sort, want) => {
    expect(ids(orderRows(ROWS, side, hold, sort, percents))).toEqual(want);
  });

  test('a row without a badge sorts like an unknown percent, in both directions', () => {
    const partial = roi([[2, 5]]);
    expect(ids(orderRows(ROWS, 'buy', [], DESC, partial))).toEqual([2, 1, 3, 4, 5]);
    expect(ids(orderRows(ROWS, 'buy', [], ASC, partial))).toEqual([2, 1, 3, 4, 5]);
  });

  test('only rows with a model on the shown side; a held commodity the terminal does not buy is absent', () => {
    const rows = [row(1, 'A', { buy: model() }), row(2, 'B', { sell: model() }), both(3, 'C')];
    expect(ids(orderRows(rows, 'sell', [held(1, 4)], NAME, new Map()))).toEqual([2, 3]);
    expect(ids(orderRows(rows, 'buy', [], NAME, new Map()))).toEqual([1, 3]);
  });

  test('the sort toggle: ROI first descending, then ascending, then back; the name is always ascending', () => {
    const steps: Array<['name' | 'roi', SortState]> = [
      ['roi', DESC],
      ['roi', ASC],
      ['roi', DESC],
      ['name', NAME],
      ['roi', DESC],
    ];
    let sort: SortState = NAME;
    for (const [key, want] of steps) {
      sort = nextTableSort(sort, key);
      expect(sort).toEqual(want);
    }
  });
});

describe('frozen order', () => {
  test.each([
    ['no field, no open row: the freeze ends', null, false, false, null],
    ['a field focused: the shown order freezes', null, true, false, [3, 1, 2]],
    ['an open row alone freezes too', null, false, true, [3, 1, 2]],
    ['an existing freeze stays', [2, 3, 1], true, true, [2, 3, 1]],
    ['the field left, the row closed: it ends', [2, 3, 1], false, false, null],
  ] as const)('%s', (_, frozen, fieldFocused, rowOpen, want) => {
    expect(nextFrozen(frozen, { fieldFocused, rowOpen }, [3, 1, 2])).toEqual(want);
  });

  test('a save that changes the badges moves nothing while a field is focused; a new row is appended; blur sorts', () => {
    const before = orderRows(
      ROWS.slice(0, 4),
      'buy',
      [],
      DESC,
      roi([
        [1, 10],
        [2, 20],
        [3, 30],
        [4, 40],
      ]),
    );
    let frozen = nextFrozen(null, { fieldFocused: true, rowOpen: false }, ids(before));
    expect(frozen).toEqual([4, 3, 2, 1]);
    // The save makes A the best and brings row E along.
    const after = orderRows(
      ROWS,
      'buy',
      [],
      DESC,
      roi([
        [1, 90],
        [2, 20],
        [3, 30],
        [4, 40],
        [5, 95],
      ]),
    );
    expect(ids(after)).toEqual([5, 1, 4, 3, 2]);
    expect(ids(applyFrozen(after, frozen))).toEqual([4, 3, 2, 1, 5]);
    // A row that disappeared is simply absent.
    expect(
      ids(
        applyFrozen(
          after.filter((r) => r.commodityId !== 3),
          frozen,
        ),
      ),
    ).toEqual([4, 2, 1, 5]);
    frozen = nextFrozen(frozen, { fieldFocused: false, rowOpen: false }, ids(after));
    expect(ids(applyFrozen(after, frozen))).toEqual([5, 1, 4, 3, 2]);
  });
});

const OWN: CellBase = { price: 1200, scu: 40, priceIsOwn: true };
const HINT: CellBase = { price: 1000, scu: null, priceIsOwn: false };
const EMPTY: CellBase = { price: null, scu: null, priceIsOwn: false };

function typed(fields: { price?: string; scu?: string }, from: EditEntry | undefined = undefined): EditEntry {
  let e = from;
  if (fields.price !== undefined) e = typeInto(e, 'price', fields.price);
  if (fields.scu !== undefined) e = typeInto(e, 'scu', fields.scu);
  return e ?? newEntry();
}

describe('cell commit', () => {
  test.each([
    // [case, entry, reason, base, result kind, saved values or refused flags]
    [
      'Tab between the two fields of one cell commits nothing',
      typed({ price: '1300' }),
      'leave',
      OWN,
      'nothing',
      null,
      true,
    ],
    ['leaving a cell never touched does nothing', undefined, 'leave', HINT, 'nothing', null, false],
    ['leaving a hint untouched keeps it a hint (the entry goes)', typed({}), 'leave', HINT, 'unchanged', null, false],
    ['typing the own price again changes nothing', typed({ price: '1 200' }), 'leave', OWN, 'unchanged', null, false],
    [
      'typing the hint figure over a hint saves it as own',
      typed({ price: '1000' }),
      'leave',
      HINT,
      'save',
      { price: 1000, scu: null },
      false,
    ],
    [
      'Enter on an untouched cell writes the shown price',
      undefined,
      'enter',
      HINT,
      'save',
      { price: 1000, scu: null },
      false,
    ],
    [
      'Enter on an untouched own cell confirms it, without a stock figure',
      undefined,
      'enter',
      OWN,
      'save',
      { price: 1200, scu: null },
      false,
    ],
    ['a typed stock with the base price', typed({ scu: '55' }), 'leave', OWN, 'save', { price: 1200, scu: 55 }, false],
    ['a stock of 0 is a figure', typed({ scu: '0' }), 'leave', OWN, 'save', { price: 1200, scu: 0 }, false],
    ['a blank stock never removes a figure', typed({ scu: '' }), 'leave', OWN, 'unchanged', null, false],
    ['the same stock again changes nothing', typed({ scu: '40' }), 'leave', OWN, 'unchanged', null, false],
    ['a blank price is refused', typed({ price: '  ' }), 'leave', OWN, 'invalid', { price: true, scu: false }, false],
    ['a price of 0 is refused', typed({ price: '0' }), 'enter', HINT, 'invalid', { price: true, scu: false }, false],
    [
      'a stock that is no whole number is refused',
      typed({ scu: '4.5x' }),
      'leave',
      OWN,
      'invalid',
      { price: false, scu: true },
      false,
    ],
    ['both refused', typed({ price: 'abc', scu: '-1' }), 'leave', OWN, 'invalid', { price: true, scu: true }, false],
    [
      'Enter on a cell with neither own nor hint price marks the price',
      undefined,
      'enter',
      EMPTY,
      'invalid',
      { price: true, scu: false },
      false,
    ],
  ] as const)('%s', (_, entry, reason, base, kind, values, toSameCell) => {
    const r = commitCell(entry, reason, base, toSameCell);
    expect(r.kind).toBe(kind);
    if (r.kind === 'save') {
      expect(r.values).toEqual(values);
      expect(r.entry.sent).toEqual({ ...values, priceIsOwn: true });
      expect(r.entry.typed).toEqual({ price: false, scu: false });
    }
    if (r.kind === 'invalid') expect(r.entry.bad).toEqual(values);
    if (r.kind === 'unchanged') expect(r.entry).toBeNull();
  });

  test('one rejection per distinct refusal; typing clears the field mark', () => {
    let e = typed({ price: 'x' });
    const first = commitCell(e, 'enter', HINT);
    expect(first.kind === 'invalid' && first.reject).toEqual({ price: true, scu: false });
    e = (first as { entry: EditEntry }).entry;
    const again = commitCell(e, 'enter', HINT);
    expect(again.kind === 'invalid' && again.reject).toBeNull();
    // Another refusal (now the stock too) is logged again.
    e = typeInto((again as { entry: EditEntry }).entry, 'scu', 'y');
    expect(e.bad).toEqual({ price: true, scu: false });
    const third = commitCell(e, 'enter', HINT);
    expect(third.kind === 'invalid' && third.reject).toEqual({ price: true, scu: true });
    e = typeInto((third as { entry: EditEntry }).entry, 'price', '9');
    expect(e.bad).toEqual({ price: false, scu: true });
  });

  test('after a save the sent values are the base: leaving again changes nothing and keeps the entry', () => {
    const saved = commitCell(typed({ price: '1300', scu: '12' }), 'leave', HINT);
    expect(saved.kind).toBe('save');
    const entry = (saved as { entry: EditEntry }).entry;
    expect(entry.shown).toEqual({ price: '1300', scu: '12' });
    expect(commitCell(entry, 'leave', HINT)).toEqual({ kind: 'unchanged', entry });
    const retyped = commitCell(typeInto(entry, 'price', '1300'), 'leave', HINT);
    expect(retyped.kind).toBe('unchanged');
    // A blank stock saved shows as an empty field, not the model's figure.
    const blank = commitCell(typed({ price: '900', scu: '' }), 'leave', OWN);
    expect(blank.kind === 'save' && blank.entry.shown).toEqual({ price: '900', scu: '' });
  });

  test('fresh rows: a saved entry untouched since goes, one typed into keeps its texts without its sent values', () => {
    const sentOnly = (commitCell(typed({ price: '1300' }), 'leave', HINT) as { entry: EditEntry }).entry;
    const typedSince = typeInto(sentOnly, 'scu', '7');
    const pending = typed({ price: '5' });
    const out = afterFreshRows(
      new Map([
        ['a', sentOnly],
        ['b', typedSince],
        ['c', pending],
      ]),
    );
    expect([...out.keys()]).toEqual(['b', 'c']);
    expect(out.get('b')).toEqual({ ...typedSince, sent: null });
    expect(out.get('c')).toBe(pending);
  });
});

describe('cell base and what the fields show', () => {
  test.each([
    [
      'own price and a measured stock',
      model({ own: 1200.4, hint: null, ownScu: 40 }),
      { price: 1200, scu: 40, priceIsOwn: true },
    ],
    [
      'an estimated stock is no base',
      model({ own: 1200, ownScu: 30, ownScuBase: { scu: 40, age: '2 ч' } }),
      { price: 1200, scu: null, priceIsOwn: true },
    ],
    ['a hint only', model({ hint: 999.6 }), { price: 1000, scu: null, priceIsOwn: false }],
    ['nothing', model({ hint: null }), { price: null, scu: null, priceIsOwn: false }],
  ])('%s', (_, m, want) => {
    expect(cellBase(m)).toEqual(want);
  });

  test('values and the muted foreign price', () => {
    expect(fieldValue(undefined, HINT, 'price')).toBe('1000');
    expect(fieldValue(undefined, HINT, 'scu')).toBe('');
    expect(fieldValue(typed({ price: '12' }), HINT, 'price')).toBe('12');
    expect(priceIsForeign(undefined, HINT)).toBe(true);
    expect(priceIsForeign(typed({ scu: '3' }), HINT)).toBe(true);
    expect(priceIsForeign(typed({ price: '3' }), HINT)).toBe(false);
    expect(priceIsForeign(undefined, OWN)).toBe(false);
  });

  test('refused fields are named price first', () => {
    expect(refusedFields({ price: true, scu: true })).toEqual(['price', 'scu']);
    expect(refusedFields({ price: false, scu: true })).toEqual(['scu']);
  });
});
