// The stand-in itself: its answers, its faults and its request log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:https';
import { readFileSync } from 'node:fs';
import { startStandin } from './server.mjs';

let s;
let ca;

before(async () => {
  s = await startStandin({ faults: { vehicles: { kind: 'rate-limit', times: 1 } } });
  ca = readFileSync(s.caFile);
});
after(() => s.close());

function get(url, { method = 'GET', body, headers = {}, timeoutMs = 3000 } = {}) {
  return new Promise((resolve, reject) => {
    const req = request(url, { method, ca, headers, timeout: timeoutMs }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(new Error('client timeout')));
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}
const json = async (path) => {
  const r = await get(`${s.url}/${path}`);
  return { ...r, body: JSON.parse(r.text) };
};
const fault = (path, f) =>
  get(`${s.origin}/__standin/faults`, { method: 'POST', body: JSON.stringify({ path, fault: f }), headers: { 'content-type': 'application/json' } });

test('the certificate is trusted for 127.0.0.1 and localhost through the made CA only', async () => {
  assert.equal((await get(`${s.url}/star_systems`)).status, 200);
  assert.equal((await get(`https://localhost:${s.port}/2.0/star_systems`)).status, 200);
  await assert.rejects(
    new Promise((resolve, reject) => request(`${s.url}/star_systems`, (res) => resolve(res.statusCode)).on('error', reject).end()),
    /self-signed|unable to (get local issuer|verify the first)/,
  );
});

test('a fault given at start hits as often as its times say', async () => {
  assert.equal((await get(`${s.url}/vehicles?id_company=63`)).status, 429);
  const next = await json('vehicles?id_company=63');
  assert.ok(next.body.data.length > 0 && next.body.data.every((v) => v.id_company === 63));
});

test('answers the service paths from the fixtures', async () => {
  const systems = await json('star_systems');
  assert.equal(systems.body.status, 'ok');
  assert.ok(systems.body.data.some((x) => x.id === 68 && x.is_available_live === 1));

  const terminals = await json('terminals?type=commodity&id_star_system=68');
  assert.ok(terminals.body.data.length > 100);
  assert.ok(terminals.body.data.every((t) => t.type === 'commodity' && t.id_star_system === 68));

  const prices = await json('commodities_prices?id_terminal=1,12');
  const ts = new Set(prices.body.data.map((p) => p.id_terminal));
  assert.deepEqual([...ts].sort((a, b) => a - b), [1, 12]);
  for (const p of prices.body.data) assert.equal(typeof p.price_sell_max_week, 'number');
  // a full row of the per-commodity recording replaces the light one
  assert.ok(prices.body.data.some((p) => p.id_terminal === 12 && p.id_commodity === 47 && p.price_sell_avg_week === 8700));

  const makers = await json('companies?is_vehicle_manufacturer=1');
  assert.ok(makers.body.data.length > 5);

  const routes = await json('commodities_routes?id_terminal_origin=1');
  assert.ok(routes.body.data.some((r) => r.id_terminal_destination === 2 && r.distance === 6));

  const d = await json('terminals_distances?id_terminal_origin=2&id_terminal_destination=1');
  assert.deepEqual([d.body.data.distance, typeof d.body.data.distance], ['6', 'string']);
  const none = await json('terminals_distances?id_terminal_origin=1&id_terminal_destination=99999');
  assert.equal(none.body.data, false);
});

test('scripted faults', async (t) => {
  const cases = [
    [{ kind: 'status', status: 503 }, (r) => assert.equal(r.status, 503)],
    [{ kind: 'rate-limit' }, (r) => assert.deepEqual([r.status, r.text], [429, 'Too Many Requests'])],
    [{ kind: 'html' }, (r) => assert.match(r.text, /^<!DOCTYPE html>/)],
    [{ kind: 'envelope-status' }, (r) => assert.equal(JSON.parse(r.text).status, 'error')],
    [{ kind: 'wrong-data', data: 5 }, (r) => assert.equal(JSON.parse(r.text).data, 5)],
    [{ kind: 'redirect-off-host' }, (r) => assert.deepEqual([r.status, r.headers.location], [302, 'https://elsewhere.invalid/2.0/commodities'])],
    [{ kind: 'redirect-same-host', to: '/2.0/star_systems' }, (r) => assert.deepEqual([r.status, r.headers.location], [302, '/2.0/star_systems'])],
  ];
  for (const [f, check] of cases) {
    await t.test(f.kind, async () => {
      assert.equal((await fault('commodities', f)).status, 200);
      check(await get(`${s.url}/commodities`));
    });
  }
  await get(`${s.origin}/__standin/faults`, { method: 'DELETE' });
  assert.equal((await json('commodities')).body.status, 'ok');
});

test('a redirect to the same address is followed by the real answer', async () => {
  s.setFault('star_systems', { kind: 'redirect-same-host' });
  const first = await get(`${s.url}/star_systems`);
  assert.deepEqual([first.status, first.headers.location], [302, '/2.0/star_systems']);
  assert.equal((await json('star_systems')).body.status, 'ok');
  s.clearFaults();
});

test('a stall sends part of the body and never the rest', async () => {
  s.setFault('commodities', { kind: 'stall', afterBytes: 100 });
  await assert.rejects(get(`${s.url}/commodities`, { timeoutMs: 500 }), /client timeout/);
  s.clearFaults();
});

test('a hold keeps the answer until the fault is taken off the path', async () => {
  for (const takeOff of [() => s.setFault('commodities', null), () => s.clearFaults()]) {
    s.setFault('commodities', { kind: 'hold' });
    let answered = false;
    const pending = json('commodities').then((r) => ((answered = true), r));
    // The request has reached the stand-in and waits there.
    while (!s.requests().some((r) => r.path === '/2.0/commodities')) await new Promise((r) => setTimeout(r, 10));
    assert.equal(answered, false);
    takeOff();
    assert.equal((await pending).body.status, 'ok');
    s.clearRequests();
  }
});

test('an exact path fault wins over the endpoint one, and times limits it', async () => {
  s.setFault('commodities_prices', { kind: 'status', status: 500 });
  s.setFault('commodities_prices?id_terminal=1,2', { kind: 'html', times: 1 });
  assert.match((await get(`${s.url}/commodities_prices?id_terminal=1,2`)).text, /DOCTYPE/);
  assert.equal((await get(`${s.url}/commodities_prices?id_terminal=1,2`)).status, 500);
  assert.equal((await get(`${s.url}/commodities_prices?id_terminal=3`)).status, 500);
  s.clearFaults();
});

test('logs every request with its time and headers', async () => {
  s.clearRequests();
  const before = Date.now();
  await get(`${s.url}/commodities`, { headers: { accept: 'application/json' } });
  const seen = s.requests();
  assert.equal(seen.length, 1);
  assert.equal(seen[0].path, '/2.0/commodities');
  assert.equal(seen[0].headers.accept, 'application/json');
  assert.ok(seen[0].time >= before && seen[0].time <= Date.now());
  const viaControl = JSON.parse((await get(`${s.origin}/__standin/requests`)).text);
  assert.deepEqual(viaControl.map((r) => r.path), ['/2.0/commodities']);
});
