// ESLint for the project's own JavaScript: the package (index.*, addon.js, lib/, bin/), the scripts,
// the tests and the adapters of the examples. Formatting is Prettier's (scripts/check-js.sh).
import js from '@eslint/js';
import globals from 'globals';

export default [
  {
    ignores: [
      'build*/**',
      'node_modules/**',
      'bench/**',
      'fuzz/**',
      'examples/demo/**',
      'tests/tools/node_modules/**',
    ],
  },
  js.configs.recommended,
  {
    files: ['**/*.js', '**/*.cjs'],
    languageOptions: { ecmaVersion: 2023, sourceType: 'commonjs', globals: { ...globals.node } },
  },
  {
    files: ['**/*.mjs'],
    languageOptions: { ecmaVersion: 2023, sourceType: 'module', globals: { ...globals.node } },
  },
  {
    files: ['tests/tools/**/*.js', 'examples/tools/**/*.js'],
    languageOptions: { globals: { ...globals.node, ...globals.jest } },
  },
  {
    rules: {
      // An unused argument often documents a callback's shape; unused variables are mistakes.
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
      'no-empty': ['error', { allowEmptyCatch: true }],
      eqeqeq: ['error', 'always', { null: 'ignore' }],
      'prefer-const': 'error',
      'no-var': 'error',
      // Terminal output and its tests match control characters on purpose.
      'no-control-regex': 'off',
    },
  },
];
