import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle, storeFixture, type StoreFixture } from './testing/store_fixture';
import { createLogger } from '../log';
import { bindTriggers, triggersBound, type TriggerShell } from '../overlay';

let fx: StoreFixture;

afterEach(() => {
  vi.useRealTimers();
  fx?.dispose();
});

describe('trigger keys', () => {
  function realBinding(f: StoreFixture) {
    const calls: Array<Record<string, string>> = [];
    const shell: TriggerShell = {
      setTriggerKeys: async (keys) => {
        calls.push({ ...keys });
        return [null, null, null];
      },
      onTrigger: async () => async () => undefined,
    };
    f.win.bindTriggers = (keys, handlers, log) => bindTriggers(keys, handlers, log, shell);
    f.win.triggersBound = triggersBound;
    return calls;
  }

  it('at log level warn, clearing every key unbinds once and then leaves the shell alone', async () => {
    fx = await storeFixture();
    fx.store.log = createLogger({ write() {} }, 'warn');
    const calls = realBinding(fx);
    await fx.store.applyTriggers();
    expect(calls).toEqual([]);
    await fx.store.updateSetting('hotkeyDepart', 'F7');
    await fx.store.updateSetting('hotkeyDepart', '');
    await fx.store.applyTriggers();
    expect(calls).toEqual([
      { panel: '', depart: 'F7', arrive: '' },
      { panel: '', depart: '', arrive: '' },
    ]);
  });

  it('a suspended binding waits; a refusal that is not Russian shows the generic message', async () => {
    fx = await storeFixture();
    fx.win.bindAnswer = () => ({
      errors: { panel: 'hook thread failed', depart: null, arrive: 'Неизвестная клавиша' },
      reached: true,
    });
    await fx.store.updateSetting('hotkeyPanel', 'F9');
    expect(fx.store.triggerErrors).toEqual({
      panel: 'Не удалось включить клавиши. Подробности в логе.',
      depart: null,
      arrive: 'Неизвестная клавиша',
    });
    expect(fx.log.named('trigger error not shown as it is')).toHaveLength(1);
    await fx.store.suspendTriggers();
    await fx.store.applyTriggers();
    expect(fx.win.binds.at(-1)).toEqual({ panel: '', depart: '', arrive: '' });
    await fx.store.resumeTriggers();
    expect(fx.win.binds.at(-1)).toEqual({ panel: 'F9', depart: '', arrive: '' });
  });

  it('the depart key marks through the trade queue', async () => {
    fx = await storeFixture();
    await fx.store.updateSetting('hotkeyDepart', 'F7');
    fx.win.handlers?.depart();
    await settle();
    expect(fx.log.named('mark')[0].data).toEqual({ type: 'depart' });
    expect(fx.store.flash).toBe('Нет активного рейса');
  });
});
