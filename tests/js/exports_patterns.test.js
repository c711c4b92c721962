// `exports` and `imports` keys whose "*" has text after it, with overlapping keys and null
// targets, each request answered by modpath and by Node.js itself (require.resolve and
// import.meta.resolve) on the same tree, in both cache modes.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { createRequire } = require('node:module');
const { pathToFileURL, fileURLToPath } = require('node:url');
const { test } = require('node:test');

const { makeTree } = require('./helpers');
const modpath = require('../..');

const exportsField = {
  '.': './index.js',
  './lib/*.js': './src/lib/*.js',
  './lib/*': './src/any/*.js',
  './lib/internal/*.js': null,
  './features/*/index.js': './src/features/*/main.js',
  './x/pre-*.js': './src/x/*.js',
  './*.min.js': './src/min/*.js',
  './*.js': './src/root/*.js',
  './a/*/*.js': './src/two/*.js',
  './exact.js': './src/exact.js',
  './cond/*.js': { import: './src/esm/*.mjs', require: './src/cjs/*.cjs' },
};
const importsField = {
  '#lib/*.js': './src/lib/*.js',
  '#lib/*': './src/any/*.js',
  '#int/*.js': null,
};
const files = [
  'index.js',
  'src/lib/client.js',
  'src/lib/deep/er.js',
  'src/any/thing.js',
  'src/any/.js.js',
  'src/any/client.jsx.js',
  'src/features/a/main.js',
  'src/features/a/b/main.js',
  'src/x/a.js',
  'src/root/x/pre.js',
  'src/root/features/index.js',
  'src/min/foo.js',
  'src/root/foo.js',
  'src/root/a/b/c.js',
  'src/exact.js',
  'src/lib/internal/x.js',
  'src/esm/m.mjs',
  'src/cjs/m.cjs',
];

const tree = {
  'node_modules/pkg/package.json': { name: 'pkg', exports: exportsField, imports: importsField },
  // import.meta.resolve answers for the module it is written in, so each base has one.
  'app/ask.mjs': 'export const ask = (s) => import.meta.resolve(s);\n',
  'node_modules/pkg/ask.mjs': 'export const ask = (s) => import.meta.resolve(s);\n',
};
for (const f of files) tree[`node_modules/pkg/${f}`] = '';
const dir = makeTree(tree);
const app = path.join(dir, 'app');
const pkg = path.join(dir, 'node_modules', 'pkg');

// [base, request]: the table covers the order between overlapping keys, a "*" spanning "/",
// a trailer that must end the request, a key with two "*", and null targets under longer keys.
// Every target a key leads to exists: import.meta.resolve does not look at the disk.
const requests = [
  [app, 'pkg/lib/client.js'],
  [app, 'pkg/lib/deep/er.js'],
  [app, 'pkg/lib/thing'],
  [app, 'pkg/lib/.js'],
  [app, 'pkg/lib/client.jsx'],
  [app, 'pkg/lib/internal/x.js'],
  [app, 'pkg/features/a/index.js'],
  [app, 'pkg/features/a/b/index.js'],
  [app, 'pkg/features/index.js'],
  [app, 'pkg/x/pre-a.js'],
  [app, 'pkg/x/pre.js'],
  [app, 'pkg/foo.min.js'],
  [app, 'pkg/foo.js'],
  [app, 'pkg/a/b/c.js'],
  [app, 'pkg/exact.js'],
  [app, 'pkg/cond/m.js'],
  [app, 'pkg/nothing'],
  [pkg, '#lib/client.js'],
  [pkg, '#lib/thing'],
  [pkg, '#int/x.js'],
  [pkg, '#lib/internal/x.js'],
];

function answer(fn) {
  try {
    return fn();
  } catch (err) {
    return `fails: ${err.kind || err.code || err.message}`;
  }
}

const askers = new Map();
async function nodeImportAnswer(base, request) {
  if (!askers.has(base)) {
    askers.set(base, (await import(pathToFileURL(path.join(base, 'ask.mjs')).href)).ask);
  }
  return answer(() => fileURLToPath(askers.get(base)(request)));
}

function modpathAnswer(options, base, request) {
  const resolver = modpath.create(options);
  return answer(() => modpath.resolve(resolver, base, request));
}

for (const fileSystemCache of [false, true]) {
  test(`pattern keys with trailers answer as Node.js does (fileSystemCache: ${fileSystemCache})`, async () => {
    const mismatches = [];
    for (const [base, request] of requests) {
      const req = createRequire(path.join(base, 'ask.mjs'));
      const nodeRequire = answer(() => req.resolve(request));
      const mineRequire = modpathAnswer(
        { conditionNames: ['node', 'require'], extensions: ['.js'], fileSystemCache },
        base,
        request,
      );
      const nodeImport = await nodeImportAnswer(base, request);
      const mineImport = modpathAnswer(
        { conditionNames: ['node', 'import'], extensions: [], fileSystemCache },
        base,
        request,
      );
      // Both sides fail or both give the same file; the kinds of failure are named differently.
      const same = (a, b) => a === b || (a.startsWith('fails:') && b.startsWith('fails:'));
      if (!same(nodeRequire, mineRequire)) {
        mismatches.push({ request, way: 'require', node: nodeRequire, modpath: mineRequire });
      }
      if (!same(nodeImport, mineImport)) {
        mismatches.push({ request, way: 'import', node: nodeImport, modpath: mineImport });
      }
    }
    assert.deepEqual(mismatches, []);
    // The table is not vacuous: most rows find a file, and some fail.
    const found = requests.filter(
      ([b, r]) => !modpathAnswer({ fileSystemCache }, b, r).startsWith('fails:'),
    );
    assert.ok(found.length >= 14 && found.length < requests.length, `${found.length} found`);
  });
}

test('the not-exported message lists the pattern keys with their trailers', () => {
  const resolver = modpath.create({});
  assert.throws(
    () => modpath.resolve(resolver, pkg, '#nope'),
    (err) => {
      assert.equal(err.kind, 'NotExported');
      return true;
    },
  );
  const traced = modpath.resolveWithTrace(resolver, app, 'pkg/nothing');
  assert.match(JSON.stringify(traced), /\.\/lib\/\*\.js/);
  assert.match(JSON.stringify(traced), /\.\/features\/\*\/index\.js/);
});
