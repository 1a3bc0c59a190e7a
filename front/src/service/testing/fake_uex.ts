// A UexClient whose operations a test scripts; every call is recorded.
import type { UexClient } from '..';

export type FakeUex = UexClient & { calls: Array<[keyof UexClient, ...unknown[]]> };

const unscripted = (name: string) => async () => {
  throw new Error(`unscripted call: ${name}`);
};

export function fakeUex(script: Partial<UexClient>): FakeUex {
  const calls: FakeUex['calls'] = [];
  const names: Array<keyof UexClient> = [
    'starSystems',
    'terminals',
    'commodities',
    'vehicleManufacturers',
    'vehicles',
    'prices',
    'distancesFrom',
    'distance',
  ];
  const client = { calls } as unknown as FakeUex;
  for (const name of names) {
    const impl = (script[name] ?? unscripted(name)) as (...args: unknown[]) => Promise<unknown>;
    (client as any)[name] = (...args: unknown[]) => {
      calls.push([name, ...args]);
      return impl(...args);
    };
  }
  return client;
}
