import { describe, expect, it } from 'vitest';
import { UexError } from '../service';
import { formatStamp } from './format';
import { headerModel, headerTexts, idlePriceSync, locationModel, uexErrorMessage, type HeaderSettings } from './header';
import { reference, terminal } from './testing/model_fixtures';

const NOW = 1_800_000_000;
const r = reference({
  starSystems: [{ id: 1, name: 'Stanton', code: 'ST', isAvailableLive: true }],
  terminals: [
    terminal(1, { nickname: 'Lorville', displayname: 'Lorville Central', planetName: 'Hurston' }),
    terminal(2, { nickname: 'Area18', displayname: 'Area 18 TDD' }),
  ],
  vehicles: [{ id: 7, name: 'Caterpillar', nameFull: 'Drake Caterpillar', scu: 576 }],
});

function settings(p: Partial<HeaderSettings> = {}): HeaderSettings {
  return { vehicleId: null, scuCapacity: 0, starSystemId: null, currentTerminalId: null, ...p };
}

describe('header texts', () => {
  it.each([
    [{ vehicleId: 7, scuCapacity: 576 }, 'Caterpillar · 576 SCU'],
    [{ vehicleId: 7, scuCapacity: 0 }, 'Caterpillar'],
    [{ vehicleId: null, scuCapacity: 32 }, '32 SCU'],
    [{ vehicleId: null, scuCapacity: 0 }, 'Корабль не выбран'],
    [{ vehicleId: 99, scuCapacity: 0 }, 'Корабль не выбран'],
    [{ vehicleId: 99, scuCapacity: 46 }, '46 SCU'],
  ])('ship %j', (s, ship) => expect(headerTexts(r, settings(s), null, true, NOW).ship).toBe(ship));

  it('names the location and the system filter', () => {
    const t = headerTexts(r, settings({ currentTerminalId: 1, starSystemId: 1 }), null, true, NOW);
    expect([t.location, t.system]).toEqual(['Lorville', 'Stanton']);
    const none = headerTexts(r, settings({ currentTerminalId: 9, starSystemId: 9 }), null, true, NOW);
    expect([none.location, none.system]).toEqual(['Локация не выбрана', 'Все системы']);
  });

  it.each([
    ['ok, 30 s old', NOW - 30, true, 'UEX сейчас', 'UEX сейчас'],
    ['ok, 2 h old', NOW - 7200, true, 'UEX 2 ч назад', 'UEX 2 ч'],
    ['ok, from the future', NOW + 500, true, 'UEX сейчас', 'UEX сейчас'],
    ['ok, never loaded', null, true, 'UEX ещё не загружен', 'UEX не загружен'],
    ['down, 20 s old', NOW - 20, false, `UEX недоступен, данные от ${formatStamp(NOW - 20)}`, 'UEX офлайн 0 мин'],
    [
      'down, 3 h old',
      NOW - 3 * 3600,
      false,
      `UEX недоступен, данные от ${formatStamp(NOW - 3 * 3600)}`,
      'UEX офлайн 3 ч',
    ],
    ['down, never loaded', null, false, 'UEX недоступен', 'UEX недоступен'],
  ])('service %s', (_, at, ok, long, compact) => {
    expect(headerTexts(r, settings(), at, ok, NOW)).toMatchObject({ uex: long, uexStale: !ok });
    const model = headerModel(r, settings(), null, at, ok, NOW);
    expect(model.uex).toMatchObject({ text: compact, stale: !ok, busy: false });
    expect(model.uex.title.split('\n')[0]).toBe(long);
  });

  it('writes the stamp as local day.month hours:minutes', () => {
    const at = new Date(2026, 2, 5, 9, 7, 30).getTime() / 1000;
    expect(formatStamp(at)).toBe('05.03 09:07');
  });
});

describe('location and header models', () => {
  it('views the current terminal', () => {
    const s = settings({ currentTerminalId: 1 });
    expect(locationModel(r, s, 1, null, true, NOW)).toMatchObject({ currentLocation: null, canSetCurrent: false });
    const m = headerModel(r, s, 1, null, true, NOW);
    expect(m).toMatchObject({
      location: 'Lorville',
      hereTerminalId: null,
      locationTitle: 'Lorville Central\nStanton · Hurston',
    });
  });

  it('views another terminal while the current one is known', () => {
    const s = settings({ currentTerminalId: 1 });
    const loc = locationModel(r, s, 2, null, true, NOW);
    expect(loc).toMatchObject({ currentLocation: 'Lorville', canSetCurrent: true });
    expect(loc.header.location).toBe('Area18');
    const m = headerModel(r, s, 2, null, true, NOW);
    expect(m.hereTerminalId).toBe(2);
    expect(m.locationTitle).toBe('Area 18 TDD\nStanton\nСейчас: Lorville');
  });

  it('views a terminal without a current one, and an unknown terminal', () => {
    expect(headerModel(r, settings(), 2, null, true, NOW)).toMatchObject({
      hereTerminalId: 2,
      locationTitle: 'Area 18 TDD\nStanton',
    });
    const unknown = headerModel(r, settings({ currentTerminalId: 1 }), 42, null, true, NOW);
    expect(unknown).toMatchObject({
      location: null,
      locationTitle: 'Выбери локацию: три буквы и Enter',
      hereTerminalId: null,
    });
    expect(headerModel(r, settings(), null, null, true, NOW).location).toBeNull();
  });

  it('shows a running price pass instead of the age', () => {
    const waiting = headerModel(r, settings(), null, NOW, true, NOW, { ...idlePriceSync, running: true });
    expect(waiting.uex).toEqual({
      text: 'UEX …',
      title: 'Цены UEX обновляются: ждут своей очереди',
      stale: false,
      busy: true,
    });
    const going = headerModel(r, settings(), null, NOW, false, NOW, {
      running: true,
      done: 3,
      total: 12,
      unfetched: 2,
    });
    expect(going.uex).toEqual({ text: 'UEX 3/12', title: 'Цены UEX обновляются: 3 из 12', stale: false, busy: true });
  });

  it('lists what failed in the status tooltip', () => {
    const fine = headerModel(r, settings(), null, NOW - 30, true, NOW);
    expect(fine.uex.title).toBe('UEX сейчас\nНажми, чтобы обновить цены сейчас');
    const failed = headerModel(r, settings(), null, NOW - 30, false, NOW, { ...idlePriceSync, unfetched: 4 }, false);
    expect(failed.uex.title.split('\n')).toEqual([
      `UEX недоступен, данные от ${formatStamp(NOW - 30)}`,
      'Справочник UEX не обновился',
      'Не обновилось терминалов: 4',
      'Нажми, чтобы обновить справочник и цены сейчас',
    ]);
  });
});

describe('uexErrorMessage', () => {
  it.each([
    [new UexError('network', 'x'), 'Нет связи с UEX. Проверь подключение к интернету.'],
    [new UexError('http', 'x', 503), 'Сервер UEX ответил ошибкой. Попробуй позже.'],
    [new UexError('status', 'x'), 'UEX отклонил запрос. Попробуй позже.'],
    [new UexError('shape', 'x'), 'UEX прислал непонятный ответ. Попробуй позже.'],
    [new RangeError('x'), 'Не удалось обработать данные UEX. Подробности в логе.'],
    ['text', 'Не удалось обработать данные UEX. Подробности в логе.'],
  ])('%s', (error, text) => expect(uexErrorMessage(error)).toBe(text));
});
