// resolveAsync: the answers and errors of resolve, delivered by a Promise from the thread pool.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers');

const dir = makeTree({
  'a.js': '',
  'b.ts': '',
  'node_modules/dep/package.json': { exports: { import: './esm.mjs', default: './cjs.js' } },
  'node_modules/dep/esm.mjs': '',
  'node_modules/dep/cjs.js': '',
  'node_modules/broken/package.json': '{ not json',
  'node_modules/badkey/package.json': { exports: { '/a': './a.js' } },
  'node_modules/files/package.json': { exports: { './dir/': './dir/' } },
  'node_modules/files/dir/x.js': '',
  'package.json': { imports: { '#a': '#b', '#b': '#a' } },
});
const at = (rel) => path.join(dir, rel);

// A call's answer, or what its error carries, by the same names for both calls.
function settled(error) {
  const { message, code, kind, request, baseDir } = error;
  return { message, code, kind, request, baseDir, isError: error instanceof Error };
}

function syncOutcome(call) {
  try {
    return { value: call() };
  } catch (err) {
    return { error: settled(err) };
  }
}

async function asyncOutcome(call) {
  try {
    return { value: await call() };
  } catch (err) {
    return { error: settled(err) };
  }
}

const rows = [
  // [what, options, baseDir, request, the answer kind expected ('value' or an error kind)]
  ['a file', {}, dir, './a', 'value'],
  ['an extension', { extensions: ['.ts'] }, dir, './b', 'value'],
  ['query and fragment', {}, dir, './a?raw#top', 'value'],
  ['conditions', { conditionNames: ['import'] }, dir, 'dep', 'value'],
  ['default condition', {}, dir, 'dep', 'value'],
  ['ignored', { alias: [{ key: 'fs' }] }, dir, 'fs', 'value'],
  ['not found', {}, dir, './missing', 'NotFound'],
  ['package not found', {}, dir, 'nothere', 'NotFound'],
  ['package.json not JSON', {}, dir, 'broken', 'InvalidPackageConfig'],
  ['bad exports key', {}, dir, 'badkey', 'InvalidPackageConfig'],
  ['export of a folder', {}, dir, 'files/dir/', 'InvalidRequest'],
  [
    'alias loop',
    {
      alias: [
        { key: 'p', value: 'q' },
        { key: 'q', value: 'p' },
      ],
    },
    dir,
    'p/x',
    'RewriteCycle',
  ],
  ['imports loop', {}, dir, '#a', 'RewriteCycle'],
  ['tsconfig missing', { tsconfigPath: at('none.json') }, dir, './a', 'Io'],
  ['NUL byte', {}, dir, './nul\0byte', 'NotFound'],
];

describe('resolveAsync answers as resolve does', () => {
  for (const [what, options, baseDir, request, expectedKind] of rows) {
    test(what, async () => {
      const expected = syncOutcome(() =>
        modpath.resolve(modpath.create(options), baseDir, request),
      );
      // The row checks what it means to: an answer, or a failure of that kind.
      if (expectedKind === 'value') {
        assert.equal(typeof expected.value, 'string');
      } else {
        assert.equal(expected.error.kind, expectedKind);
        assert.equal(expected.error.request, request);
        assert.equal(expected.error.baseDir, baseDir);
      }
      const promise = modpath.resolveAsync(modpath.create(options), baseDir, request);
      assert.ok(promise instanceof Promise);
      assert.deepEqual(await asyncOutcome(() => promise), expected);
      const resolver = new modpath.Resolver(options);
      assert.deepEqual(await asyncOutcome(() => resolver.resolveAsync(baseDir, request)), expected);
    });
  }
});

test('many in flight at once, on one resolver and on many, each its own answer', async () => {
  for (const fileSystemCache of [false, true]) {
    const shared = modpath.create({ fileSystemCache, conditionNames: ['import'] });
    const calls = [];
    for (let i = 0; i < 40; i += 1) {
      for (const [, options, baseDir, request] of rows) {
        // Resolvers made here are dropped at once: the calls in flight keep them alive.
        const own = modpath.create({ ...options, fileSystemCache });
        calls.push([own, options, baseDir, request]);
        if (Object.keys(options).length === 0) calls.push([shared, null, baseDir, request]);
      }
    }
    const expected = calls.map(([handle, options, baseDir, request]) =>
      syncOutcome(() =>
        modpath.resolve(
          options === null
            ? modpath.create({
                fileSystemCache,
                conditionNames: ['import'],
              })
            : modpath.create({ ...options, fileSystemCache }),
          baseDir,
          request,
        ),
      ),
    );
    const got = await Promise.all(
      calls.map(([handle, , baseDir, request]) =>
        asyncOutcome(() => modpath.resolveAsync(handle, baseDir, request)),
      ),
    );
    calls.length = 0;
    assert.deepEqual(got, expected);
  }
});

test('bad arguments throw at once, as resolve throws them', () => {
  const r = modpath.create({});
  const table = [
    // [arguments, code]
    [[r, dir, 5], 'StringExpected'],
    [[r, 5, './a'], 'StringExpected'],
    [[{}, dir, './a'], 'InvalidArg'],
    [[modpath.createExternalCache(), dir, './a'], 'InvalidArg'],
  ];
  for (const [args, code] of table) {
    const expected = syncOutcome(() => modpath.resolve(...args));
    assert.equal(expected.error.code, code);
    assert.deepEqual(
      syncOutcome(() => modpath.resolveAsync(...args)),
      expected,
    );
  }
});

test('a resolver dropped while its call is in flight still answers', async () => {
  const promises = [];
  for (let i = 0; i < 200; i += 1) {
    promises.push(modpath.resolveAsync(modpath.create({}), dir, './a'));
  }
  if (global.gc) global.gc();
  const answers = await Promise.all(promises);
  assert.deepEqual(
    answers,
    promises.map(() => at('a.js')),
  );
});
