// The README's esbuild plugin and Jest resolver (examples/tools) inside the real tools: the same
// bundle and the same module paths as each tool's own resolver gives, and modpath's errors
// reported as the tool reports its own. esbuild and Jest come from tests/tools/package.json
// (`npm install --prefix tests/tools`).
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const { makeTree } = require('../js/helpers');

const root = path.resolve(__dirname, '..', '..');
const esbuild = require('esbuild');
const { checkingResolver, runJestChecked } = require('./jest_run');
const esbuildPlugin = require(path.join(root, 'examples', 'tools', 'esbuild-plugin.js'));

// A Jest resolver that answers with the README's and records Jest's default answer beside it.
const CHECKING_RESOLVER = checkingResolver(
  path.join(root, 'examples', 'tools', 'jest-resolver.js'),
);

// A project whose imports take the roads an adapter must get right: exports conditions, a
// browser mapping to nothing, a built-in, a query on a request, a package without side effects.
const project = {
  'package.json': { name: 'app', browser: { './src/node-only.js': false } },
  'src/main.js': [
    "import { dual } from 'dual';",
    "import { helper } from './helper';",
    "import './node-only.js';",
    "import { join } from 'node:path';",
    "import data from './data.json?raw';",
    "import 'pure';",
    'console.log(dual, helper, join, data);',
  ].join('\n'),
  'src/helper.js': 'export const helper = 1;',
  'src/node-only.js': 'console.log("node only");',
  'src/data.json': '{"x": 1}',
  'node_modules/dual/package.json': {
    name: 'dual',
    exports: { browser: './browser.js', import: './module.js', default: './main.js' },
  },
  'node_modules/dual/browser.js': 'export const dual = "browser";',
  'node_modules/dual/module.js': 'export const dual = "module";',
  'node_modules/dual/main.js': 'export const dual = "main";',
  'node_modules/pure/package.json': { name: 'pure', sideEffects: false, main: 'index.js' },
  'node_modules/pure/index.js': 'console.log("dropped: nothing is imported and no side effects");',
};

async function bundle(dir, plugins) {
  const result = await esbuild.build({
    entryPoints: [path.join(dir, 'src', 'main.js')],
    bundle: true,
    write: false,
    metafile: true,
    format: 'esm',
    platform: 'browser',
    external: ['node:*'],
    logLevel: 'silent',
    plugins,
    loader: { '.json': 'json' },
  });
  return { code: result.outputFiles[0].text, inputs: Object.keys(result.metafile.inputs).sort() };
}

describe('the esbuild plugin', () => {
  test('gives the bundle esbuild gives with its own resolver', async () => {
    const dir = makeTree(project);
    const own = await bundle(dir, []);
    const ours = await bundle(dir, [
      esbuildPlugin({
        conditionNames: ['browser', 'import'],
        browserField: true,
        extensions: ['.js', '.json'],
      }),
    ]);
    // Paths in the metafile are relative to the working directory for both; the ignored file is
    // in a namespace of its own with the plugin, and `(disabled)` in esbuild's.
    const plain = (inputs) => inputs.filter((p) => !p.includes('node-only'));
    assert.deepEqual(plain(ours.inputs), plain(own.inputs));
    assert.ok(
      ours.inputs.some((p) => p.startsWith('modpath-empty:')),
      ours.inputs.join(', '),
    );
    assert.match(ours.code, /"browser"/);
    assert.doesNotMatch(ours.code, /node only|dropped:/);
    assert.doesNotMatch(own.code, /node only|dropped:/);
  });

  test("looks in esbuild's nodePaths after node_modules, as esbuild does", async () => {
    const dir = makeTree({
      'src/main.js': "import { a } from 'vend'; import { b } from 'both'; console.log(a, b);",
      'vendor/vend/package.json': { name: 'vend', exports: { import: './m.js' } },
      'vendor/vend/m.js': 'export const a = "vendored";',
      'vendor/both.js': 'export const b = "vendor copy";',
      'node_modules/both/index.js': 'export const b = "node_modules copy";',
    });
    const build = (plugins) =>
      esbuild.build({
        entryPoints: [path.join(dir, 'src', 'main.js')],
        bundle: true,
        write: false,
        metafile: true,
        format: 'esm',
        logLevel: 'silent',
        nodePaths: [path.join(dir, 'vendor')],
        plugins,
      });
    const own = await build([]);
    const ours = await build([esbuildPlugin({ conditionNames: ['import'] })]);
    const inputs = (result) => Object.keys(result.metafile.inputs).sort();
    assert.deepEqual(inputs(ours), inputs(own));
    assert.match(ours.outputFiles[0].text, /vendored/);
    assert.match(ours.outputFiles[0].text, /node_modules copy/);
  });

  test("a failed resolve is an esbuild error with modpath's message", async () => {
    const dir = makeTree({ ...project, 'src/main.js': "import './missing';" });
    await assert.rejects(bundle(dir, [esbuildPlugin()]), (err) => {
      assert.equal(err.errors.length, 1);
      assert.match(err.errors[0].text, /Resolve '\.\/missing' failed in/);
      return true;
    });
  });
});

describe('the Jest resolver', () => {
  test("finds what Jest's own resolver finds, and Jest runs the suite with it", async () => {
    const dir = makeTree({
      'package.json': { name: 'suite' },
      'lib/util.js': 'module.exports = 2;',
      'lib/index.js': 'module.exports = require("./util") + require("dual");',
      'node_modules/dual/package.json': {
        name: 'dual',
        exports: { import: './module.mjs', require: './main.js' },
      },
      'node_modules/dual/main.js': 'module.exports = 40;',
      'node_modules/dual/module.mjs': 'export default 0;',
      'sum.test.js': [
        "const sum = require('./lib');",
        "const { join } = require('node:path');",
        "test('sum', () => { expect(sum).toBe(42); expect(typeof join).toBe('function'); });",
      ].join('\n'),
      'check-resolver.js': CHECKING_RESOLVER,
    });
    const answers = await runJestChecked(dir);
    const asked = answers.map((a) => a.request);
    for (const request of ['./lib', './util', 'dual']) assert.ok(asked.includes(request), asked);
    assert.ok(answers.some((a) => a.mine === path.join(dir, 'node_modules', 'dual', 'main.js')));
  });

  test("honours moduleDirectories and modulePaths as Jest's own resolver does", async () => {
    const dir = makeTree({
      'package.json': { name: 'dirs' },
      // Each name is looked for up to the root before the next: lib/web_modules/lvl is nearer,
      // node_modules/lvl is found first.
      'lib/index.js':
        'module.exports = [require("lvl"), require("wlib"), require("own"), ' +
        'require("shared")].join(" ");',
      'lib/web_modules/lvl/index.js': 'module.exports = "near";',
      'node_modules/lvl/index.js': 'module.exports = "lvl";',
      'web_modules/wlib/package.json': { name: 'wlib', exports: { require: './cjs.js' } },
      'web_modules/wlib/cjs.js': 'module.exports = "wlib";',
      'src/own/index.js': 'module.exports = "own";',
      'vendor/shared.js': 'module.exports = "shared";',
      'dirs.test.js': [
        "const all = require('./lib');",
        "test('dirs', () => { expect(all).toBe('lvl wlib own shared'); });",
      ].join('\n'),
      'check-resolver.js': CHECKING_RESOLVER,
    });
    const answers = await runJestChecked(dir, {
      moduleDirectories: ['node_modules', 'web_modules', '<rootDir>/src'],
      modulePaths: ['<rootDir>/vendor'],
    });
    const asked = answers.map((a) => a.request);
    for (const request of ['lvl', 'wlib', 'own', 'shared'])
      assert.ok(asked.includes(request), asked);
  });

  test('a request that does not resolve throws, as Jest expects of a resolver', () => {
    const resolver = require(path.join(root, 'examples', 'tools', 'jest-resolver.js'));
    const dir = makeTree({ 'a.js': '' });
    assert.equal(resolver('./a', { basedir: dir }), fs.realpathSync(path.join(dir, 'a.js')));
    assert.throws(() => resolver('./nope', { basedir: dir }), { kind: 'NotFound' });
  });
});

// esbuild keeps a bare `import 'pkg/file'` only when the file may have side effects, so the
// markers left in its bundle are its answers; hasSideEffects must give the same for each file.
describe('hasSideEffects against esbuild', () => {
  const { Resolver } = require(root);
  const files = [
    'index.js',
    'a.css',
    'src/a.css',
    'src/polyfill.js',
    'src/util.js',
    'lib/x/register.js',
    'lib/register.js',
    'lib/x/y/register.js',
    'es/setup.js',
    'cjs/setup.js',
    'umd/setup.js',
    'deep/a/b/file.js',
    'file.js',
    'src/file.js',
    'q.js',
    'qq.js',
  ];
  const rows = [
    // [sideEffects, and where esbuild differs: modpath's answer and esbuild's]
    [false],
    [true],
    [[]],
    [['*.css']],
    [['./src/polyfill.js', './lib/**/register.js']],
    // esbuild takes braces as written; webpack, and modpath, as alternatives.
    [['./{es,cjs}/setup.js'], ['es/setup.js', 'cjs/setup.js'], []],
    [['file.js']],
    [['./src/*.js']],
    [['?.js']],
    [['**/a/**']],
    [['src/**']],
    [['./*.js']],
  ];
  for (const [sideEffects, oursWhereDifferent, esbuilds] of rows) {
    test(`sideEffects ${JSON.stringify(sideEffects)}`, async () => {
      const tree = { 'node_modules/pkg/package.json': { name: 'pkg', sideEffects } };
      for (const f of files) tree[`node_modules/pkg/${f}`] = `console.log("M:${f}");`;
      tree['main.js'] = files.map((f) => `import "pkg/${f}";`).join('\n');
      const dir = makeTree(tree);
      const result = await esbuild.build({
        entryPoints: [path.join(dir, 'main.js')],
        bundle: true,
        write: false,
        format: 'esm',
        logLevel: 'silent',
        loader: { '.css': 'js' },
      });
      const code = result.outputFiles[0].text;
      const resolver = new Resolver();
      const ours = files.filter((f) =>
        resolver.hasSideEffects(path.join(dir, 'node_modules', 'pkg', f)),
      );
      const theirs = files.filter((f) => code.includes(`M:${f}"`));
      if (oursWhereDifferent) {
        assert.deepEqual(theirs, esbuilds, 'esbuild changed: the difference is gone');
        assert.deepEqual(ours, oursWhereDifferent);
      } else {
        assert.deepEqual(ours, theirs);
      }
    });
  }
});
