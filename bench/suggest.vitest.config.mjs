// Runs the page-side benchmarks of this folder with the page's Vitest; see suggest.bench.ts.
export default { test: { include: ['*.bench.ts'], environment: 'node', testTimeout: 600_000 } };
