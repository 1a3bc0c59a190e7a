// Runs the page-side benchmarks of this folder with the page's Vitest; see suggest.bench.ts.
// Vite's caches go to the page's node_modules, not into this folder.
export default {
  cacheDir: '../front/node_modules/.vite-bench',
  test: { include: ['*.bench.ts'], environment: 'node', testTimeout: 600_000 },
};
