// modpath/rollup inside Rollup 4 with @rollup/plugin-commonjs: on each fixture the same modules
// and the same output bytes as @rollup/plugin-node-resolve gives with the same options, `null`
// on a miss so that the next plugin answers, and dedupe.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const { makeTree } = require('../js/helpers');

const root = path.resolve(__dirname, '..', '..');
const { rollup } = require('rollup');
const nodeResolve = require('@rollup/plugin-node-resolve').default;
const commonjs = require('@rollup/plugin-commonjs').default;
const modpathRollup = require(path.join(root, 'lib', 'adapters', 'rollup.js'));

const json = {
  name: 'json',
  transform: (code, id) => (id.endsWith('.json') ? `export default ${code};` : null),
};

async function build(dir, entry, resolvePlugin, more = []) {
  const bundle = await rollup({
    input: path.join(dir, entry),
    plugins: [resolvePlugin, ...more, commonjs(), json],
    onwarn() {},
  });
  const { output } = await bundle.generate({ format: 'esm', inlineDynamicImports: true });
  await bundle.close();
  const modules = bundle.cache.modules.map((m) => m.id).sort();
  return { modules, code: output[0].code };
}

const mixed = {
  'package.json': { name: 'app' },
  'src/main.js': [
    "import { esm } from 'dual';",
    "import cjs from './legacy.cjs';",
    "import { join } from 'node:path';",
    "import fs from 'fs';",
    "import 'pure';",
    "import 'pure/kept.js';",
    "import data from './data.json';",
    'console.log(esm, cjs, join, fs, data);',
  ].join('\n'),
  'src/legacy.cjs': "module.exports = require('dual') + require('./util');",
  'src/util.js': 'module.exports = "util";',
  'src/data.json': '{"x": 1}',
  'node_modules/dual/package.json': {
    name: 'dual',
    exports: {
      browser: { import: './b.mjs', require: './b.cjs' },
      import: './m.mjs',
      require: './c.cjs',
    },
  },
  'node_modules/dual/m.mjs': 'export const esm = "ESM";',
  'node_modules/dual/c.cjs': 'module.exports = "CJS";',
  'node_modules/dual/b.mjs': 'export const esm = "BROWSER ESM";',
  'node_modules/dual/b.cjs': 'module.exports = "BROWSER CJS";',
  'node_modules/pure/package.json': { name: 'pure', sideEffects: ['./kept.js'], main: 'i.js' },
  'node_modules/pure/i.js': 'console.log("DROPPED");',
  'node_modules/pure/kept.js': 'console.log("KEPT");',
  'node_modules/fields/package.json': { name: 'fields', main: 'main.js', module: 'module.js' },
};

describe('modpath/rollup gives what @rollup/plugin-node-resolve gives', () => {
  const rows = [
    ['require and import conditions, built-ins, sideEffects', mixed, {}],
    ['the same for the browser', mixed, { browser: true }],
    ['extra export conditions', mixed, { exportConditions: ['node'] }],
  ];
  for (const [name, tree, options] of rows) {
    test(name, async () => {
      const dir = makeTree(tree);
      const own = await build(dir, 'src/main.js', nodeResolve(options));
      const ours = await build(dir, 'src/main.js', modpathRollup(options));
      assert.deepEqual(ours.modules, own.modules);
      assert.equal(ours.code, own.code);
      assert.match(ours.code, options.browser ? /BROWSER CJS/ : /"CJS"/);
      assert.match(ours.code, /KEPT/);
      assert.doesNotMatch(ours.code, /DROPPED/);
    });
  }

  test('a miss is null, so that the next plugin answers', async () => {
    const dir = makeTree({
      'src/main.js': "import v from 'virtual-thing'; console.log(v);",
    });
    const virtual = {
      name: 'virtual',
      resolveId: (id) => (id === 'virtual-thing' ? '\0virtual' : null),
      load: (id) => (id === '\0virtual' ? 'export default "VIRTUAL";' : null),
    };
    const ours = await build(dir, 'src/main.js', modpathRollup(), [virtual]);
    assert.match(ours.code, /VIRTUAL/);
  });

  test('a dedupe package is the root copy from every importer', async () => {
    const dir = makeTree({
      'src/main.js': "import a from 'react'; import b from 'lib'; console.log(a, b);",
      'node_modules/react/index.js': 'export default "ROOT REACT";',
      'node_modules/lib/index.js': "import r from 'react'; export default r;",
      'node_modules/lib/node_modules/react/index.js': 'export default "NESTED REACT";',
    });
    const own = await build(dir, 'src/main.js', nodeResolve({ dedupe: ['react'], rootDir: dir }));
    const ours = await build(
      dir,
      'src/main.js',
      modpathRollup({ dedupe: ['react'], rootDir: dir }),
    );
    assert.deepEqual(ours.modules, own.modules);
    assert.doesNotMatch(ours.code, /NESTED/);
    const plain = await build(dir, 'src/main.js', modpathRollup());
    assert.match(plain.code, /NESTED/);
  });

  test("a subpath not exported fails the build with modpath's message", async () => {
    const dir = makeTree({
      'src/main.js': "import 'pkg/private';",
      'node_modules/pkg/package.json': { name: 'pkg', exports: { '.': './i.js' } },
      'node_modules/pkg/private.js': '',
    });
    await assert.rejects(build(dir, 'src/main.js', modpathRollup()), /not exported/);
  });
});
