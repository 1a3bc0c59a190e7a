import { describe, expect, it } from 'vitest';
import { rowObjects, sqlSelect } from './sql';

describe('rowObjects', () => {
  it.each([
    [
      'rows keyed by their columns',
      {
        columns: ['id', 'name', 'price'],
        rows: [
          [1, 'Терминал', 2.5],
          [2, null, 0],
        ],
      },
      [
        { id: 1, name: 'Терминал', price: 2.5 },
        { id: 2, name: null, price: 0 },
      ],
    ],
    ['no rows', { columns: [], rows: [] }, []],
    ['a later column of the same name wins, as in an object', { columns: ['v', 'v'], rows: [[1, 2]] }, [{ v: 2 }]],
    ['a blob stays its object', { columns: ['b'], rows: [[{ base64: 'AP8Q' }]] }, [{ b: { base64: 'AP8Q' } }]],
    ['no answer', null, []],
    ['an answer of another shape', { rows: [[1]] }, []],
  ])('%s', (_name, answer, rows) => {
    expect(rowObjects(answer)).toEqual(rows);
  });

  it('sqlSelect sends the statement and answers the objects', async () => {
    const calls: unknown[] = [];
    const rows = await sqlSelect('sqlite:holvane.db', 'SELECT id FROM t WHERE id > ?', [0], async (cmd, args) => {
      calls.push({ cmd, args });
      return { columns: ['id'], rows: [[1], [2]] };
    });
    expect(rows).toEqual([{ id: 1 }, { id: 2 }]);
    expect(calls).toEqual([
      {
        cmd: 'plugin:sql|select',
        args: { db: 'sqlite:holvane.db', query: 'SELECT id FROM t WHERE id > ?', values: [0] },
      },
    ]);
  });
});
