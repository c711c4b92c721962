// resolveForBundler: in one call what a bundler plugin asked of resolveDetailed and then
// hasSideEffects, the same answers, kept with fileSystemCache until a purge.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers');

const dir = makeTree({
  'a.js': '',
  'data.json': '{}',
  'package.json': { imports: { '#a': '#b', '#b': '#a' } },
  'node_modules/pure/package.json': { sideEffects: false, type: 'module' },
  'node_modules/pure/index.js': '',
  'node_modules/pure/old.cjs': '',
  'node_modules/list/package.json': { sideEffects: ['*.css', './src/polyfill.js'] },
  'node_modules/list/index.js': '',
  'node_modules/list/a.css': '',
  'node_modules/list/src/polyfill.js': '',
  'node_modules/closed/package.json': { exports: { '.': './index.js' } },
  'node_modules/closed/index.js': '',
  'node_modules/flips/package.json': { sideEffects: false },
  'node_modules/flips/index.js': '',
  'ünï/ç.mjs': '',
});
const at = (rel) => path.join(dir, rel);

const rows = [
  // [baseDir, request]
  [dir, './a?q#f'],
  [dir, './data.json'],
  [dir, 'pure'],
  [dir, 'pure/old.cjs'],
  [dir, 'list'],
  [dir, 'list/a.css'],
  [dir, 'list/src/polyfill.js'],
  [dir, 'flips'],
  [at('ünï'), './ç.mjs'],
  [dir, 'fs'],
  [dir, 'ignored'],
  [dir, './missing'],
  [dir, 'closed/private'],
  [dir, '#a'],
];
const options = { alias: [{ key: 'ignored' }], builtins: ['fs'] };

// What the two calls a plugin made before answer, in the one call's shape.
function expected(resolver, baseDir, request) {
  const tried = modpath.tryResolve(resolver, baseDir, request);
  if (typeof tried !== 'string') return tried;
  const d = modpath.resolveDetailed(resolver, baseDir, request);
  if (d.ignored) {
    return {
      path: null,
      query: '',
      fragment: '',
      moduleType: null,
      sideEffects: false,
      builtin: false,
      ignored: true,
      packageJson: null,
    };
  }
  return {
    path: d.path,
    query: d.query,
    fragment: d.fragment,
    moduleType: d.moduleType,
    sideEffects: d.builtin ? true : modpath.hasSideEffects(resolver, d.path),
    builtin: d.builtin,
    ignored: false,
    packageJson: d.packageJson,
  };
}

for (const fileSystemCache of [false, true]) {
  test(`one call answers as the two did (fileSystemCache: ${fileSystemCache})`, () => {
    const opts = { ...options, fileSystemCache };
    const want = () => rows.map(([b, q]) => expected(modpath.create(opts), b, q));
    const before = want();
    // The table has each module type, both side-effect answers, and failures.
    assert.deepEqual(
      [...new Set(before.map((w) => w.kind ?? w.moduleType))].sort(),
      ['NotExported', 'NotFound', 'RewriteCycle', 'commonjs', 'json', 'module', null].sort(),
    );
    assert.deepEqual([...new Set(before.map((w) => w.sideEffects))].sort(), [
      false,
      true,
      undefined,
    ]);

    const resolver = modpath.create(opts);
    const viaClass = new modpath.Resolver(opts);
    for (let pass = 0; pass < 3; pass++) {
      assert.deepEqual(
        rows.map(([b, q]) => ({ ...modpath.resolveForBundler(resolver, b, q) })),
        before,
        `pass ${pass}`,
      );
      assert.deepEqual(
        rows.map(([b, q]) => ({ ...viaClass.resolveForBundler(b, q) })),
        before,
        `class, pass ${pass}`,
      );
    }
    // A changed package.json, once purged, changes the answer kept.
    const manifest = at('node_modules/flips/package.json');
    fs.writeFileSync(manifest, JSON.stringify({ sideEffects: true }));
    try {
      modpath.purgeCache(resolver, [manifest]);
      const after = want();
      assert.notDeepEqual(after, before);
      for (let pass = 0; pass < 3; pass++) {
        assert.deepEqual(
          rows.map(([b, q]) => ({ ...modpath.resolveForBundler(resolver, b, q) })),
          after,
          `after the purge, pass ${pass}`,
        );
      }
    } finally {
      fs.writeFileSync(manifest, JSON.stringify({ sideEffects: false }));
    }
  });
}

test('bad arguments throw', () => {
  const r = modpath.create({});
  assert.throws(() => modpath.resolveForBundler(r, 5, './a'), { code: 'StringExpected' });
  assert.throws(() => modpath.resolveForBundler({}, dir, './a'), { code: 'InvalidArg' });
});

// The addon answers most requests in a short form that index.js makes into the object: each
// row's object is the one the addon makes itself, with and without kept answers.
test('the short answer makes the same object', () => {
  const addon = require('../../addon.js').load();
  for (const fileSystemCache of [false, true]) {
    const r = modpath.create({ ...options, fileSystemCache });
    for (let pass = 0; pass < 3; pass++) {
      for (const [b, q] of rows) {
        assert.deepEqual(
          { ...modpath.resolveForBundler(r, b, q) },
          { ...addon.resolveForBundler(r, b, q) },
          `${q}, pass ${pass}`,
        );
      }
    }
    assert.equal(typeof addon.resolveForBundlerText(r, dir, 'pure'), 'string');
    assert.equal(typeof addon.resolveForBundlerText(r, dir, './a?q#f'), 'object');
  }
});
