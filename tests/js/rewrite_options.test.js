// The rewrite options from other resolvers through the JavaScript API and the command line:
// aliasInNodeModules, extensionAlias and fallback, and the errors their bad values give.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree, assertThrows } = require('./helpers');

const dir = makeTree({
  'src/util.ts': '',
  'src/shim.js': '',
  'node_modules/dep/index.js': '',
  'node_modules/react/index.js': '',
  'node_modules/preact/compat.js': '',
});
const cli = path.join(__dirname, '..', '..', 'bin', 'modpath.js');

describe('rewrite options', () => {
  const cases = [
    [
      'extensionAlias',
      { extensionAlias: { '.js': ['.ts', '.js'] } },
      'src',
      './util.js',
      'src/util.ts',
    ],
    [
      'fallback',
      { fallback: [{ key: 'missing', value: './src/shim' }] },
      '',
      'missing',
      'src/shim.js',
    ],
    ['fallback to nothing', { fallback: [{ key: 'missing' }] }, '', 'missing', 'false'],
    [
      'aliasInNodeModules',
      { alias: [{ key: 'react', value: 'preact/compat' }], aliasInNodeModules: true },
      'node_modules/dep',
      'react',
      'node_modules/preact/compat.js',
    ],
    [
      'aliases stay out of node_modules',
      { alias: [{ key: 'react', value: 'preact/compat' }] },
      'node_modules/dep',
      'react',
      'node_modules/react/index.js',
    ],
  ];
  for (const [name, options, base, request, want] of cases) {
    test(name, () => {
      const expected = want === 'false' ? want : path.join(dir, want);
      for (const fileSystemCache of [false, true]) {
        const r = modpath.create({ ...options, fileSystemCache });
        assert.equal(modpath.resolve(r, path.join(dir, base), request), expected);
      }
    });
  }

  test('the same from the command line', () => {
    const run = (...args) =>
      spawnSync(process.execPath, [cli, 'resolve', ...args], { encoding: 'utf8' });
    let out = run(path.join(dir, 'src'), './util.js', '--extension-alias', '.js=.ts,.js');
    assert.equal(out.stdout.trim(), path.join(dir, 'src/util.ts'), out.stderr);
    out = run(dir, 'missing', '--fallback', 'missing=./src/shim');
    assert.equal(out.stdout.trim(), path.join(dir, 'src/shim.js'), out.stderr);
    out = run(
      path.join(dir, 'node_modules/dep'),
      'react',
      '--alias',
      'react=preact/compat',
      '--alias-in-node-modules',
    );
    assert.equal(out.stdout.trim(), path.join(dir, 'node_modules/preact/compat.js'), out.stderr);
    out = run(dir, 'x', '--extension-alias', '.js');
    assert.equal(out.status, 2);
  });

  const rejected = [
    [
      'aliasInNodeModules not a boolean',
      { aliasInNodeModules: 'yes' },
      'Failed to convert field `aliasInNodeModules` to a boolean',
      'BooleanExpected',
    ],
    [
      'extensionAlias an array',
      { extensionAlias: ['.ts'] },
      'Field `extensionAlias` is not an object',
      'ObjectExpected',
    ],
    [
      'extensionAlias a string',
      { extensionAlias: '.ts' },
      'Field `extensionAlias` is not an object',
      'ObjectExpected',
    ],
    [
      'extensionAlias value not a list',
      { extensionAlias: { '.js': '.ts' } },
      'Given napi value is not an array',
      'InvalidArg',
    ],
    [
      'extensionAlias element not a string',
      { extensionAlias: { '.js': [1] } },
      'Failed to convert element with index `0` of field `extensionAlias..js` to a string',
      'StringExpected',
    ],
    [
      'fallback entry without a key',
      { fallback: [{ value: 'x' }] },
      'Missing field `key`',
      'InvalidArg',
    ],
  ];
  for (const [name, options, message, code] of rejected) {
    test(`rejected: ${name}`, () => {
      assertThrows(() => modpath.create(options), message, code);
    });
  }
});
