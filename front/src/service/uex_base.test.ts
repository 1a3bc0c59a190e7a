import { afterEach, describe, expect, it, vi } from 'vitest';

function pageWith(content: string | null) {
  (globalThis as any).document = {
    querySelector: (sel: string) => (sel === 'meta[name="holvane-uex-base"]' && content !== null ? { content } : null),
  };
}

async function freshBase() {
  vi.resetModules();
  return (await import('./uex_base')).uexBaseUrl;
}

describe('uexBaseUrl', () => {
  afterEach(() => {
    delete (globalThis as any).document;
  });

  it.each([
    ['https://api.uexcorp.space/2.0', 'https://api.uexcorp.space/2.0'],
    ['https://127.0.0.1:4443/2.0', 'https://127.0.0.1:4443/2.0'],
    [' https://mirror.test/2.0 ', 'https://mirror.test/2.0'],
  ])('meta %j gives %s: the shell decided the address', async (content, expected) => {
    pageWith(content);
    expect((await freshBase())()).toBe(expected);
  });

  it.each([null, '', '   '])('without an address from the shell (meta %j) it fails plainly', async (content) => {
    pageWith(content);
    expect(await freshBase()).toThrow('the shell gave the page no price-service address');
  });

  it('reads the page once', async () => {
    pageWith('https://one.test/2.0');
    const base = await freshBase();
    expect(base()).toBe('https://one.test/2.0');
    pageWith('https://two.test/2.0');
    expect(base()).toBe('https://one.test/2.0');
  });

  it('outside a page there is no address', async () => {
    expect(await freshBase()).toThrow('no price-service address');
  });
});
