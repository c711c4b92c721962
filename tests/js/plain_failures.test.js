// tryResolve, and resolveAsync and resolveBatch with `plainFailures`: resolve's answers, and its
// failures as plain objects carrying what its Error carries, without a stack.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers');

const dir = makeTree({
  'a.js': '',
  'sub/b.js': '',
  'node_modules/dep/package.json': { exports: { '.': './cjs.js' } },
  'node_modules/dep/cjs.js': '',
  'node_modules/broken/package.json': '{ not json',
  'package.json': { imports: { '#a': '#b', '#b': '#a' } },
});
const at = (rel) => path.join(dir, rel);

const rows = [
  // [baseDir, request]: found, ignored, and failures of each kind the fixture has
  [dir, './a'],
  [at('sub'), './b?q#f'],
  [dir, 'ignored'],
  [dir, './missing'],
  [dir, 'dep/private'],
  [dir, 'broken'],
  [dir, '#a'],
  [`${dir}\0x`, './a'],
  [dir, `./${'x'.repeat(3000)}`],
];
const options = { alias: [{ key: 'ignored' }] };

// What resolve answers, or the fields of the Error it throws, as a plain failure has them.
function expected(resolver, baseDir, request) {
  try {
    return modpath.resolve(resolver, baseDir, request);
  } catch (err) {
    const fields = {
      kind: err.kind,
      message: err.message,
      request: err.request,
      baseDir: err.baseDir,
    };
    if (err.packageJsonPath !== undefined) fields.packageJsonPath = err.packageJsonPath;
    if (err.reason !== undefined) fields.reason = err.reason;
    return fields;
  }
}

// A string answer as it is; a failure checked to be a plain object, then as its fields.
function plain(got) {
  if (typeof got === 'string') return got;
  assert.equal(Object.getPrototypeOf(got), Object.prototype);
  assert.equal('stack' in got, false);
  return { ...got };
}

for (const fileSystemCache of [false, true]) {
  const opts = { ...options, fileSystemCache };

  test(`the plain calls answer as resolve does (fileSystemCache: ${fileSystemCache})`, async () => {
    const want = rows.map(([b, q]) => expected(modpath.create(opts), b, q));
    // The table holds answers and failures of several kinds, one about a package.
    assert.deepEqual([...new Set(want.map((w) => w.kind ?? 'answer'))].sort(), [
      'InvalidPackageConfig',
      'NotExported',
      'NotFound',
      'RewriteCycle',
      'answer',
    ]);
    assert.ok(want.some((w) => w.packageJsonPath !== undefined));

    const resolver = modpath.create(opts);
    const viaClass = new modpath.Resolver(opts);
    // Twice each, so that with the cache the second answer comes from what was kept.
    for (let pass = 0; pass < 2; pass++) {
      assert.deepEqual(
        rows.map(([b, q]) => plain(modpath.tryResolve(resolver, b, q))),
        want,
      );
      assert.deepEqual(
        rows.map(([b, q]) => plain(viaClass.tryResolve(b, q))),
        want,
      );
      const settled = await Promise.all(
        rows.map(([b, q]) => modpath.resolveAsync(resolver, b, q, { plainFailures: true })),
      );
      assert.deepEqual(settled.map(plain), want);
      for (const threads of [1, 4]) {
        const batch = modpath.resolveBatch(resolver, rows, { threads, plainFailures: true });
        assert.deepEqual(batch.map(plain), want, `threads ${threads}`);
      }
    }
    // Without the option, failures stay Errors, thrown or rejected.
    const batch = modpath.resolveBatch(resolver, rows, { plainFailures: false });
    assert.ok(batch.every((x) => typeof x === 'string' || x instanceof Error));
    await assert.rejects(modpath.resolveAsync(resolver, dir, './missing', {}), Error);
  });
}

test('bad arguments and options still throw', async () => {
  const r = modpath.create({});
  const rows = [
    // [call, code]
    [() => modpath.tryResolve(r, 5, './a'), 'StringExpected'],
    [() => modpath.tryResolve(r, dir, null), 'StringExpected'],
    [() => modpath.tryResolve({}, dir, './a'), 'InvalidArg'],
    [() => modpath.resolveBatch(r, [], { plainFailures: 'yes' }), 'BooleanExpected'],
    [() => modpath.resolveAsync(r, dir, './a', { plainFailures: 1 }), 'BooleanExpected'],
    [() => modpath.resolveAsync(r, dir, './a', 'x'), 'ObjectExpected'],
  ];
  for (const [call, code] of rows) assert.throws(call, { code }, call.toString());
});
