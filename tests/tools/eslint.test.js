// modpath/eslint inside ESLint 9: with eslint-plugin-import-x (interface version 3) and
// eslint-plugin-import (version 2), `no-unresolved` finds what it finds with the plugin's own
// node resolver on a JavaScript project, and with each file's tsconfig, only the truly missing
// imports of a TypeScript project.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const { makeTree } = require('../js/helpers');

const root = path.resolve(__dirname, '..', '..');
const { ESLint } = require('eslint');
const importX = require('eslint-plugin-import-x');
const importPlugin = require('eslint-plugin-import');
const adapterPath = path.join(root, 'lib', 'adapters', 'eslint.js');
const modpathEslint = require(adapterPath);

async function findings(dir, config, rule) {
  const eslint = new ESLint({ cwd: dir, overrideConfigFile: true, overrideConfig: config });
  const results = await eslint.lintFiles(['**/*.{js,ts,mjs}']);
  return results
    .flatMap((r) =>
      r.messages.map((m) => {
        assert.equal(m.ruleId, rule, m.message);
        return `${path.relative(dir, r.filePath)}:${m.line} ${m.message}`;
      }),
    )
    .sort();
}

const importXConfig = (resolver) => [
  {
    files: ['**/*.{js,ts,mjs}'],
    languageOptions: { sourceType: 'module', ecmaVersion: 'latest' },
    plugins: { 'import-x': importX },
    settings: { 'import-x/resolver-next': [resolver] },
    rules: { 'import-x/no-unresolved': 'error' },
  },
];

const importConfig = (resolverSetting) => [
  {
    files: ['**/*.{js,ts,mjs}'],
    languageOptions: { sourceType: 'module', ecmaVersion: 'latest' },
    plugins: { import: importPlugin },
    settings: { 'import/resolver': resolverSetting },
    rules: { 'import/no-unresolved': 'error' },
  },
];

const jsProject = {
  'package.json': { name: 'app', type: 'module' },
  'src/main.js': [
    "import './util.js';",
    "import './missing.js';",
    "import 'dual';",
    "import 'dual/private';",
    "import 'node:fs';",
    "import 'path';",
    "import 'not-installed';",
    "import 'plain';",
    "import 'plain/lib/extra';",
  ].join('\n'),
  'src/util.js': 'export {};',
  'node_modules/dual/package.json': { name: 'dual', exports: { '.': { import: './m.js' } } },
  'node_modules/dual/m.js': '',
  'node_modules/dual/private.js': '',
  'node_modules/plain/package.json': { name: 'plain', main: 'lib/index.js' },
  'node_modules/plain/lib/index.js': '',
  'node_modules/plain/lib/extra.js': '',
};

// Two projects, each with its own tsconfig `paths` for `@lib`; `.js` imports of `.ts` files.
const tsProjects = {
  'package.json': { name: 'mono', type: 'module' },
  'a/tsconfig.json': { compilerOptions: { baseUrl: '.', paths: { '@lib/*': ['lib/*'] } } },
  'a/main.ts': "import '@lib/one.js';\nimport './other.js';\nimport '@lib/two.js';",
  'a/lib/one.ts': 'export {};',
  'a/other.ts': 'export {};',
  'b/tsconfig.json': { compilerOptions: { paths: { '@lib/*': ['./src/lib/*'] } } },
  'b/main.ts': "import '@lib/two.js';\nimport '@lib/one.js';",
  'b/src/lib/two.ts': 'export {};',
};

describe('modpath/eslint in ESLint', () => {
  test('import-x: the findings of its own node resolver on a JavaScript project', async () => {
    const dir = makeTree(jsProject);
    const own = await findings(
      dir,
      importXConfig(importX.createNodeResolver()),
      'import-x/no-unresolved',
    );
    const ours = await findings(
      dir,
      importXConfig(modpathEslint.createResolver()),
      'import-x/no-unresolved',
    );
    assert.deepEqual(ours, own);
    assert.equal(ours.length, 3, ours.join('\n')); // missing.js, dual/private, not-installed
  });

  test('eslint-plugin-import, interface 2: the findings of its node resolver', async () => {
    const dir = makeTree(jsProject);
    const own = await findings(dir, importConfig({ node: {} }), 'import/no-unresolved');
    const ours = await findings(dir, importConfig({ [adapterPath]: {} }), 'import/no-unresolved');
    // eslint-import-resolver-node reads no `exports`: `dual` (no main) is unresolved there and
    // `dual/private` found; modpath reads them as Node does.
    const differ = (f) => /'dual(\/private)?'/.test(f);
    assert.deepEqual(
      ours.filter((f) => !differ(f)),
      own.filter((f) => !differ(f)),
    );
    assert.deepEqual(ours.filter(differ), [
      "src/main.js:4 Unable to resolve path to module 'dual/private'.",
    ]);
  });

  test("each file's own tsconfig: only the truly missing imports", async () => {
    const dir = makeTree(tsProjects);
    const rule = 'import-x/no-unresolved';
    const ours = await findings(dir, importXConfig(modpathEslint.createResolver()), rule);
    assert.deepEqual(ours, [
      "a/main.ts:3 Unable to resolve path to module '@lib/two.js'.",
      "b/main.ts:2 Unable to resolve path to module '@lib/one.js'.",
    ]);
    // Without tsconfig, every alias is unresolved.
    const own = await findings(dir, importXConfig(importX.createNodeResolver()), rule);
    assert.equal(own.length, 5, own.join('\n'));
    const v2 = await findings(dir, importConfig({ [adapterPath]: {} }), 'import/no-unresolved');
    assert.deepEqual(
      v2,
      ours.map((f) => f),
    );
  });
});
