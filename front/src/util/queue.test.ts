import { describe, expect, it } from 'vitest';
import { newestGuard, serialQueue } from './queue';

const tick = () => new Promise((r) => setTimeout(r, 1));

describe('serialQueue', () => {
  it('runs jobs one at a time in order, past a failure, each caller getting its own outcome', async () => {
    const q = serialQueue();
    const log: string[] = [];
    const job =
      (name: string, fail = false) =>
      async () => {
        log.push(`start ${name}`);
        await tick();
        log.push(`end ${name}`);
        if (fail) throw new Error(name);
        return name;
      };
    const a = q(job('a'));
    const b = q(job('b', true));
    const c = q(job('c'));
    expect(q.pending()).toBe(3);
    await expect(a).resolves.toBe('a');
    await expect(b).rejects.toThrow('b');
    await expect(c).resolves.toBe('c');
    expect(q.pending()).toBe(0);
    expect(log).toEqual(['start a', 'end a', 'start b', 'end b', 'start c', 'end c']);
  });

  it('counts a job as done by the time its caller resumes, also for a job that throws at once', async () => {
    const q = serialQueue();
    await expect(
      q(() => {
        throw new Error('sync');
      }),
    ).rejects.toThrow('sync');
    expect(q.pending()).toBe(0);
    await q(async () => 1);
    expect(q.pending()).toBe(0);
  });
});

describe('newestGuard', () => {
  it('keeps a check true only until the next begin', () => {
    const g = newestGuard();
    const first = g.begin();
    expect(first()).toBe(true);
    const second = g.begin();
    expect([first(), second()]).toEqual([false, true]);
  });
});
