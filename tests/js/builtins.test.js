// The builtins option: requests naming a runtime built-in answer `node:<name>` instead of a
// lookup, an installed package of the same name is shadowed, and without the option nothing
// changes.
'use strict';

const assert = require('node:assert/strict');
const { builtinModules } = require('node:module');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers');

const dir = makeTree({
  'node_modules/events/package.json': { name: 'events', main: 'events.js' },
  'node_modules/events/events.js': '',
  'node_modules/test/index.js': '',
  'node_modules/lodash/index.js': '',
  'node_modules/fs-extra/index.js': '',
  'fs.js': '',
});
const at = (rel) => path.join(dir, rel);
const BUILTIN = (name) => ({ builtin: true, path: name });

describe('with builtins from node:module', () => {
  const rows = [
    // [request, the string answer, the detailed answer's path and builtin flag]
    ['fs', 'node:fs', BUILTIN('node:fs')],
    ['fs/promises', 'node:fs/promises', BUILTIN('node:fs/promises')],
    ['node:fs', 'node:fs', BUILTIN('node:fs')],
    ['node:path/posix', 'node:path/posix', BUILTIN('node:path/posix')],
    // Any `node:` request is a built-in, listed or not.
    ['node:test', 'node:test', BUILTIN('node:test')],
    ['node:no-such-module', 'node:no-such-module', BUILTIN('node:no-such-module')],
    // An installed package of a built-in's name is shadowed, as in Node.js.
    ['events', 'node:events', BUILTIN('node:events')],
    // A name listed only with the prefix is looked up bare (node:test in recent lines).
    [
      'test',
      at('node_modules/test/index.js'),
      { builtin: false, path: at('node_modules/test/index.js') },
    ],
    // Not built-ins: other packages, subpaths that are not listed, relative paths.
    [
      'lodash',
      at('node_modules/lodash/index.js'),
      { builtin: false, path: at('node_modules/lodash/index.js') },
    ],
    [
      'fs-extra',
      at('node_modules/fs-extra/index.js'),
      { builtin: false, path: at('node_modules/fs-extra/index.js') },
    ],
    ['./fs', at('fs.js'), { builtin: false, path: at('fs.js') }],
  ];
  const list = builtinModules.filter((name) => name !== 'test');
  for (const [request, answer, detailed] of rows) {
    test(request, () => {
      const r = modpath.create({ builtins: list });
      assert.equal(modpath.resolve(r, dir, request), answer);
      const got = modpath.resolveDetailed(r, dir, request);
      assert.deepEqual({ builtin: got.builtin, path: got.path }, detailed);
      if (detailed.builtin) {
        assert.deepEqual(got, {
          ignored: false,
          path: answer,
          query: '',
          fragment: '',
          packageJsonPath: null,
          moduleType: null,
          builtin: true,
          packageJson: null,
        });
      }
      assert.equal(new modpath.Resolver({ builtins: list }).resolve(dir, request), answer);
    });
  }
});

test('a name listed only with node: is no bare built-in', () => {
  const r = modpath.create({ builtins: ['node:test'] });
  assert.equal(modpath.resolve(r, dir, 'test'), at('node_modules/test/index.js'));
  assert.equal(modpath.resolve(r, dir, 'node:test'), 'node:test');
});

test('the list is what counts, not a list kept in the addon', () => {
  const r = modpath.create({ builtins: ['lodash'] });
  assert.equal(modpath.resolve(r, dir, 'lodash'), 'node:lodash');
  assert.equal(modpath.resolve(r, dir, 'events'), at('node_modules/events/events.js'));
});

describe('without the option, nothing changes', () => {
  const rows = [
    // [options, request, answer ({ kind }: the failure's)]
    [{}, 'events', at('node_modules/events/events.js')],
    [{ builtins: null }, 'events', at('node_modules/events/events.js')],
    [{}, 'fs', { kind: 'NotFound' }],
    // A URL of a scheme that names no file, so a kind of its own.
    [{}, 'node:fs', { kind: 'UnsupportedScheme' }],
  ];
  for (const [options, request, answer] of rows) {
    test(`${JSON.stringify(options)} ${request}`, () => {
      const r = modpath.create(options);
      if (typeof answer === 'object') {
        assert.throws(() => modpath.resolve(r, dir, request), answer);
      } else {
        assert.equal(modpath.resolve(r, dir, request), answer);
      }
    });
  }
});

test('a bad list is rejected and named', () => {
  assert.throws(() => modpath.create({ builtins: 'fs' }), {
    code: 'InvalidArg',
    option: 'builtins',
  });
  assert.throws(() => modpath.create({ builtins: [1] }), {
    code: 'StringExpected',
    option: 'builtins',
  });
  assert.throws(() => new modpath.Resolver({ builtin: [] }), {
    message: 'Unknown option `builtin`; did you mean `builtins`?',
  });
});
