// resolveBatch: many pairs in one call on several threads, each answer or Error as resolve gives it.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers');

const dir = makeTree({
  'a.js': '',
  'sub/b.js': '',
  'ünï/ç.js': '',
  'node_modules/dep/package.json': { exports: { default: './cjs.js' } },
  'node_modules/dep/cjs.js': '',
  'node_modules/broken/package.json': '{ not json',
  'package.json': { imports: { '#a': '#b', '#b': '#a' } },
});
const at = (rel) => path.join(dir, rel);

const pairs = [
  // [baseDir, request]
  [dir, './a'],
  [at('sub'), './b?q#f'],
  [at('sub'), 'dep'],
  [dir, 'fs'],
  [dir, './missing'],
  [dir, 'broken'],
  [dir, '#a'],
  [`${dir}\0x`, './a'],
  // Not ASCII, which takes its own way into a JavaScript string.
  [at('ünï'), './ç'],
  // Longer than the room a short string is read into, and than the first block of bytes.
  [dir + '/.'.repeat(3000), './a'],
  [dir, `./${'sub/../'.repeat(1000)}a`],
];
const options = { alias: [{ key: 'fs' }] };

function outcome(call) {
  try {
    return { value: call() };
  } catch (err) {
    return { error: describe(err) };
  }
}
function describe(err) {
  const { message, code, kind, request, baseDir } = err;
  return { message, code, kind, request, baseDir, isError: err instanceof Error };
}
const asOutcome = (got) => (typeof got === 'string' ? { value: got } : { error: describe(got) });

test("each answer is resolve's, in order, at any thread count and with the cache", () => {
  const many = [];
  for (let i = 0; i < 50; i += 1) many.push(...pairs);
  for (const fileSystemCache of [false, true]) {
    const opts = { ...options, fileSystemCache };
    const expected = many.map(([b, r]) =>
      outcome(() => modpath.resolve(modpath.create(opts), b, r)),
    );
    // The table has answers and failures of several kinds.
    assert.deepEqual([...new Set(expected.map((e) => e.error?.kind ?? 'value'))].sort(), [
      'InvalidPackageConfig',
      'NotFound',
      'RewriteCycle',
      'value',
    ]);
    for (const threads of [undefined, null, 1, 2, 3, 8, 64]) {
      const got = modpath.resolveBatch(modpath.create(opts), many, { threads });
      assert.deepEqual(got.map(asOutcome), expected, `threads ${threads}`);
      const viaClass = new modpath.Resolver(opts).resolveBatch(many, { threads });
      assert.deepEqual(viaClass.map(asOutcome), expected, `class, threads ${threads}`);
    }
    assert.deepEqual(modpath.resolveBatch(modpath.create(opts), many).map(asOutcome), expected);
  }
});

test('an empty batch answers an empty array', () => {
  assert.deepEqual(modpath.resolveBatch(modpath.create({}), []), []);
});

test('bad arguments and options throw', () => {
  const r = modpath.create({});
  const rows = [
    // [arguments, code]
    [[r, 'x'], 'ArrayExpected'],
    [[r, [['a']]], 'StringExpected'],
    [[r, [[dir, 5]]], 'StringExpected'],
    [[r, ['./a']], 'ArrayExpected'],
    [[{}, []], 'InvalidArg'],
    [[r, [], 5], 'ObjectExpected'],
    [[r, [], { threads: 0 }], 'InvalidArg'],
    [[r, [], { threads: 1.5 }], 'InvalidArg'],
    [[r, [], { threads: '2' }], 'InvalidArg'],
    [[r, [], { threads: 5000 }], 'InvalidArg'],
  ];
  for (const [args, code] of rows) {
    assert.throws(() => modpath.resolveBatch(...args), { code }, JSON.stringify(args.slice(1)));
  }
  // A part that is not a string is named in the message, by its place and its role.
  for (const [pair, message] of [
    [[5, './a'], 'Failed to convert baseDir of element with index `1` to a string'],
    [[dir, null], 'Failed to convert request of element with index `1` to a string'],
  ]) {
    assert.throws(() => modpath.resolveBatch(r, [[dir, './a'], pair]), {
      code: 'StringExpected',
      message,
    });
  }
});

// A throwing getter leaves its exception pending, which would fail the reading of every pair:
// the call reports the option, with the getter's exception as the cause, whatever the pairs.
test("a throwing threads getter is the option's failure", () => {
  const r = modpath.create({});
  const thrown = new Error('threads getter');
  const options = {
    get threads() {
      throw thrown;
    },
  };
  for (const pairs of [[], [[dir, './a']], [[dir, './a'], 'not a pair']]) {
    assert.throws(
      () => modpath.resolveBatch(r, pairs, options),
      (err) => {
        assert.equal(err.message, 'Failed to get property with field `threads`');
        assert.equal(err.cause, thrown);
        return true;
      },
      JSON.stringify(pairs),
    );
  }
});

// The threads start on the first pairs while the others are read: a bad element far down still
// fails the whole call, with its own message, and is reported before bad options.
test('a bad element after many good pairs fails the call, before bad options', () => {
  const r = modpath.create({});
  const good = Array.from({ length: 20000 }, (_, i) => [dir, `./nothing-${i}`]);
  for (const threads of [1, 8]) {
    assert.throws(() => modpath.resolveBatch(r, [...good, [dir, 7], ...good], { threads }), {
      code: 'StringExpected',
      message: /request of element with index `20000`/,
    });
    assert.throws(() => modpath.resolveBatch(r, [...good, 'x'], { threads }), {
      code: 'ArrayExpected',
      message: /Element with index `20000`/,
    });
  }
  assert.throws(() => modpath.resolveBatch(r, [...good, [dir, 7]], { threads: 0 }), {
    code: 'StringExpected',
  });
  // The resolver is fine afterwards.
  assert.equal(modpath.resolveBatch(r, good.slice(0, 3), { threads: 8 }).length, 3);
});
