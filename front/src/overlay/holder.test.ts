import { describe, expect, test } from 'vitest';
import { createKeyboardHolder, type KeyboardBackend } from './holder';

/** A backend that records its calls; take/isForeground/give answer what the test sets. */
function fakeBackend() {
  const calls: string[] = [];
  const b = {
    calls,
    takeAnswer: true as boolean | Error,
    giveAnswer: true,
    foreground: true,
    failArm: false,
    failRemember: false,
    backend: {} as KeyboardBackend,
  };
  b.backend = {
    arm: async () => {
      calls.push('arm');
      if (b.failArm) throw new Error('arm failed');
    },
    disarm: async () => void calls.push('disarm'),
    take: async () => {
      calls.push('take');
      if (b.takeAnswer instanceof Error) throw b.takeAnswer;
      return b.takeAnswer;
    },
    give: async (restore) => {
      calls.push(`give(${restore})`);
      return b.giveAnswer;
    },
    remember: async () => {
      calls.push('remember');
      if (b.failRemember) throw new Error('no shell');
    },
    isForeground: async () => {
      calls.push('isForeground');
      return b.foreground;
    },
  };
  return b;
}

function setup(settleMs = 500) {
  const fake = fakeBackend();
  const clock = { t: 10_000 };
  const waits: { ms: number; resolve: () => void }[] = [];
  const changes: boolean[] = [];
  const holder = createKeyboardHolder(fake.backend, (held) => changes.push(held), {
    settleMs,
    now: () => clock.t,
    wait: (ms) => new Promise<void>((resolve) => waits.push({ ms, resolve })),
  });
  const flush = () => new Promise((r) => setTimeout(r, 0));
  return { fake, clock, waits, changes, holder, flush };
}

describe('hold and release', () => {
  test('hold twice with one reason takes once; a second reason needs no backend call; the last release gives back', async () => {
    const { fake, holder, changes } = setup();
    expect(await holder.hold('field')).toBe(true);
    expect(await holder.hold('field')).toBe(true);
    expect(await holder.hold('other')).toBe(true);
    expect(fake.calls).toEqual(['take']);
    expect(holder.state).toBe('held');
    await holder.release('other');
    expect(holder.held).toBe(true);
    expect(fake.calls).toEqual(['take']);
    await holder.release('field');
    expect(holder.state).toBe('idle');
    expect(fake.calls).toEqual(['take', 'give(true)']);
    expect(changes).toEqual([true, false]);
  });

  test('after a release, a new hold takes the keyboard again', async () => {
    const { fake, holder } = setup();
    await holder.hold('field');
    await holder.release('field');
    expect(holder.held).toBe(false);
    expect(await holder.hold('field')).toBe(true);
    expect(holder.held).toBe(true);
    expect(fake.calls).toEqual(['take', 'give(true)', 'take']);
  });

  test('releasing a reason that does not hold does nothing', async () => {
    const { fake, holder, changes } = setup();
    await holder.release('field');
    expect(fake.calls).toEqual([]);
    expect(changes).toEqual([]);
  });

  test('a refused take answers false and stays armed while the pointer is over the field', async () => {
    const { fake, holder, changes } = setup();
    await holder.pointerOverField(true);
    fake.takeAnswer = false;
    expect(await holder.hold('field')).toBe(false);
    expect(changes).toEqual([true, false]);
    expect(holder.state).toBe('armed');
    // The take armed the window already: no second arm.
    expect(fake.calls).toEqual(['arm', 'take']);
  });

  test('a refused take with the pointer gone disarms', async () => {
    const { fake, holder } = setup();
    fake.takeAnswer = false;
    expect(await holder.hold('field')).toBe(false);
    expect(holder.state).toBe('idle');
    expect(fake.calls).toEqual(['take', 'disarm']);
  });

  test('a failing take removes the reason, re-arms and passes the failure on', async () => {
    const { fake, holder, changes } = setup();
    await holder.pointerOverField(true);
    fake.takeAnswer = new Error('no shell');
    await expect(holder.hold('field')).rejects.toThrow('no shell');
    expect(holder.held).toBe(false);
    expect(changes).toEqual([true, false]);
    expect(holder.state).toBe('armed');
    expect(fake.calls).toEqual(['arm', 'take', 'arm']);
  });

  test('while held the pointer only records its wish; arming resumes after the give-back', async () => {
    const { fake, holder } = setup();
    await holder.hold('field');
    await holder.pointerOverField(true);
    expect(fake.calls).toEqual(['take']);
    await holder.release('field');
    expect(fake.calls).toEqual(['take', 'give(true)', 'arm']);
    expect(holder.state).toBe('armed');
  });

  test('a failed arm leaves the holder idle', async () => {
    const { fake, holder } = setup();
    fake.failArm = true;
    await expect(holder.pointerOverField(true)).rejects.toThrow('arm failed');
    expect(holder.state).toBe('idle');
  });
});

describe('drop', () => {
  test('refused within the settle time of a take or give, with nobody holding, or while a hold is queued', async () => {
    const { fake, holder, clock } = setup();
    expect(await holder.drop()).toBe(false); // nobody holds
    await holder.hold('field');
    clock.t += 499;
    expect(await holder.drop()).toBe(false);
    clock.t += 1;
    const queuedHold = holder.hold('other');
    expect(await holder.drop()).toBe(false);
    await queuedHold;
    expect(fake.calls).toEqual(['take']);
  });

  test('accepted later: gives without restoring and leaves the foreground alone', async () => {
    const { fake, holder, clock, changes } = setup();
    await holder.hold('field');
    clock.t += 500;
    expect(await holder.drop()).toBe(true);
    expect(holder.held).toBe(false);
    expect(changes).toEqual([true, false]);
    expect(fake.calls).toEqual(['take', 'give(false)']);
    // A drop right after that give is its echo.
    await holder.hold('field');
    clock.t += 100;
    expect(await holder.drop()).toBe(false);
  });
});

describe('give-backs after an activation nobody asked for', () => {
  test('a press outside a field long after the last disarm asks nothing', async () => {
    const { fake, holder, clock } = setup();
    await holder.pointerOverField(true);
    await holder.pointerOverField(false);
    clock.t += 501;
    expect(await holder.pressOutsideField()).toBe('none');
    expect(fake.calls).toEqual(['arm', 'disarm']);
  });

  test('a press outside a field while armed gives the foreground back when the overlay is in front', async () => {
    const { fake, holder } = setup();
    await holder.pointerOverField(true);
    expect(await holder.pressOutsideField()).toBe('handed back');
    // Still over a field as far as the holder knows: re-armed.
    expect(fake.calls).toEqual(['arm', 'isForeground', 'give(true)', 'arm']);
    fake.foreground = false;
    expect(await holder.pressOutsideField()).toBe('none');
    fake.foreground = true;
    fake.giveAnswer = false;
    expect(await holder.pressOutsideField()).toBe('not handed back');
  });

  test('focusGained soon after a disarm waits the settle time, then hands back', async () => {
    const { fake, holder, clock, waits, flush } = setup();
    await holder.pointerOverField(true);
    await holder.pointerOverField(false);
    clock.t += 300;
    const answer = holder.focusGained();
    await flush();
    expect(waits.map((w) => w.ms)).toEqual([500]);
    expect(await holder.focusGained()).toBe('none'); // one waits already
    waits[0].resolve();
    expect(await answer).toBe('handed back');
    expect(fake.calls).toEqual(['arm', 'disarm', 'isForeground', 'give(true)']);
  });

  test('focusGained while a press on a field takes the keyboard answers none', async () => {
    const { fake, holder, waits, flush } = setup();
    await holder.pointerOverField(true);
    const answer = holder.focusGained();
    await flush();
    const hold = holder.hold('field');
    waits[0].resolve();
    expect(await answer).toBe('none');
    expect(await hold).toBe(true);
    expect(fake.calls).toEqual(['arm', 'take']);
  });

  test('focusGained while held or long after a disarm answers none without waiting', async () => {
    const { holder, waits, clock } = setup();
    expect(await holder.focusGained()).toBe('none');
    await holder.hold('field');
    expect(await holder.focusGained()).toBe('none');
    clock.t += 10_000;
    expect(waits).toHaveLength(0);
  });
});

describe('refreshRemembered', () => {
  test('only while armed', async () => {
    const { fake, holder } = setup();
    await holder.refreshRemembered();
    await holder.pointerOverField(true);
    await holder.refreshRemembered();
    await holder.hold('field');
    await holder.refreshRemembered();
    expect(fake.calls).toEqual(['arm', 'remember', 'take']);
  });
});
