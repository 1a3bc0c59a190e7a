// Builds the stand-in's fixtures from the recorded answers of the price service.
// Run once when the recordings change:
//   node e2e/standin/build_fixtures.mjs [recordings folder]
// Rows are trimmed to the fields a client of the service reads, so the
// fixtures stay small enough to keep in the repository.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const src = process.argv[2] ?? join(here, '../../../shared/data/uex');
const out = join(here, 'fixtures');
mkdirSync(out, { recursive: true });

const read = (p) => JSON.parse(readFileSync(join(src, p), 'utf8'));
const write = (name, value) => writeFileSync(join(out, name), JSON.stringify(value) + '\n');
const pick = (row, fields) => Object.fromEntries(fields.filter((f) => f in row).map((f) => [f, row[f]]));

const TERMINAL_FIELDS = [
  'id', 'id_star_system', 'id_planet', 'id_orbit', 'id_moon', 'id_space_station', 'id_outpost', 'id_city',
  'name', 'fullname', 'nickname', 'displayname', 'code', 'type', 'star_system_name', 'planet_name', 'orbit_name',
  'moon_name', 'space_station_name', 'outpost_name', 'city_name', 'has_freight_elevator', 'has_loading_dock',
  'is_auto_load', 'is_available', 'is_available_live', 'is_visible', 'date_added', 'date_modified',
];
const terminals = [
  ...read('full/terminals_stanton.json'),
  ...read('enveloped/uex_terminals_sample.json').data,
]
  .filter((t) => t.type === 'commodity')
  .map((t) => pick(t, TERMINAL_FIELDS));
write('terminals.json', terminals);

write(
  'star_systems.json',
  read('full/star_systems.json').map((s) => pick(s, ['id', 'name', 'code', 'is_available', 'is_available_live', 'is_visible', 'is_default'])),
);
write(
  'commodities.json',
  read('full/commodities.json').map((c) =>
    pick(c, ['id', 'id_parent', 'name', 'code', 'kind', 'is_available', 'is_available_live', 'is_visible', 'is_buyable',
      'is_sellable', 'is_illegal', 'is_raw', 'is_refined', 'weight_scu', 'date_added', 'date_modified']),
  ),
);
write(
  'vehicles.json',
  read('full/vehicles.json').map((v) => pick(v, ['id', 'id_company', 'name', 'name_full', 'scu', 'is_cargo', 'company_name'])),
);
write(
  'prices_light.json',
  read('full/commodities_prices_all.json').map((p) =>
    pick(p, ['id', 'id_commodity', 'id_terminal', 'price_buy', 'price_buy_avg', 'price_sell', 'price_sell_avg',
      'scu_buy', 'scu_buy_avg', 'scu_sell_stock', 'scu_sell', 'scu_sell_avg', 'status_buy', 'status_sell',
      'date_added', 'date_modified', 'commodity_name', 'terminal_name']),
  ),
);
const fullPrices = [
  ...read('full/commodities_prices_laranite.json'),
  ...read('full/commodities_prices_quantainium.json'),
].map((p) => Object.fromEntries(Object.entries(p).filter(([k]) => k.startsWith('id') || k.startsWith('price_') || k.startsWith('scu_') || k.startsWith('date_') || k.endsWith('_name'))));
write('prices_full.json', fullPrices);
write('pair_distances.json', read('terminal_pair_distances.json').data);
