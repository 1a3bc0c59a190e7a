// Runs the page benchmarks that drive the application store (Svelte runes) with
// the page's Vitest and its Svelte plugin, compiled for the browser runtime as
// the page's own tests are; see trade_journal.bench.ts.
import { createRequire } from 'node:module';

const front = createRequire(new URL('../front/package.json', import.meta.url));
const { svelte } = await import(front.resolve('@sveltejs/vite-plugin-svelte'));

export default {
  cacheDir: '../front/node_modules/.vite-bench',
  plugins: [svelte({ dynamicCompileOptions: () => ({ generate: 'client' }) })],
  resolve: { conditions: ['browser'] },
  test: { include: ['*.bench.ts'], environment: 'node', testTimeout: 600_000 },
};
