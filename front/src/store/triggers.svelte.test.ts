import { describe, expect, it } from 'vitest';
import { settle, storeFixture, type StoreFixture, fileFixture } from './testing/store_fixture';
import { createLogger } from '../log';
import { bindTriggers, triggersBound, type TriggerShell } from '../overlay';

const t = fileFixture();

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
    t.fx = await storeFixture();
    t.fx.store.log = createLogger({ write() {} }, 'warn');
    const calls = realBinding(t.fx);
    await t.fx.store.applyTriggers();
    expect(calls).toEqual([]);
    await t.fx.store.updateSetting('hotkeyDepart', 'F7');
    await t.fx.store.updateSetting('hotkeyDepart', '');
    await t.fx.store.applyTriggers();
    expect(calls).toEqual([
      { panel: '', depart: 'F7', arrive: '' },
      { panel: '', depart: '', arrive: '' },
    ]);
  });

  it('a suspended binding waits; a refusal that is not Russian shows the generic message', async () => {
    t.fx = await storeFixture();
    t.fx.win.bindAnswer = () => ({
      errors: { panel: 'hook thread failed', depart: null, arrive: 'Неизвестная клавиша' },
      reached: true,
    });
    await t.fx.store.updateSetting('hotkeyPanel', 'F9');
    expect(t.fx.store.triggerErrors).toEqual({
      panel: 'Не удалось включить клавиши. Подробности в логе.',
      depart: null,
      arrive: 'Неизвестная клавиша',
    });
    expect(t.fx.log.named('trigger error not shown as it is')).toHaveLength(1);
    await t.fx.store.suspendTriggers();
    await t.fx.store.applyTriggers();
    expect(t.fx.win.binds.at(-1)).toEqual({ panel: '', depart: '', arrive: '' });
    await t.fx.store.resumeTriggers();
    expect(t.fx.win.binds.at(-1)).toEqual({ panel: 'F9', depart: '', arrive: '' });
  });

  it('the depart key marks through the trade queue', async () => {
    t.fx = await storeFixture();
    await t.fx.store.updateSetting('hotkeyDepart', 'F7');
    t.fx.win.handlers?.depart();
    await settle();
    expect(t.fx.log.named('mark')[0].data).toEqual({ type: 'depart' });
    expect(t.fx.store.flash).toBe('Нет активного рейса');
  });
});
