// modpath/rollup inside Vite 6: the same modules and output bytes as Vite's own resolver for a
// client library build and an SSR build (packages left external there, as Vite leaves them), and
// Vite's watch mode rebuilding on an edited `main`, a created file and a deleted one.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { describe, test } = require('node:test');

const { makeTree } = require('../js/helpers');

const root = path.resolve(__dirname, '..', '..');
const modpathRollup = require(path.join(root, 'lib', 'adapters', 'rollup.js'));

async function build(dir, entry, ssr, plugins, resolve = {}) {
  const vite = await import('vite');
  const modules = new Set();
  const out = await vite.build({
    root: dir,
    configFile: false,
    logLevel: 'silent',
    resolve,
    plugins: [...plugins, { name: 'record', moduleParsed: (info) => modules.add(info.id) }],
    build: {
      write: false,
      minify: false,
      ...(ssr ? { ssr: entry } : { lib: { entry, formats: ['es'], fileName: 'out' } }),
    },
  });
  const output = Array.isArray(out) ? out[0] : out;
  return { modules: [...modules].sort(), code: output.output[0].code };
}

const app = {
  'package.json': { name: 'app', type: 'module' },
  'src/main.js': [
    "import { dual } from 'dual';",
    "import { helper } from './helper';",
    "import legacy from './legacy.cjs';",
    "import 'pure';",
    "import 'pure/kept.js';",
    "import fields from 'fields';",
    "import uses from 'uses';",
    'console.log(dual, helper, legacy, fields, uses);',
  ].join('\n'),
  'src/helper.js': 'export const helper = 1;',
  'src/legacy.cjs': "module.exports = require('dual');",
  'node_modules/dual/package.json': {
    name: 'dual',
    exports: {
      browser: { import: './b.mjs', require: './b.cjs' },
      node: { import: './m.mjs', require: './c.cjs' },
      default: './m.mjs',
    },
  },
  'node_modules/dual/m.mjs': 'export const dual = "NODE ESM";',
  'node_modules/dual/c.cjs': 'exports.dual = "NODE CJS";',
  'node_modules/dual/b.mjs': 'export const dual = "BROWSER ESM";',
  'node_modules/dual/b.cjs': 'exports.dual = "BROWSER CJS";',
  'node_modules/pure/package.json': { name: 'pure', sideEffects: ['./kept.js'], main: 'i.js' },
  'node_modules/pure/i.js': 'console.log("DROPPED");',
  'node_modules/pure/kept.js': 'console.log("KEPT");',
  // A bare key in the importing package's `browser` field, as @mui/material maps
  // react-transition-group's CommonJS file to its ES one.
  'node_modules/uses/package.json': {
    name: 'uses',
    main: 'index.js',
    browser: { 'dep/cjs/x.js': 'dep/esm/x.js' },
  },
  'node_modules/uses/index.js': "import x from 'dep/cjs/x.js'; export default x;",
  'node_modules/dep/package.json': { name: 'dep' },
  'node_modules/dep/cjs/x.js': 'module.exports = "DEP CJS";',
  'node_modules/dep/esm/x.js': 'export default "DEP ESM";',
  'node_modules/fields/package.json': { name: 'fields', main: 'main.js', module: 'module.js' },
  'node_modules/fields/main.js': 'module.exports = "MAIN FIELD";',
  'node_modules/fields/module.js': 'export default "MODULE FIELD";',
};

describe('modpath/rollup gives what Vite gives with its own resolver', () => {
  for (const ssr of [false, true]) {
    test(ssr ? 'an SSR build' : 'a client build', async () => {
      const dir = makeTree(app);
      const own = await build(dir, 'src/main.js', ssr, []);
      const ours = await build(dir, 'src/main.js', ssr, [modpathRollup()]);
      assert.deepEqual(ours.modules, own.modules);
      assert.equal(ours.code, own.code);
      if (!ssr)
        assert.match(ours.code, /BROWSER CJS[\s\S]*MODULE FIELD|MODULE FIELD[\s\S]*BROWSER/);
    });
  }
});

test("Vite's resolve.alias with a RegExp key, and dedupe, applied before modpath's answer", async () => {
  const dir = makeTree({
    ...app,
    'src/main.js':
      "import a from '@lib/one'; import r from 'react'; import l from 'lib'; console.log(a, r, l);",
    'src/lib/one.js': 'export default "ONE";',
    'node_modules/react/package.json': { name: 'react', main: 'index.js' },
    'node_modules/react/index.js': 'export default "ROOT REACT";',
    'node_modules/lib/package.json': { name: 'lib', main: 'index.js' },
    'node_modules/lib/node_modules/react/package.json': { name: 'react', main: 'index.js' },
    'node_modules/lib/index.js': "import r from 'react'; export default r;",
    'node_modules/lib/node_modules/react/index.js': 'export default "NESTED REACT";',
  });
  const resolve = {
    alias: [{ find: /^@lib\/(.*)$/, replacement: path.join(dir, 'src', 'lib', '$1') }],
    dedupe: ['react'],
  };
  const own = await build(dir, 'src/main.js', false, [], resolve);
  const ours = await build(dir, 'src/main.js', false, [modpathRollup()], resolve);
  assert.deepEqual(ours.modules, own.modules);
  assert.equal(ours.code, own.code);
  assert.match(ours.code, /ONE/);
  assert.doesNotMatch(ours.code, /NESTED/);
});

test('modpath/rollup in Vite watch mode picks up main, a created file and a deleted one', () => {
  const dir = makeTree({});
  const r = spawnSync(process.execPath, [path.join(__dirname, 'vite-watch-child.js'), dir], {
    encoding: 'utf8',
    timeout: 60000,
  });
  assert.equal(r.stdout.trim(), 'ok', r.stderr);
});
