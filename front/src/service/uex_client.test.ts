import { describe, expect, it } from 'vitest';
import { createUexClient } from './uex_client';
import { isRateLimited, isTransient, UexError } from './uex_error';
import type { Transport, TransportAnswer } from './transport';
import type { UexClient } from './types';
import { recordingLogger } from '../log/testing/recording_logger';

const BASE = 'https://uex.test/2.0';

function envelope(data: unknown, status = 'ok'): TransportAnswer {
  return { status: 200, body: { status, http_code: 200, data, message: '' } };
}

/** A transport that answers from a function of the address and records what it was asked. */
function fakeTransport(answer: (url: string) => TransportAnswer | Promise<TransportAnswer>) {
  const urls: string[] = [];
  const transport: Transport = async (url) => {
    urls.push(url);
    return answer(url);
  };
  return { transport, urls };
}

function client(answer: (url: string) => TransportAnswer | Promise<TransportAnswer>) {
  const log = recordingLogger();
  const t = fakeTransport(answer);
  const uex = createUexClient(t.transport, log, () => 0, undefined, { baseUrl: BASE });
  return { uex, log, urls: t.urls };
}

async function failure(p: Promise<unknown>): Promise<unknown> {
  try {
    await p;
  } catch (err) {
    return err;
  }
  throw new Error('expected a failure');
}

describe('request paths', () => {
  const cases: Array<[string, (u: UexClient) => Promise<unknown>, string]> = [
    ['starSystems', (u) => u.starSystems(), 'star_systems'],
    ['terminals', (u) => u.terminals(68), 'terminals?type=commodity&id_star_system=68'],
    ['commodities', (u) => u.commodities(), 'commodities'],
    ['vehicleManufacturers', (u) => u.vehicleManufacturers(), 'companies?is_vehicle_manufacturer=1'],
    ['vehicles', (u) => u.vehicles(15), 'vehicles?id_company=15'],
    ['prices', (u) => u.prices([3, 12]), 'commodities_prices?id_terminal=3,12'],
    ['distancesFrom', (u) => u.distancesFrom(8), 'commodities_routes?id_terminal_origin=8'],
    ['distance', (u) => u.distance(4, 9), 'terminals_distances?id_terminal_origin=4&id_terminal_destination=9'],
  ];
  it.each(cases)('%s asks one address', async (_name, op, path) => {
    const { uex, urls, log } = client((url) => envelope(url.includes('terminals_distances') ? false : []));
    await op(uex);
    expect(urls).toEqual([`${BASE}/${path}`]);
    expect(log.find('request')).toEqual([
      { level: 'info', category: 'uex', message: 'request', data: { url: urls[0], status: 200, ms: 0, rows: 0 } },
    ]);
  });
});

describe('failure classification', () => {
  type Case = {
    name: string;
    answer: () => TransportAnswer | Promise<TransportAnswer>;
    op?: (u: UexClient) => Promise<unknown>;
    kind: string;
    httpStatus: number | null;
    message: string;
    rateLimited: boolean;
    transient: boolean;
    loggedStatus?: number;
  };
  const cases: Case[] = [
    {
      name: 'transport failure',
      answer: () => Promise.reject(new Error('connection refused')),
      kind: 'network',
      httpStatus: null,
      message: 'request failed: connection refused',
      rateLimited: false,
      transient: true,
    },
    {
      name: 'timeout',
      answer: () => Promise.reject(new Error('timed out after 15 s')),
      kind: 'network',
      httpStatus: null,
      message: 'request failed: timed out after 15 s',
      rateLimited: false,
      transient: true,
    },
    {
      name: 'a thrown non-error',
      answer: () => Promise.reject('socket closed'),
      kind: 'network',
      httpStatus: null,
      message: 'request failed: socket closed',
      rateLimited: false,
      transient: true,
    },
    {
      name: "a body over the shell's cap",
      answer: () => Promise.reject(new Error(`response body from ${BASE}/star_systems exceeds 64 MiB`)),
      kind: 'shape',
      httpStatus: null,
      message: `reply refused: response body from ${BASE}/star_systems exceeds 64 MiB`,
      rateLimited: false,
      transient: false,
    },
    {
      name: '429',
      answer: () => ({ status: 429, body: 'Too Many Requests' }),
      kind: 'http',
      httpStatus: 429,
      message: 'HTTP 429: UEX request limit reached',
      rateLimited: true,
      transient: true,
      loggedStatus: 429,
    },
    {
      name: '500',
      answer: () => ({ status: 500, body: envelope([]).body }),
      kind: 'http',
      httpStatus: 500,
      message: 'HTTP 500',
      rateLimited: false,
      transient: false,
      loggedStatus: 500,
    },
    {
      name: '199',
      answer: () => ({ status: 199, body: envelope([]).body }),
      kind: 'http',
      httpStatus: 199,
      message: 'HTTP 199',
      rateLimited: false,
      transient: false,
      loggedStatus: 199,
    },
    {
      name: 'an HTML body',
      answer: () => ({ status: 200, body: '<!doctype html><html><body>maintenance</body></html>' }),
      kind: 'shape',
      httpStatus: null,
      message: 'response is not a UEX envelope',
      rateLimited: false,
      transient: false,
      loggedStatus: 200,
    },
    {
      name: 'an array body',
      answer: () => ({ status: 200, body: [{ status: 'ok' }] }),
      kind: 'shape',
      httpStatus: null,
      message: 'response is not a UEX envelope',
      rateLimited: false,
      transient: false,
      loggedStatus: 200,
    },
    {
      name: 'status "error"',
      answer: () => envelope(null, 'error'),
      kind: 'status',
      httpStatus: null,
      message: 'UEX status "error"',
      rateLimited: false,
      transient: false,
      loggedStatus: 200,
    },
    {
      name: 'data not an array',
      answer: () => envelope({ id: 1 }),
      kind: 'shape',
      httpStatus: null,
      message: 'data is not an array',
      rateLimited: false,
      transient: false,
      loggedStatus: 200,
    },
    {
      name: 'distance with a number',
      answer: () => envelope(42),
      op: (u) => u.distance(1, 2),
      kind: 'shape',
      httpStatus: null,
      message: 'data is not an object',
      rateLimited: false,
      transient: false,
      loggedStatus: 200,
    },
  ];
  it.each(cases)('$name', async (c) => {
    const { uex, log, urls } = client(c.answer);
    const err = await failure((c.op ?? ((u: UexClient) => u.starSystems()))(uex));
    expect(err).toBeInstanceOf(UexError);
    const e = err as UexError;
    expect(e.name).toBe('UexError');
    expect({ kind: e.kind, httpStatus: e.httpStatus, message: e.message }).toEqual({
      kind: c.kind,
      httpStatus: c.httpStatus,
      message: c.message,
    });
    expect(isRateLimited(e)).toBe(c.rateLimited);
    expect(isTransient(e)).toBe(c.transient);
    const expected: Record<string, unknown> = { url: urls[0], kind: c.kind };
    if (c.loggedStatus !== undefined) expected.status = c.loggedStatus;
    expected.ms = 0;
    expected.message = c.message;
    expect(log.entries).toEqual([{ level: 'warn', category: 'uex', message: 'request failed', data: expected }]);
  });

  it('keeps the transport failure as the cause', async () => {
    const cause = new Error('ECONNRESET');
    const { uex } = client(() => Promise.reject(cause));
    const err = (await failure(uex.commodities())) as UexError;
    expect(err.cause).toBe(cause);
  });

  it('the predicates are false for anything that is not a UexError', () => {
    const lookalike = Object.assign(new Error('HTTP 429'), { kind: 'network', httpStatus: 429 });
    for (const e of [lookalike, new RangeError('x'), null, 'HTTP 429']) {
      expect(isRateLimited(e)).toBe(false);
      expect(isTransient(e)).toBe(false);
    }
  });
});

describe('row coercion', () => {
  const terminalsOf = async (rows: unknown[]) => {
    const c = client(() => envelope(rows));
    return { list: await c.uex.terminals(68), log: c.log };
  };

  it.each([
    ['"42"', '42', 42],
    ['" 7 "', ' 7 ', 7],
    ['"abc"', 'abc', null],
    ['null', null, null],
    ['1.5', 1.5, null],
    ['-3', -3, null],
    ['0', 0, null],
    ['""', '', null],
    ['true', true, null],
    // Whole numbers past 2^53 are no row key SQLite can store.
    ['1e20', 1e20, null],
    ['2^53', 2 ** 53, null],
    ['2^53 - 1', 2 ** 53 - 1, 2 ** 53 - 1],
    ['"1e20"', '1e20', null],
  ])('id %s', async (_label, id, expected) => {
    const { list } = await terminalsOf([{ id, name: 'X' }]);
    expect(list.map((t) => t.id)).toEqual(expected === null ? [] : [expected]);
  });

  it('counts skipped rows and logs them beside the request', async () => {
    const { list, log } = await terminalsOf([
      { id: 1, name: 'Area18' },
      { id: 'abc', name: 'bad id' },
      'not a row',
      { id: 2, nickname: 'TDD' },
      { name: 'no id' },
      { id: 3 },
      { id: 4, name: '  ', displayname: '' },
    ]);
    expect(list.map((t) => t.id)).toEqual([1, 2]);
    expect(log.entries.map((l) => [l.level, l.message, l.data])).toEqual([
      ['warn', 'skipped malformed rows', { url: `${BASE}/terminals?type=commodity&id_star_system=68`, skipped: 5 }],
      ['info', 'request', { url: `${BASE}/terminals?type=commodity&id_star_system=68`, status: 200, ms: 0, rows: 7 }],
    ]);
  });

  it.each([
    [1, true],
    ['1', true],
    [true, true],
    ['true', true],
    [0, false],
    ['0', false],
    ['yes', false],
    [2, false],
    ['TRUE', false],
    [null, false],
    [undefined, false],
  ])('flag %j reads as %s', async (value, expected) => {
    const { uex } = client(() => envelope([{ id: 1, name: 'Stanton', is_available_live: value, is_illegal: value }]));
    const [system] = await uex.starSystems();
    expect(system.isAvailableLive).toBe(expected);
    const [commodity] = await uex.commodities();
    expect(commodity.isIllegal).toBe(expected);
  });

  it('fills missing fields with empty texts, nulls and zeros', async () => {
    const { list } = await terminalsOf([{ id: 9, name: 'Lorville', id_star_system: '68', planet_name: 42 }]);
    expect(list[0]).toMatchObject({
      id: 9,
      name: 'Lorville',
      nickname: '',
      code: '',
      starSystemId: 68,
      planetId: 0,
      orbitId: 0,
      starSystemName: null,
      planetName: null,
      cityName: null,
      hasLoadingDock: false,
    });
  });

  it.each([
    [{ scu_buy_max_week: 0, scu_buy_max: 500 }, 500],
    [{ scu_buy_max_week: 300, scu_buy_max: 500 }, 300],
    [{ scu_buy_max: '250' }, 250],
    [{ scu_buy_max_week: 'n/a', scu_buy_max: 80 }, 80],
    [{}, 0],
  ])('scuBuyMax of %j is %d', async (fields, expected) => {
    const { uex } = client(() => envelope([{ id_terminal: 1, id_commodity: 2, ...fields }]));
    const [p] = await uex.prices([1]);
    expect(p.scuBuyMax).toBe(expected);
  });

  it('reads both price sides and skips rows without both ids', async () => {
    const { uex, log } = client(() =>
      envelope([
        {
          id_terminal: '1',
          id_commodity: 2,
          price_buy: 10,
          price_buy_avg_week: '11.5',
          price_sell: 20,
          price_sell_min_month: 18,
          scu_sell: 30,
          scu_sell_max_week: 0,
          scu_sell_max: 90,
          date_modified: 1785346656,
        },
        { id_terminal: 1 },
        { id_commodity: 3 },
      ]),
    );
    const prices = await uex.prices([1]);
    expect(prices).toHaveLength(1);
    expect(prices[0]).toMatchObject({
      terminalId: 1,
      commodityId: 2,
      scuSell: 30,
      scuSellMax: 90,
      scuBuy: 0,
      dateModified: 1785346656,
    });
    expect(prices[0].buy).toMatchObject({ last: 10, avgWeek: 11.5, min: 0 });
    expect(prices[0].sell).toMatchObject({ last: 20, minMonth: 18 });
    expect(log.find('skipped malformed rows')[0].data).toMatchObject({ skipped: 2 });
  });

  it.each([
    ['every row malformed', [{ id_terminal: 1 }, { id_commodity: 2 }, 'not a row'], 'no usable price row among 3'],
    ['every id past the safe range', [{ id_terminal: 1, id_commodity: 1e20 }], 'no usable price row among 1'],
  ])('a price answer with %s fails as a shape error', async (_label, rows, message) => {
    const { uex } = client(() => envelope(rows));
    const err = await failure(uex.prices([1]));
    expect(err).toBeInstanceOf(UexError);
    expect([(err as UexError).kind, (err as UexError).message]).toEqual(['shape', message]);
  });

  it('an empty price answer is an empty list', async () => {
    const { uex } = client(() => envelope([]));
    expect(await uex.prices([1])).toEqual([]);
  });

  it('returns manufacturer ids and vehicles', async () => {
    const { uex } = client((url) =>
      url.includes('companies')
        ? envelope([{ id: 15, name: 'Drake' }, { id: '30' }, { name: 'none' }])
        : envelope([{ id: 5, name: 'Cutlass', name_full: 'Drake Cutlass Black', scu: '46' }]),
    );
    expect(await uex.vehicleManufacturers()).toEqual([15, 30]);
    expect(await uex.vehicles(15)).toEqual([{ id: 5, name: 'Cutlass', nameFull: 'Drake Cutlass Black', scu: 46 }]);
  });
});

describe('distances', () => {
  it('distancesFrom keeps the first distance of each destination, in order of first appearance', async () => {
    const { uex, log } = client(() =>
      envelope([
        { id_terminal_destination: 12, distance: null },
        { id_terminal_destination: 30, distance: '7' },
        { id_terminal_destination: 12, distance: 12.5 },
        { id_terminal_destination: 12, distance: 13 },
        { id_terminal_destination: 44, distance: null },
        { id_terminal_destination: 'x', distance: 3 },
      ]),
    );
    expect(await uex.distancesFrom(8)).toEqual([
      { destId: 12, gm: 12.5 },
      { destId: 30, gm: 7 },
    ]);
    expect(log.find('request')[0].data).toMatchObject({ rows: 6 });
    expect(log.find('skipped malformed rows')[0].data).toMatchObject({ skipped: 1 });
  });

  it.each([
    [false, null, 0],
    [null, null, 0],
    [{ distance: '13' }, 13, 1],
    [{ distance: 12.25 }, 12.25, 1],
    [{ distance: null }, null, 1],
    [{}, null, 1],
  ])('distance with data %j gives %s', async (data, expected, rows) => {
    const { uex, log } = client(() => envelope(data));
    expect(await uex.distance(1, 2)).toBe(expected);
    expect(log.find('request')[0].data).toMatchObject({ rows });
  });
});

describe('prices() id count', () => {
  it.each([[0], [11]])('%d ids fail before any request or log line', async (n) => {
    const { uex, urls, log } = client(() => envelope([]));
    const ids = Array.from({ length: n }, (_, i) => i + 1);
    const err = await failure(uex.prices(ids));
    expect(err).toBeInstanceOf(RangeError);
    expect(err).not.toBeInstanceOf(UexError);
    expect((err as Error).message).toBe(`prices() takes 1 to 10 terminal ids, got ${n}`);
    expect(urls).toEqual([]);
    expect(log.entries).toEqual([]);
  });

  it('10 ids are one request', async () => {
    const { uex, urls } = client(() => envelope([]));
    await uex.prices([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(urls).toEqual([`${BASE}/commodities_prices?id_terminal=1,2,3,4,5,6,7,8,9,10`]);
  });
});

describe('pacing', () => {
  /** A clock that only sleeping (or the test) moves. */
  function fakeTime() {
    const t = { now: 0, sleeps: [] as number[] };
    const sleep = async (ms: number) => {
      t.sleeps.push(ms);
      t.now += ms;
    };
    return { t, sleep };
  }

  function pacedClient(gap?: number) {
    const { t, sleep } = fakeTime();
    const starts: number[] = [];
    const log = recordingLogger();
    const uex = createUexClient(
      async () => {
        starts.push(t.now);
        return envelope([]);
      },
      log,
      () => t.now,
      gap === undefined ? { sleep } : { sleep, minGapMs: gap },
      { baseUrl: BASE },
    );
    return { uex, t, starts, log };
  }

  it('spaces requests issued together 500 ms apart, and one issued later starts at once', async () => {
    const { uex, t, starts } = pacedClient();
    await Promise.all([uex.starSystems(), uex.commodities(), uex.vehicles(1)]);
    expect(starts).toEqual([0, 500, 1000]);
    t.now = 3000;
    await uex.commodities();
    expect(starts[3]).toBe(3000);
    expect(t.sleeps).toEqual([500, 500]);
  });

  it('waits only the rest of the gap', async () => {
    const { uex, t, starts } = pacedClient();
    await uex.commodities();
    t.now = 200;
    await uex.commodities();
    expect(starts).toEqual([0, 500]);
    expect(t.sleeps).toEqual([300]);
  });

  it('never waits more than the gap when the clock moves backwards', async () => {
    const { uex, t, starts } = pacedClient();
    t.now = 10_000;
    await uex.commodities();
    t.now = 2_000;
    await uex.commodities();
    expect(t.sleeps).toEqual([500]);
    expect(starts).toEqual([10_000, 2_500]);
  });

  it('a failed request still holds its slot', async () => {
    const { t, sleep } = fakeTime();
    const starts: number[] = [];
    let calls = 0;
    const uex = createUexClient(
      async () => {
        starts.push(t.now);
        calls += 1;
        if (calls === 1) throw new Error('down');
        return envelope([]);
      },
      recordingLogger(),
      () => t.now,
      { sleep },
      { baseUrl: BASE },
    );
    const results = await Promise.allSettled([uex.commodities(), uex.commodities()]);
    expect(results.map((r) => r.status)).toEqual(['rejected', 'fulfilled']);
    expect(starts).toEqual([0, 500]);
  });

  it.each([[0], [-5]])('a gap of %d starts at once', async (gap) => {
    const { uex, t, starts } = pacedClient(gap);
    await Promise.all([uex.commodities(), uex.commodities()]);
    expect(starts).toEqual([0, 0]);
    expect(t.sleeps).toEqual([]);
  });

  it('measures ms from the start slot, not from the call', async () => {
    const { t, sleep } = fakeTime();
    const log = recordingLogger();
    const uex = createUexClient(
      async () => {
        t.now += 120;
        return envelope([]);
      },
      log,
      () => t.now,
      { sleep },
      { baseUrl: BASE },
    );
    await uex.commodities();
    await uex.commodities();
    expect(t.sleeps).toEqual([380]);
    expect(log.find('request').map((l) => (l.data as { ms: number }).ms)).toEqual([120, 120]);
  });
});
