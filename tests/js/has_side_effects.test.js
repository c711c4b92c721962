// hasSideEffects: the answer a bundler asks for, from the governing package.json's sideEffects.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers');

const dir = makeTree({
  'pure/package.json': { sideEffects: false },
  'effects/package.json': { sideEffects: true },
  'unset/package.json': { name: 'unset' },
  'list/package.json': {
    sideEffects: ['*.css', './src/polyfill.js', './lib/**/register.js', './{es,cjs}/setup.js'],
  },
  'empty/package.json': { sideEffects: [] },
  'outer/package.json': { sideEffects: true },
  'outer/inner/package.json': { sideEffects: false },
  'custom/pkg.json': { sideEffects: false },
  'bad/package.json': { sideEffects: '*.css' },
});
const at = (rel) => path.join(dir, rel);

describe('answers', () => {
  const rows = [
    // [what, options, path, answer]
    ['sideEffects false', {}, 'pure/index.js', false],
    ['sideEffects true', {}, 'effects/index.js', true],
    ['no sideEffects key', {}, 'unset/index.js', true],
    ['a name pattern at the top', {}, 'list/a.css', true],
    ['a name pattern deep down', {}, 'list/styles/deep/a.css', true],
    ['a path pattern', {}, 'list/src/polyfill.js', true],
    ['a path pattern is not a name pattern', {}, 'list/lib/src/polyfill.js', false],
    ['** with no directory', {}, 'list/lib/register.js', true],
    ['** with directories', {}, 'list/lib/a/b/register.js', true],
    ['alternatives', {}, 'list/cjs/setup.js', true],
    ['no pattern matches', {}, 'list/src/index.js', false],
    ['an empty list', {}, 'empty/index.js', false],
    ['the nearest package.json decides', {}, 'outer/inner/x.js', false],
    ['its parent is not asked', {}, 'outer/x.js', true],
    ['a path spelled with ..', {}, 'list/src/../src/polyfill.js', true],
    ['descriptionFile names the file', { descriptionFile: 'pkg.json' }, 'custom/x.js', false],
    ['without any description file', { descriptionFile: 'none.json' }, 'pure/x.js', true],
  ];
  for (const [what, options, rel, answer] of rows) {
    test(`${what}: ${rel}`, () => {
      assert.equal(modpath.hasSideEffects(modpath.create(options), at(rel)), answer);
      assert.equal(new modpath.Resolver(options).hasSideEffects(at(rel)), answer);
    });
  }
});

test('failures throw as loadSideEffects does', () => {
  const r = modpath.create({});
  for (const rel of ['bad/x.js']) {
    let expected;
    try {
      modpath.loadSideEffects(r, at(rel));
    } catch (e) {
      expected = { message: e.message, code: e.code, kind: e.kind, path: at(rel) };
    }
    assert.ok(expected, 'loadSideEffects fails');
    assert.throws(() => modpath.hasSideEffects(r, at(rel)), expected);
  }
  assert.throws(() => modpath.hasSideEffects(r, 1), { code: 'StringExpected' });
});

test('a hostile pattern is answered in linear time', () => {
  const hostile = `${'*a'.repeat(40)}*b`;
  const tree = makeTree({
    'pkg/package.json': { sideEffects: [hostile, `./${'{a,*}'.repeat(40)}b`] },
  });
  const r = modpath.create({});
  const file = path.join(tree, 'pkg', `${'a'.repeat(200)}.js`, 'a'.repeat(200));
  const start = process.hrtime.bigint();
  assert.equal(modpath.hasSideEffects(r, file), false);
  assert.ok(process.hrtime.bigint() - start < 2_000_000_000n, 'answered within two seconds');
});
