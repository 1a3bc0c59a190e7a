// Strip models for the frame's and the run section's rules: an idle strip and a
// going run, each with only the fields a case cares about given.
import type { IdleStrip, RunStrip } from '..';

export function idleStrip(p: Partial<IdleStrip> = {}): IdleStrip {
  return { kind: 'idle', location: 'ARC-L1', target: null, session: null, ...p };
}

export function runStrip(p: Partial<RunStrip> = {}): RunStrip {
  return {
    kind: 'run',
    timer: '12м',
    phase: 'loading',
    phaseLabel: 'ПОГРУЗКА',
    phaseTimer: '3м',
    next: null,
    cargo: '',
    cargoLine: '',
    cargoTitle: '',
    target: null,
    profit: null,
    profitLoss: false,
    rate: null,
    ...p,
  };
}
