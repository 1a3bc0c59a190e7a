// The page's lint: TypeScript and Svelte rules, and the floors of the page.
// From the top: views → store → overlay and model → service → data → log → shell,
// with util beside the bottom. An import may point down or stay on its floor,
// never up; a view reads the store and the pure models, never model/io, service,
// data or shell.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import svelte from 'eslint-plugin-svelte';
import boundaries from 'eslint-plugin-boundaries';
import globals from 'globals';

// Each floor and what it may import besides itself. Floors that other work is
// still to fill (views, store, styles) are named here so their first file is bound.
const FLOORS = {
  app: ['views', 'store', 'overlay', 'model', 'model-io', 'service', 'data', 'log', 'shell', 'util', 'styles'],
  views: ['store', 'overlay', 'model', 'log', 'util', 'styles'],
  store: ['overlay', 'model', 'model-io', 'service', 'data', 'log', 'shell', 'util'],
  overlay: ['log', 'shell', 'util'],
  model: ['service', 'data', 'log', 'util'],
  'model-io': ['model', 'service', 'data', 'log', 'util'],
  service: ['data', 'log', 'shell', 'util'],
  data: ['log', 'shell', 'util'],
  log: ['shell', 'util'],
  shell: ['util'],
  util: [],
  styles: [],
};

// The first matching descriptor wins: model/io before model.
const ELEMENTS = [
  { type: 'model-io', pattern: 'src/model/io' },
  ...Object.keys(FLOORS)
    .filter((t) => t !== 'app' && t !== 'model-io')
    .map((type) => ({ type, pattern: `src/${type}` })),
];

// The start-up files beside the floors (main.ts and the automation surface)
// sit above all of them.
const FILES = [{ pattern: 'src/*.{ts,svelte}', category: 'app' }];

// Folders with a barrel are imported through it from outside; shell/ has none
// and is imported file by file. Test helpers under testing/ are imported deep.
const DEEP_INTO_BARREL = [
  String.raw`^(\.\./)+(log|data|service|util|overlay)/(?!testing/)`,
  String.raw`^(\.\./)+model/(?!testing/|io$|io/testing/)`,
];

// Command names and plugin calls belong to shell/ alone.
const SHELL_COMMANDS =
  '/^(plugin:.*|backup_db|place_window|set_log_level|take_foreground|restore_foreground|remember_foreground|panel_is_foreground|set_trigger_keys)$/';
const EVENT_NAMES = String.raw`/^[a-z]+:\/\/[a-z-]+$/`;

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...svelte.configs['flat/recommended'],
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  {
    files: ['**/*.svelte', '**/*.svelte.ts'],
    languageOptions: {
      parserOptions: { parser: tseslint.parser, extraFileExtensions: ['.svelte'] },
    },
  },
  {
    rules: {
      // The bridge, the event hook and the SQL rows are untyped by nature.
      '@typescript-eslint/no-explicit-any': 'off',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['src/**/*.{ts,svelte}'],
    plugins: { boundaries },
    settings: {
      'boundaries/elements': ELEMENTS,
      'boundaries/files': FILES,
      'import/resolver': { node: { extensions: ['.ts', '.js', '.mjs', '.svelte'] } },
    },
    rules: {
      'boundaries/dependencies': [
        'error',
        {
          default: 'disallow',
          policies: [
            ...Object.entries(FLOORS)
              .filter(([type]) => type !== 'app')
              .map(([type, below]) => ({
                from: { element: { type } },
                allow: { to: { element: { types: [type, ...below] } } },
              })),
            { from: { file: { categories: 'app' } }, allow: { to: { element: { types: FLOORS.app } } } },
            { from: { file: { categories: 'app' } }, allow: { to: { file: { categories: 'app' } } } },
          ],
          message:
            'the {{ from.element.type }} floor may not import {{ to.element.type }}: imports point down the floors only',
        },
      ],
      'boundaries/no-unknown-files': 'error',
      'no-restricted-imports': [
        'error',
        {
          patterns: DEEP_INTO_BARREL.map((regex) => ({
            regex,
            message: 'import this folder through its barrel (index.ts)',
          })),
        },
      ],
    },
  },
  {
    files: ['src/**/*.{ts,svelte}'],
    ignores: ['src/shell/**', 'src/**/*.test.ts'],
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector: `Literal[value=${SHELL_COMMANDS}]`,
          message: 'shell commands are called through the typed functions in src/shell/',
        },
        { selector: `Literal[value=${EVENT_NAMES}]`, message: 'event names live in src/shell/events.ts' },
      ],
    },
  },
);
