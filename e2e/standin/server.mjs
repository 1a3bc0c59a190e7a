// A stand-in for the price service: HTTPS on 127.0.0.1 with a certificate
// authority made for this run, the service's paths answered from recorded
// fixtures, faults scripted per path, and a log of every request it saw.
//
// As a module:  const s = await startStandin({ port, faults }); s.url, s.caFile,
//               s.requests(), s.setFault(path, fault), s.clearFaults(), await s.close()
// From a shell: node e2e/standin/server.mjs --port N   (prints its URL and CA file)
// Control over HTTPS: POST /__standin/faults {path, fault}, DELETE /__standin/faults,
//               GET /__standin/requests, DELETE /__standin/requests.
//
// A fault: {kind, times?} where kind is one of
//   "status"      {status, body?}       answer with that status (body: a text, default an error envelope)
//   "rate-limit"                         429 with a plain text body
//   "stall"       {afterBytes?}          send the head of the body, then never finish it
//   "html"                               200 with an HTML page
//   "envelope-status" {status?}          an envelope whose status is not "ok" (default "error")
//   "wrong-data"  {data?}                an "ok" envelope whose data has the wrong type (default a text)
//   "redirect-off-host" {location?}      302 to another host
//   "redirect-same-host" {to?}           302 to a path of this host (default: the same address,
//                                        and then the fault hits once unless `times` is given)
//   "delay"       {ms}                   answer normally after a wait
//   "hold"                               answer normally once the fault is taken off the path
//                                        (setFault(path, null), another fault, clearFaults or close)
// `times` limits how many requests the fault hits (default: every one). A fault is
// set for an endpoint name ("commodities_prices") or an exact path with its query
// ("commodities_prices?id_terminal=1,2"); the exact one wins.
import { createServer } from 'node:https';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const API_PREFIX = '/2.0/';
const CONTROL_PREFIX = '/__standin/';

function openssl(args, cwd) {
  execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

/** A fresh authority and a server certificate for 127.0.0.1 and localhost, in a temp folder. */
export function makeCertificates() {
  const dir = mkdtempSync(join(tmpdir(), 'holvane-standin-'));
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl(['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Holvane stand-in CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], dir);
  openssl(['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1'], dir);
  writeFileSync(join(dir, 'server.ext'), [
    'basicConstraints=CA:FALSE',
    'keyUsage=critical,digitalSignature,keyEncipherment',
    'extendedKeyUsage=serverAuth',
    'subjectAltName=IP:127.0.0.1,DNS:localhost',
    '',
  ].join('\n'));
  openssl(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '2', '-extfile', 'server.ext'], dir);
  return {
    dir,
    caFile: join(dir, 'ca.pem'),
    key: readFileSync(join(dir, 'server.key')),
    cert: readFileSync(join(dir, 'server.pem')),
  };
}

function loadFixtures(dir) {
  const read = (name) => JSON.parse(readFileSync(join(dir, name), 'utf8'));
  const terminals = read('terminals.json');
  const vehicles = read('vehicles.json');
  const pairDistances = read('pair_distances.json');
  // Full rows (with statistics) take precedence over the light rows of the same pair.
  const prices = new Map();
  for (const p of read('prices_light.json')) prices.set(`${p.id_terminal}:${p.id_commodity}`, p);
  for (const p of read('prices_full.json')) prices.set(`${p.id_terminal}:${p.id_commodity}`, p);
  const distances = new Map();
  for (const [key, gm] of Object.entries(pairDistances)) {
    const [a, b] = key.split('_').map(Number);
    distances.set(`${Math.min(a, b)}:${Math.max(a, b)}`, gm);
  }
  return {
    starSystems: read('star_systems.json'),
    terminals,
    commodities: read('commodities.json'),
    vehicles,
    companies: [...new Set(vehicles.map((v) => v.id_company))]
      .filter((id) => id)
      .sort((a, b) => a - b)
      .map((id) => ({ id, name: vehicles.find((v) => v.id_company === id)?.company_name ?? '', is_vehicle_manufacturer: 1 })),
    prices,
    distances,
  };
}

const SIDES = ['buy', 'sell'];
const STATS = ['', '_min', '_min_week', '_min_month', '_max', '_max_week', '_max_month', '_avg', '_avg_week', '_avg_month'];

/** The full row shape of a price answer; figures the recording lacks are 0. */
function widenPrice(row) {
  const wide = { ...row };
  for (const side of SIDES) {
    for (const s of STATS) wide[`price_${side}${s}`] ??= 0;
    for (const s of STATS) wide[`scu_${side}${s}`] ??= 0;
  }
  return wide;
}

const ids = (text) => (text ?? '').split(',').filter((s) => s !== '').map(Number);

/** The answer of the service for one path: {status, data} or null for an unknown path. */
function answer(fx, endpoint, q) {
  switch (endpoint) {
    case 'star_systems':
      return { data: fx.starSystems };
    case 'terminals': {
      const system = Number(q.get('id_star_system'));
      const type = q.get('type');
      return { data: fx.terminals.filter((t) => t.id_star_system === system && (!type || t.type === type)) };
    }
    case 'commodities':
      return { data: fx.commodities };
    case 'companies':
      return { data: q.get('is_vehicle_manufacturer') === '1' ? fx.companies : [] };
    case 'vehicles': {
      const company = q.get('id_company');
      return { data: company === null ? fx.vehicles : fx.vehicles.filter((v) => v.id_company === Number(company)) };
    }
    case 'commodities_prices': {
      const wanted = new Set(ids(q.get('id_terminal')));
      if (wanted.size === 0) return { status: 400, envelope: 'missing_id_terminal', data: null };
      const rows = [...fx.prices.values()].filter((p) => wanted.has(p.id_terminal)).map(widenPrice);
      rows.sort((a, b) => a.id_terminal - b.id_terminal || a.id_commodity - b.id_commodity);
      return { data: rows };
    }
    case 'commodities_routes': {
      const origin = Number(q.get('id_terminal_origin'));
      if (!origin) return { status: 400, envelope: 'missing_id_terminal_origin', data: null };
      const rows = [];
      for (const [key, gm] of fx.distances) {
        const [a, b] = key.split(':').map(Number);
        if (a !== origin && b !== origin) continue;
        rows.push({ id_terminal_origin: origin, id_terminal_destination: a === origin ? b : a, distance: gm });
      }
      return { data: rows };
    }
    case 'terminals_distances': {
      const a = Number(q.get('id_terminal_origin'));
      const b = Number(q.get('id_terminal_destination'));
      if (!a) return { status: 400, envelope: 'missing_id_terminal_origin', data: null };
      if (!b) return { status: 400, envelope: 'missing_id_terminal_destination', data: null };
      const gm = fx.distances.get(`${Math.min(a, b)}:${Math.max(a, b)}`);
      // The service writes this one distance as a text.
      return { data: gm === undefined ? false : { id_terminal_origin: a, id_terminal_destination: b, distance: String(gm) } };
    }
    default:
      return null;
  }
}

function sendJson(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'content-type': 'application/json; charset=utf-8', 'content-length': Buffer.byteLength(body) });
  res.end(body);
}

function envelope(status, data, httpCode = 200, message = '') {
  return { status, http_code: httpCode, data, message };
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

export async function startStandin({ port = 0, faults = {}, fixturesDir = join(here, 'fixtures'), host = '127.0.0.1' } = {}) {
  const fx = loadFixtures(fixturesDir);
  const certs = makeCertificates();
  const faultTable = new Map();
  const clearFaults = () => {
    for (const f of faultTable.values()) letGo(f);
    faultTable.clear();
  };
  const log = [];
  const stalled = new Set();

  // The requests a hold keeps waiting go on once their fault is replaced or taken off.
  const letGo = (f) => {
    for (const go of f?.held ?? []) go();
  };
  const setFault = (path, fault) => {
    letGo(faultTable.get(path));
    if (fault === null || fault === undefined) faultTable.delete(path);
    else {
      const f = { ...fault, hits: 0, held: [] };
      // A redirect to the very same address would loop for ever: hit it once unless told otherwise.
      if (f.kind === 'redirect-same-host' && f.to === undefined && f.times === undefined) f.times = 1;
      faultTable.set(path, f);
    }
  };
  for (const [path, fault] of Object.entries(faults)) setFault(path, fault);

  const takeFault = (endpoint, pathWithQuery) => {
    for (const key of [pathWithQuery, endpoint]) {
      const f = faultTable.get(key);
      if (!f) continue;
      if (f.times !== undefined && f.hits >= f.times) continue;
      f.hits += 1;
      return f;
    }
    return null;
  };

  let baseUrl = '';

  async function control(req, res, name) {
    if (name === 'faults' && req.method === 'POST') {
      let parsed;
      try {
        parsed = JSON.parse(await readBody(req));
      } catch {
        return sendJson(res, 400, { error: 'body is not JSON' });
      }
      if (typeof parsed?.path !== 'string') return sendJson(res, 400, { error: 'path missing' });
      setFault(parsed.path, parsed.fault ?? null);
      return sendJson(res, 200, { ok: true });
    }
    if (name === 'faults' && req.method === 'DELETE') {
      clearFaults();
      return sendJson(res, 200, { ok: true });
    }
    if (name === 'requests' && req.method === 'GET') return sendJson(res, 200, log);
    if (name === 'requests' && req.method === 'DELETE') {
      log.length = 0;
      return sendJson(res, 200, { ok: true });
    }
    return sendJson(res, 404, { error: 'unknown control' });
  }

  async function handle(req, res) {
    const u = new URL(req.url ?? '/', baseUrl);
    if (u.pathname.startsWith(CONTROL_PREFIX)) return control(req, res, u.pathname.slice(CONTROL_PREFIX.length));

    log.push({ time: Date.now(), method: req.method, path: u.pathname + u.search, headers: { ...req.headers } });
    if (!u.pathname.startsWith(API_PREFIX)) return sendJson(res, 404, envelope('not_found', null, 404));
    const endpoint = u.pathname.slice(API_PREFIX.length);
    const pathWithQuery = endpoint + decodeURIComponent(u.search);
    const fault = takeFault(endpoint, pathWithQuery);

    if (fault?.kind === 'delay') await new Promise((r) => setTimeout(r, fault.ms ?? 0));
    if (fault?.kind === 'hold') await new Promise((r) => fault.held.push(r));
    switch (fault?.kind) {
      case 'status': {
        const body = fault.body ?? JSON.stringify(envelope('error', null, fault.status, 'stand-in fault'));
        res.writeHead(fault.status, { 'content-type': 'application/json' });
        return res.end(body);
      }
      case 'rate-limit':
        res.writeHead(429, { 'content-type': 'text/plain', 'retry-after': '60' });
        return res.end('Too Many Requests');
      case 'html':
        res.writeHead(200, { 'content-type': 'text/html' });
        return res.end('<!DOCTYPE html><html><head><title>Maintenance</title></head><body><h1>Down for maintenance</h1></body></html>');
      case 'envelope-status':
        return sendJson(res, 200, envelope(fault.status ?? 'error', null, 200, 'stand-in fault'));
      case 'wrong-data':
        return sendJson(res, 200, envelope('ok', fault.data ?? 'not the expected type'));
      case 'redirect-off-host':
        res.writeHead(302, { location: fault.location ?? `https://elsewhere.invalid${u.pathname}${u.search}` });
        return res.end();
      case 'redirect-same-host': {
        res.writeHead(302, { location: fault.to ?? `${u.pathname}${u.search}` });
        return res.end();
      }
      default:
        break;
    }

    const a = answer(fx, endpoint, u.searchParams);
    if (a === null) return sendJson(res, 404, envelope('not_found', null, 404, 'unknown endpoint'));
    const status = a.status ?? 200;
    const value = envelope(a.envelope ?? 'ok', a.data, status);
    if (fault?.kind === 'stall') {
      const body = Buffer.from(JSON.stringify(value));
      const head = body.subarray(0, Math.min(body.length - 1, fault.afterBytes ?? Math.floor(body.length / 2)));
      // The length promises the whole body; the rest never comes.
      res.writeHead(status, { 'content-type': 'application/json', 'content-length': body.length });
      res.write(head);
      stalled.add(res);
      res.on('close', () => stalled.delete(res));
      return;
    }
    return sendJson(res, status, value);
  }

  const server = createServer({ key: certs.key, cert: certs.cert }, (req, res) => {
    handle(req, res).catch((err) => {
      if (!res.headersSent) sendJson(res, 500, envelope('error', null, 500, String(err?.message ?? err)));
      else res.destroy();
    });
  });
  // Every connection counts, also one whose client then refuses the certificate.
  let connections = 0;
  server.on('connection', () => connections++);
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve());
  });
  const actualPort = server.address().port;
  baseUrl = `https://${host}:${actualPort}`;

  return {
    url: `${baseUrl}/2.0`,
    origin: baseUrl,
    port: actualPort,
    caFile: certs.caFile,
    requests: () => log.map((r) => ({ ...r, headers: { ...r.headers } })),
    connections: () => connections,
    clearRequests: () => {
      log.length = 0;
    },
    setFault,
    clearFaults,
    close: () =>
      new Promise((resolve) => {
        clearFaults();
        for (const res of stalled) res.destroy();
        server.closeAllConnections?.();
        server.close(() => {
          rmSync(certs.dir, { recursive: true, force: true });
          resolve();
        });
      }),
  };
}

function parseArgs(argv) {
  const opts = {};
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--port') opts.port = Number(argv[++i]);
    else if (argv[i] === '--host') opts.host = argv[++i];
    else throw new Error(`unknown argument: ${argv[i]}`);
  }
  if (opts.port !== undefined && !(Number.isInteger(opts.port) && opts.port >= 0 && opts.port < 65536)) {
    throw new Error('--port takes a number from 0 to 65535');
  }
  return opts;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (err) {
    console.error(err.message);
    process.exit(2);
  }
  const s = await startStandin(opts);
  console.log(`url ${s.url}`);
  console.log(`ca ${s.caFile}`);
  const stop = () => s.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
