// Lists whose length is far beyond what they hold: every function that takes a list reads it
// element by element, so a sparse array fails at its first hole, at once, and nothing is
// allocated for the elements it only claims.
'use strict';

const assert = require('node:assert/strict');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { assertThrows } = require('./helpers');

// Far below the seconds that sizing a list by its length took at 2^28, and the abort at 2^32 - 1.
const QUICK_MS = 1000;

const NOT_STRING_ELEMENT = (i, key) =>
  `Failed to convert element with index \`${i}\` of field \`${key}\` to a string`;
const ALIAS_HOLE = 'Failed to get property with field `key`';

// An array of `length` that holds only `head` at its start and `last` at its last index.
function sparse(length, head, last) {
  const list = [...head];
  list[length - 1] = last;
  return list;
}

const STRING_LISTS = ['extensions', 'conditionNames', 'mainFiles', 'mainFields', 'modules'];

// [what, list of the given length, message, code]
const shapes = (length) => [
  ...STRING_LISTS.flatMap((key) => [
    [
      `${key}, a hole at 0`,
      { [key]: sparse(length, [], '.js') },
      NOT_STRING_ELEMENT(0, key),
      'StringExpected',
    ],
    [
      `${key}, a hole after one element`,
      { [key]: sparse(length, ['.js'], '.js') },
      NOT_STRING_ELEMENT(1, key),
      'StringExpected',
    ],
  ]),
  ['alias, a hole at 0', { alias: sparse(length, [], { key: 'a' }) }, ALIAS_HOLE, 'ObjectExpected'],
  [
    'alias, a hole after one element',
    { alias: sparse(length, [{ key: 'a' }], { key: 'b' }) },
    ALIAS_HOLE,
    'ObjectExpected',
  ],
];

const entryPoints = [
  // [name, call with the options]
  ['create', (options) => modpath.create(options)],
  [
    'createWithExternalCache',
    (options) => modpath.createWithExternalCache(options, modpath.createExternalCache()),
  ],
];

// purgeCache takes its list as the second argument, with a resolver or a cache handle.
const purgeCalls = [
  ['purgeCache with a resolver', (paths) => modpath.purgeCache(modpath.create({}), paths)],
  ['purgeCache with a cache', (paths) => modpath.purgeCache(modpath.createExternalCache(), paths)],
];

function assertQuickThrow(fn, message, code) {
  const started = process.hrtime.bigint();
  assertThrows(fn, message, code);
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  assert.ok(ms < QUICK_MS, `took ${ms.toFixed(0)} ms`);
}

for (const length of [2 ** 28, 2 ** 32 - 1]) {
  describe(`lists of length ${length} with holes`, () => {
    for (const [name, call] of entryPoints) {
      for (const [what, options, message, code] of shapes(length)) {
        test(`${name}, ${what}: "${message}" (${code})`, () => {
          assertQuickThrow(() => call(options), message, code);
        });
      }
    }
    // The pairs of a batch, each an array of [baseDir, request].
    const batchRows = [
      ['a hole at 0', sparse(length, [], ['/x', './a']), 'Element with index `0`'],
      [
        'a hole after one pair',
        sparse(length, [['/x', './a']], ['/x', './b']),
        'Element with index `1`',
      ],
    ];
    for (const [what, pairs, message] of batchRows) {
      test(`resolveBatch, ${what}: "${message} ..." (ArrayExpected)`, () => {
        const r = modpath.create({});
        assertQuickThrow(
          () => modpath.resolveBatch(r, pairs),
          `${message} must be an array of [baseDir, request]`,
          'ArrayExpected',
        );
      });
    }
    for (const [name, call] of purgeCalls) {
      const rows = [
        ['a hole at 0', sparse(length, [], '/x'), NOT_STRING_ELEMENT(0, 'paths')],
        ['a hole after one path', sparse(length, ['/x'], '/y'), NOT_STRING_ELEMENT(1, 'paths')],
      ];
      for (const [what, paths, message] of rows) {
        test(`${name}, ${what}: "${message}" (StringExpected)`, () => {
          assertQuickThrow(() => call(paths), message, 'StringExpected');
        });
      }
    }
  });
}
