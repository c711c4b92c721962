// loadSideEffects: null, the three object shapes with their key order, and thrown errors.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree, assertThrows } = require('./helpers');

const dir = makeTree({
  'flag-false/package.json': { name: 'a', sideEffects: false },
  'flag-false/lib/x.js': '',
  'flag-true/package.json': { sideEffects: true },
  'list/package.json': { sideEffects: ['*.css', './src/polyfill.js'] },
  'empty-list/package.json': { sideEffects: [] },
  'unset/package.json': { name: 'unset' },
  'outer/package.json': { sideEffects: false },
  'outer/inner/package.json': { name: 'inner' },
  'outer/inner/x.js': '',
  'custom/pkg.json': { sideEffects: true },
  'custom/package.json': { sideEffects: false },
  'bad-json/package.json': '{',
  'bad-value/package.json': { sideEffects: '*.css' },
  'bad-element/package.json': { sideEffects: ['a', 1] },
});
const at = (rel) => path.join(dir, rel);

describe('answers', () => {
  const rows = [
    // [what, options, path, expected object]
    [
      'sideEffects false',
      {},
      'flag-false',
      { boolVal: false, pkgFilePath: at('flag-false/package.json') },
    ],
    [
      'a file below the description file',
      {},
      'flag-false/lib/x.js',
      { boolVal: false, pkgFilePath: at('flag-false/package.json') },
    ],
    [
      'a missing file below it',
      {},
      'flag-false/lib/missing.js',
      { boolVal: false, pkgFilePath: at('flag-false/package.json') },
    ],
    [
      'sideEffects true',
      {},
      'flag-true',
      { boolVal: true, pkgFilePath: at('flag-true/package.json') },
    ],
    [
      'a list',
      {},
      'list',
      { arrayVal: ['*.css', './src/polyfill.js'], pkgFilePath: at('list/package.json') },
    ],
    [
      'an empty list',
      {},
      'empty-list',
      { arrayVal: [], pkgFilePath: at('empty-list/package.json') },
    ],
    ['no sideEffects key', {}, 'unset', { pkgFilePath: at('unset/package.json') }],
    [
      'only the nearest description file counts',
      {},
      'outer/inner/x.js',
      { pkgFilePath: at('outer/inner/package.json') },
    ],
    [
      'descriptionFile names the file',
      { descriptionFile: 'pkg.json' },
      'custom',
      { boolVal: true, pkgFilePath: at('custom/pkg.json') },
    ],
  ];
  for (const [what, options, rel, expected] of rows) {
    test(`${what}: ${rel}`, () => {
      const answer = modpath.loadSideEffects(modpath.create(options), at(rel));
      assert.deepEqual(answer, expected);
      // Keys are created boolVal, arrayVal, pkgFilePath; missing ones are not set at all.
      assert.deepEqual(Object.keys(answer), Object.keys(expected));
    });
  }

  test('no description file above the path: null', () => {
    const none = makeTree({ 'x.js': '' });
    assert.equal(
      modpath.loadSideEffects(
        modpath.create({ descriptionFile: 'nowhere.json' }),
        path.join(none, 'x.js'),
      ),
      null,
    );
  });

  test('asking twice gives the same answer', () => {
    const resolver = modpath.create({});
    const first = modpath.loadSideEffects(resolver, at('list'));
    assert.deepEqual(modpath.loadSideEffects(resolver, at('list')), first);
  });
});

describe('errors', () => {
  const rows = [
    ['invalid JSON', 'bad-json', `Parse ${at('bad-json/package.json')} failed`],
    [
      'a string value',
      'bad-value',
      `sideEffects in ${at('bad-value/package.json')} had unexpected value "*.css"`,
    ],
    [
      'a list with a number',
      'bad-element',
      `sideEffects in ${at('bad-element/package.json')} had unexpected value 1`,
    ],
  ];
  for (const [what, rel, message] of rows) {
    test(`${what} throws "${message.slice(dir.length)}"`, () => {
      assertThrows(
        () => modpath.loadSideEffects(modpath.create({}), at(rel)),
        message,
        'GenericFailure',
      );
    });
  }
});
