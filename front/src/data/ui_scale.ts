// Interface scale: a fixed percentage or one chosen from the primary monitor.
import type { Settings } from './settings';

export const uiScaleChoices: readonly number[] = [0, 100, 110, 125, 150];
const FIXED: readonly number[] = [100, 110, 125, 150];

/** Logical height from which each larger scale applies, largest first. */
const AUTO_RULES: readonly { height: number; percent: number }[] = [
  { height: 2160, percent: 150 },
  { height: 1440, percent: 125 },
];
const AUTO_FALLBACK = 100;

export interface ScaleMonitor {
  width: number;
  height: number;
}

/** A monitor as the start-up sequence measured it. */
export interface MeasuredMonitor {
  width: number;
  height: number;
  source: string;
}

export type ScaleNoticeAction = 'show' | 'remember' | 'none';

const positive = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;

/** Only a measured primary monitor decides the automatic scale. */
export function scaleMonitorOf(record: MeasuredMonitor | null | undefined): ScaleMonitor | null {
  if (!record || record.source !== 'primary monitor') return null;
  if (!positive(record.width) || !positive(record.height)) return null;
  return { width: record.width, height: record.height };
}

export function autoUiScale(monitor: ScaleMonitor | null | undefined): number {
  const h = monitor?.height;
  if (typeof h !== 'number' || !Number.isFinite(h)) return AUTO_FALLBACK;
  const rounded = Math.round(h);
  for (const rule of AUTO_RULES) if (rounded >= rule.height) return rule.percent;
  return AUTO_FALLBACK;
}

export function normaliseUiScale(value: unknown): number {
  return typeof value === 'number' && uiScaleChoices.includes(value) ? value : 0;
}

export function effectiveUiScale(uiScale: unknown, monitor: ScaleMonitor | null | undefined): number {
  return typeof uiScale === 'number' && FIXED.includes(uiScale) ? uiScale : autoUiScale(monitor);
}

export function uiScaleLabel(uiScale: unknown, monitor: ScaleMonitor | null | undefined): string {
  const v = normaliseUiScale(uiScale);
  return v === 0 ? `Авто · ${autoUiScale(monitor)} %` : `${v} %`;
}

export function scaleNoticeAction(
  settings: Pick<Settings, 'uiScale' | 'scaleNoticeShown'>,
  effective: number,
): ScaleNoticeAction {
  if (settings.scaleNoticeShown === true) return 'none';
  if (normaliseUiScale(settings.uiScale) !== 0) return 'remember';
  return effective > 100 ? 'show' : 'none';
}

export function scaleNoticeText(percent: number): string {
  return `Окно стало крупнее: масштаб «Авто» выбрал ${percent} %. Изменить — Настройки → Окно → Масштаб`;
}

export function uiScaleHelp(uiScale: unknown, monitor: ScaleMonitor | null | undefined): string {
  const base = 'Размер всего окна и мини-строки.';
  if (normaliseUiScale(uiScale) !== 0) return base;
  const rules = AUTO_RULES.map((r) => `от ${r.height} — ${r.percent} %`).join(', ');
  return (
    `${base} «${uiScaleLabel(uiScale, monitor)}»: выбрано по высоте основного монитора с учётом масштаба Windows (` +
    `${rules}, иначе ${AUTO_FALLBACK} %).`
  );
}
