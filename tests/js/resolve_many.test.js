// resolveMany: the requests with their base directories as a parallel array or one string, each
// answer or failure at its request's index, as tryResolve (or, asked, resolve) gives it.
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
  'node_modules/dep/package.json': { exports: { '.': './cjs.js' } },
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
  [dir, 'dep/private'],
  [dir, 'ignored'],
  [dir, 'uni'],
  [dir, './missing'],
  [dir, 'broken'],
  [dir, '#a'],
  [at('ünï'), './ç'],
  [`${dir}\0x`, './a'],
  [dir + '/.'.repeat(3000), './a'],
];
const options = { alias: [{ key: 'ignored' }, { key: 'uni', value: at('ünï/ç.js') }] };

const plain = (got) => (typeof got === 'string' ? got : { ...got });
const asError = (got) =>
  typeof got === 'string'
    ? got
    : { kind: got.kind, message: got.message, isError: got instanceof Error };

// ASCII lists are answered packed, any other element by element (the addon answers null for
// them packed): each way is counted.
const addon = require('../../addon.js').load();
const packedCalls = { count: 0 };
const resolvePacked = addon.resolvePacked;
addon.resolvePacked = (...args) => {
  const got = resolvePacked(...args);
  if (got !== null) {
    packedCalls.count += 1;
    packedCalls.pieces = got[0] === null ? 0 : typeof got[0] === 'string' ? 1 : got[0].length;
  }
  return got;
};

const ascii = (text) => !/[^\x00-\x7f]/.test(text);
const tables = [
  // [what, pairs, packed]
  ['every pair', pairs, false],
  ['the ASCII pairs', pairs.filter(([b, q]) => ascii(b + q)), true],
];

for (const fileSystemCache of [false, true]) {
  for (const [what, table, isPacked] of tables) {
    test(`each answer is tryResolve's at its index: ${what} (fileSystemCache: ${fileSystemCache})`, () => {
      const opts = { ...options, fileSystemCache };
      const many = [];
      for (let i = 0; i < 40; i += 1) many.push(...table);
      const tried = many.map(([b, q]) => modpath.tryResolve(modpath.create(opts), b, q));
      const want = tried.map(plain);
      // A failure's own properties in their order, each a value or a getter.
      const shape = (got) =>
        typeof got === 'string'
          ? got
          : Object.entries(Object.getOwnPropertyDescriptors(got)).map(([k, d]) => [
              k,
              typeof d.get,
              d.enumerable,
              d.writable,
            ]);
      const wantShapes = tried.map(shape);
      assert.deepEqual([...new Set(want.map((w) => w.kind ?? 'answer'))].sort(), [
        'InvalidPackageConfig',
        'NotExported',
        'NotFound',
        'RewriteCycle',
        'answer',
      ]);
      // An ASCII request answered with a path that is not ASCII.
      assert.ok(want.some((w) => typeof w === 'string' && !ascii(w)));
      const bases = many.map(([b]) => b);
      const requests = many.map(([, q]) => q);
      const resolver = modpath.create(opts);
      const before = packedCalls.count;
      for (const threads of [undefined, 1, 3, 8]) {
        for (let pass = 0; pass < 2; pass++) {
          const got = modpath.resolveMany(resolver, bases, requests, { threads });
          assert.deepEqual(got.map(plain), want, `threads ${threads}, pass ${pass}`);
          assert.deepEqual(got.map(shape), wantShapes, `threads ${threads}, pass ${pass}`);
        }
        const viaClass = new modpath.Resolver(opts).resolveMany(bases, requests, { threads });
        assert.deepEqual(viaClass.map(plain), want, `class, threads ${threads}`);
      }
      assert.equal(packedCalls.count > before, isPacked);
      // One base directory for every request.
      const fromDir = many.filter(([b]) => b === dir).map(([, q]) => q);
      const wantFromDir = fromDir.map((q) => plain(modpath.tryResolve(resolver, dir, q)));
      for (const threads of [1, 4]) {
        assert.deepEqual(
          modpath.resolveMany(resolver, dir, fromDir, { threads }).map(plain),
          wantFromDir,
        );
      }
      // Errors, as resolveBatch gives them, when asked.
      const errors = modpath.resolveMany(resolver, bases, requests, { plainFailures: false });
      assert.deepEqual(errors.map(asError), modpath.resolveBatch(resolver, many).map(asError));
      assert.ok(errors.some((e) => e instanceof Error));
      assert.deepEqual(modpath.resolveMany(resolver, dir, []), []);
    });
  }
}

test('lists longer than a piece: every answer at its index', () => {
  const resolver = modpath.create({ ...options, fileSystemCache: true });
  const many = [];
  while (many.length < 5000) many.push(...pairs.filter(([b, q]) => ascii(b + q)));
  const want = many.map(([b, q]) => plain(modpath.tryResolve(resolver, b, q)));
  const got = modpath.resolveMany(
    resolver,
    many.map(([b]) => b),
    many.map(([, q]) => q),
    { threads: 4 },
  );
  assert.deepEqual(got.map(plain), want);
});

test('resolveBatch sends ASCII pairs packed, with its Errors', () => {
  const resolver = modpath.create(options);
  const table = pairs.filter(([b, q]) => ascii(b + q));
  const before = packedCalls.count;
  const got = modpath.resolveBatch(resolver, table, { threads: 2 });
  assert.equal(packedCalls.count, before + 1);
  assert.deepEqual(
    got.map(asError),
    table.map(([b, q]) => {
      try {
        return modpath.resolve(resolver, b, q);
      } catch (e) {
        return { kind: e.kind, message: e.message, isError: e instanceof Error };
      }
    }),
  );
  assert.deepEqual(
    modpath.resolveBatch(resolver, table, { plainFailures: true }).map(plain),
    table.map(([b, q]) => plain(modpath.tryResolve(resolver, b, q))),
  );
});

test('bad arguments and options throw', () => {
  const r = modpath.create({});
  const rows = [
    // [arguments, code, message]
    [[r, 5, ['./a']], 'ArrayExpected', /`baseDirs` must be a string or an array/],
    [[r, dir, './a'], 'ArrayExpected', /`requests` must be an array/],
    [[r, [dir], ['./a', './b']], 'InvalidArg', /one length/],
    [[r, [dir, 7], ['./a', './b']], 'StringExpected', /element with index `1` of `baseDirs`/],
    [[r, dir, ['./a', null]], 'StringExpected', /element with index `1` of `requests`/],
    [[{}, dir, []], 'InvalidArg', /external value/],
    [[r, dir, [], 5], 'ObjectExpected', /options/],
    [[r, dir, ['./a'], { threads: 0 }], 'InvalidArg', /threads/],
    [[r, dir, ['./a'], { plainFailures: 'no' }], 'BooleanExpected', /plainFailures/],
  ];
  for (const [args, code, message] of rows) {
    assert.throws(() => modpath.resolveMany(...args), { code, message }, String(args.slice(1)));
  }
});

test('packed lists that do not fit their text are refused', () => {
  const r = modpath.create({});
  const rows = [
    // [arguments after the handle, code]
    [['/', null, './a', [3]], 'InvalidArg'],
    [['/', null, './a', new Uint32Array([4])], 'InvalidArg'],
    [['/', null, './a./b', new Uint32Array([3, 2])], 'InvalidArg'],
    [['//', new Uint32Array([1]), './a', new Uint32Array([3, 3])], 'InvalidArg'],
    [['/', null, 5, new Uint32Array([1])], 'StringExpected'],
    // Bases by index: each below the bases' count, one per request, and only with their ends.
    [
      ['/a/b', new Uint32Array([2, 4]), './a', new Uint32Array([3]), {}, new Uint32Array([2])],
      'InvalidArg',
    ],
    [
      ['/a/b', new Uint32Array([2, 4]), './a', new Uint32Array([3]), {}, new Uint32Array([0, 1])],
      'InvalidArg',
    ],
    [['/', null, './a', new Uint32Array([3]), {}, new Uint32Array([0])], 'InvalidArg'],
    [['/a/b', new Uint32Array([2, 4]), './a', new Uint32Array([3]), {}, [0]], 'InvalidArg'],
  ];
  for (const [args, code] of rows) {
    assert.throws(() => resolvePacked(r, ...args), { code }, String(args));
  }
  // The failures of a raw answer as [index, kind, message]: from their texts, or from the objects
  // the WebAssembly build makes.
  const rawFailures = ([, , extras, failures]) =>
    failures !== null
      ? Array.from({ length: failures.length / 5 }, (_, n) => failures.slice(n * 5, n * 5 + 3))
      : Array.from({ length: extras.length / 2 }, (_, n) => {
          const failure = extras[2 * n + 1];
          return [extras[2 * n], failure.kind, failure.message];
        });
  const alone = resolvePacked(r, '/', null, './a', new Uint32Array([3]));
  assert.equal(alone[0], null);
  assert.deepEqual([...alone[1]], [0]);
  assert.deepEqual(rawFailures(alone), [[0, 'NotFound', "Resolve './a' failed in '/'"]]);
  // Lists in pieces: a pair's request and base may lie in any piece, a piece may be empty.
  const pieces = resolvePacked(
    r,
    ['/a', '', '/b'],
    new Uint32Array([2, 4]),
    ['./x./', 'y', './z'],
    new Uint32Array([3, 6, 9]),
    {},
    new Uint32Array([0, 1, 1]),
  );
  // Each failure's message names the pair as the threads read it.
  assert.deepEqual(
    rawFailures(pieces).map(([i, , message]) => [i, message]),
    [
      [0, "Resolve './x' failed in '/a'"],
      [1, "Resolve './y' failed in '/b'"],
      [2, "Resolve './z' failed in '/b'"],
    ],
  );
  assert.throws(() => resolvePacked(r, ['/', 5], null, './a', new Uint32Array([3])), {
    code: 'StringExpected',
  });
  assert.equal(resolvePacked(r, '/', null, ['./a', './ü'], new Uint32Array([3, 6])), null);
  assert.deepEqual([...resolvePacked(r, [], new Uint32Array(0), [], new Uint32Array(0))[1]], []);
  // Lists that are not ASCII are answered null, their ends being no byte offsets.
  for (const [bases, requests] of [
    ['/ü', './a'],
    ['/', './ü'],
    ['/', './\u{1F600}'],
  ]) {
    assert.equal(resolvePacked(r, bases, null, requests, new Uint32Array([requests.length])), null);
  }
  // Each request from its base by index: `/b` twice, then `/a`.
  const byIndex = resolvePacked(
    r,
    '/a/b',
    new Uint32Array([2, 4]),
    './x./y./z',
    new Uint32Array([3, 6, 9]),
    {},
    new Uint32Array([1, 1, 0]),
  );
  assert.deepEqual(
    rawFailures(byIndex).map(([, , message]) => message),
    [
      "Resolve './x' failed in '/b'",
      "Resolve './y' failed in '/b'",
      "Resolve './z' failed in '/a'",
    ],
  );
});

// The answer text comes in pieces of some tens of kilobytes, each cut after an answer: answers
// and failures at every place about the cuts (a failure every `every`-th pair) are each at their
// index, whatever piece they fall in, with one pair or threads.
test('answers in many pieces of text are each at their index', () => {
  const found = [dir, './a'];
  const failing = [dir, './missing'];
  const unicode = [at('ünï'), './ç'];
  const resolver = modpath.create({});
  for (const [every, other] of [
    [1, found],
    [2, failing],
    [3, failing],
    [7, failing],
    [5, unicode],
  ]) {
    const many = [];
    while (many.length < 12000) many.push(many.length % every === every - 1 ? other : found);
    const bases = many.map(([b]) => b);
    const requests = many.map(([, q]) => q);
    const want = many.map(([b, q]) => plain(modpath.tryResolve(resolver, b, q)));
    for (const threads of [1, 4]) {
      const got = modpath.resolveMany(resolver, bases, requests, { threads });
      assert.ok(packedCalls.pieces > 3, `${packedCalls.pieces} pieces`);
      assert.deepEqual(got.map(plain), want, `every ${every}, threads ${threads}`);
    }
  }
});
