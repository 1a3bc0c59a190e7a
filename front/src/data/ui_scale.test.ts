import { describe, expect, it } from 'vitest';
import {
  autoUiScale,
  effectiveUiScale,
  normaliseUiScale,
  scaleMonitorOf,
  scaleNoticeAction,
  scaleNoticeText,
  uiScaleHelp,
  uiScaleLabel,
  type MeasuredMonitor,
  type ScaleMonitor,
} from './ui_scale';
import { formatOpenSections, parseOpenSections, toggleOpenSection } from './open_sections';

const mon = (height: number): ScaleMonitor => ({ width: 1920, height });

describe('automatic scale', () => {
  it.each<[ScaleMonitor | null, number]>([
    [mon(2160), 150],
    [mon(2159.6), 150],
    [mon(2159.4), 125],
    [mon(1440), 125],
    [mon(1439), 100],
    [mon(1080), 100],
    [mon(Number.NaN), 100],
    [mon(Number.POSITIVE_INFINITY), 100],
    [null, 100],
  ])('%j gives %i', (m, percent) => {
    expect(autoUiScale(m)).toBe(percent);
  });

  it.each<[MeasuredMonitor | null, ScaleMonitor | null]>([
    [
      { width: 2560, height: 1440, source: 'primary monitor' },
      { width: 2560, height: 1440 },
    ],
    [{ width: 2560, height: 1440, source: 'current monitor' }, null],
    [{ width: 0, height: 1440, source: 'primary monitor' }, null],
    [{ width: 2560, height: Number.NaN, source: 'primary monitor' }, null],
    [null, null],
  ])('scaleMonitorOf(%j) is %j', (record, out) => {
    expect(scaleMonitorOf(record)).toEqual(out);
  });
});

describe('chosen and effective scale', () => {
  it.each<[unknown, ScaleMonitor | null, number, number, string]>([
    [0, mon(2160), 0, 150, 'Авто · 150 %'],
    [0, null, 0, 100, 'Авто · 100 %'],
    [110, mon(2160), 110, 110, '110 %'],
    [150, null, 150, 150, '150 %'],
    // A stored value that is no choice behaves as automatic everywhere.
    [120, mon(1440), 0, 125, 'Авто · 125 %'],
    ['125', mon(1440), 0, 125, 'Авто · 125 %'],
  ])('uiScale %j on %j', (uiScale, m, normal, effective, label) => {
    expect(normaliseUiScale(uiScale)).toBe(normal);
    expect(effectiveUiScale(uiScale, m)).toBe(effective);
    expect(uiScaleLabel(uiScale, m)).toBe(label);
  });

  it.each<[number, boolean, number, string]>([
    [0, false, 125, 'show'],
    [0, false, 100, 'none'],
    [0, true, 150, 'none'],
    [120, false, 125, 'show'],
    [110, false, 110, 'remember'],
    [100, false, 100, 'remember'],
    [150, true, 150, 'none'],
  ])('notice with uiScale %i, shown %s, effective %i: %s', (uiScale, shown, effective, action) => {
    expect(scaleNoticeAction({ uiScale, scaleNoticeShown: shown }, effective)).toBe(action);
  });

  it('writes the notice and the help line', () => {
    expect(scaleNoticeText(125)).toBe(
      'Окно стало крупнее: масштаб «Авто» выбрал 125 %. Изменить — Настройки → Окно → Масштаб',
    );
    expect(uiScaleHelp(110, mon(2160))).toBe('Размер всего окна и мини-строки.');
    expect(uiScaleHelp(0, mon(1440))).toBe(
      'Размер всего окна и мини-строки. «Авто · 125 %»: выбрано по высоте основного монитора с учётом масштаба Windows (от 2160 — 150 %, от 1440 — 125 %, иначе 100 %).',
    );
  });
});

describe('open sections', () => {
  it.each<[unknown, string[]]>([
    ['terminal,options,settings:ship', ['terminal', 'options', 'settings:ship']],
    ['  terminal , ,options,, ', ['terminal', 'options']],
    ['', []],
    [null, []],
    [42, []],
  ])('parse %j', (text, ids) => {
    expect([...parseOpenSections(text)]).toEqual(ids);
  });

  it('formats trimmed valid ids in character order without blanks', () => {
    expect(formatOpenSections(new Set([' terminal ', 'options', ' ', 'a,b', 'Zeta']))).toBe('Zeta,options,terminal');
    expect(formatOpenSections(new Set(['terminal', ' terminal']))).toBe('terminal');
    expect(formatOpenSections(parseOpenSections('options'))).toBe('options');
  });

  it.each<[string[], string, string[]]>([
    [['terminal'], 'options', ['terminal', 'options']],
    [['terminal', 'options'], ' options ', ['terminal']],
    [['terminal'], 'a,b', ['terminal']],
    [['terminal'], '  ', ['terminal']],
  ])('toggle %j with %j', (ids, id, out) => {
    const before = new Set(ids);
    const after = toggleOpenSection(before, id);
    expect([...after]).toEqual(out);
    expect([...before]).toEqual(ids);
  });
});
