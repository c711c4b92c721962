// The five functions as registered, and the checks on their handle and string arguments.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, describe, test } = require('node:test');

const modpath = require('../..');
const { root, assertThrows } = require('./helpers');

const NOT_RESOLVER = 'External value is not of the expected type: expected a resolver handle';
const NOT_CACHE = 'External value is not of the expected type: expected a cache handle';
const NOT_EXTERNAL = 'Failed to get external value';

// The native binary by its path: with MODPATH_FORCE_WASM=1 the package's functions are another
// build's (wasm.test.js checks that one's exports through the loader).
const forcedWasm = process.env.MODPATH_FORCE_WASM === '1' && 'MODPATH_FORCE_WASM=1';
test('the addon registers its functions in order, then its version', { skip: forcedWasm }, () => {
  const addon = require(process.env.MODPATH_ADDON_PATH || path.join(root, 'build', 'modpath.node'));
  // The loader's list, which a binary must register in full: the two stay the same.
  const functions = require('../../addon.js').FUNCTIONS;
  assert.deepEqual(Object.keys(addon), [...functions, 'version']);
  for (const name of functions) assert.equal(typeof addon[name], 'function');
  // What the loader checks a binary against.
  assert.equal(addon.version, require('../../package.json').version);
  assert.equal(modpath.resolve, addon.resolve);
});

describe('arguments that are rejected', () => {
  const resolver = modpath.create({});
  const cache = modpath.createExternalCache();
  const rows = [
    // [what, call, message, code]
    [
      'a cache handle given to resolve',
      () => modpath.resolve(cache, '/', './a'),
      NOT_RESOLVER,
      'InvalidArg',
    ],
    [
      'a cache handle given to loadSideEffects',
      () => modpath.loadSideEffects(cache, '/'),
      NOT_RESOLVER,
      'InvalidArg',
    ],
    [
      'a resolver handle given as the cache',
      () => modpath.createWithExternalCache({}, resolver),
      NOT_CACHE,
      'InvalidArg',
    ],
    [
      'a number as the cache',
      () => modpath.createWithExternalCache({}, 42),
      NOT_EXTERNAL,
      'InvalidArg',
    ],
    [
      'an object as the cache',
      () => modpath.createWithExternalCache({}, {}),
      NOT_EXTERNAL,
      'InvalidArg',
    ],
    ['no cache', () => modpath.createWithExternalCache({}), NOT_EXTERNAL, 'InvalidArg'],
    [
      'bad options before a bad cache',
      () => modpath.createWithExternalCache({ extensions: 1 }, 42),
      'Given napi value is not an array',
      'InvalidArg',
    ],
    [
      'a string as the resolver',
      () => modpath.resolve('r', '/', './a'),
      NOT_EXTERNAL,
      'InvalidArg',
    ],
    ['no arguments to resolve', () => modpath.resolve(), NOT_EXTERNAL, 'InvalidArg'],
    [
      'the handle is checked before the strings',
      () => modpath.resolve(cache, 1, 1),
      NOT_RESOLVER,
      'InvalidArg',
    ],
    [
      'a number as baseDir',
      () => modpath.resolve(resolver, 1, './a'),
      'Failed to convert argument `baseDir` to a string',
      'StringExpected',
    ],
    [
      'baseDir before request',
      () => modpath.resolve(resolver, null, 5),
      'Failed to convert argument `baseDir` to a string',
      'StringExpected',
    ],
    [
      'a missing request',
      () => modpath.resolve(resolver, '/'),
      'Failed to convert argument `request` to a string',
      'StringExpected',
    ],
    [
      'a String object as request',
      () => modpath.resolve(resolver, '/', new String('./a')),
      'Failed to convert argument `request` to a string',
      'StringExpected',
    ],
    [
      'a number as path',
      () => modpath.loadSideEffects(resolver, 5),
      'Failed to convert argument `path` to a string',
      'StringExpected',
    ],
    [
      'a missing path',
      () => modpath.loadSideEffects(resolver),
      'Failed to convert argument `path` to a string',
      'StringExpected',
    ],
  ];
  for (const [what, call, message, code] of rows) {
    test(`${what}: "${message}" (${code})`, () => assertThrows(call, message, code));
  }
});

test('createExternalCache ignores arguments and makes distinct handles', () => {
  const a = modpath.createExternalCache(1, 2);
  const b = modpath.createExternalCache();
  assert.notEqual(a, b);
  assert.equal(typeof modpath.createWithExternalCache({}, a), 'object');
});

test('extra arguments are ignored', () => {
  const r = modpath.create({}, 'extra');
  // The fourth argument is the call's options; what comes after it is ignored.
  assert.throws(() => modpath.resolve(r, '/nonexistent-modpath-dir', './x', undefined, 'extra'), {
    code: 'GenericFailure',
  });
});

// Two copies of the addon in one process (two versions in one node_modules tree) may lay out
// their handles differently: each takes only its own, and names the other copy when it refuses.
describe('handles of another copy of the addon', () => {
  const ownPath = path.resolve(
    process.env.MODPATH_ADDON_PATH || path.join(root, 'build', 'modpath.node'),
  );
  const own = require(ownPath);
  // Another path is another copy: the loader keeps one per file.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-copy-'));
  after(() => {
    try {
      fs.rmSync(dir, { recursive: true, force: true });
    } catch {
      // Windows keeps a loaded library's file until the process ends.
    }
  });
  const copyPath = path.join(dir, 'modpath.node');
  fs.copyFileSync(ownPath, copyPath);
  const other = require(copyPath);
  assert.notEqual(other.resolve, own.resolve);
  const OTHER_COPY =
    ': it was made by another copy of modpath loaded in this process, and a ' +
    'handle works only with the functions of the copy that made it';
  const RESOLVER_OR_CACHE =
    'External value is not of the expected type: expected a resolver or cache handle';
  // [what, call with (addon, a resolver handle and a cache handle of the other copy), message]
  const rows = [
    ['resolve', (m, r) => m.resolve(r, '/', './a'), NOT_RESOLVER],
    ['tryResolve', (m, r) => m.tryResolve(r, '/', './a'), NOT_RESOLVER],
    ['resolveDetailed', (m, r) => m.resolveDetailed(r, '/', './a'), NOT_RESOLVER],
    ['resolveWithTrace', (m, r) => m.resolveWithTrace(r, '/', './a'), NOT_RESOLVER],
    ['resolveWithDependencies', (m, r) => m.resolveWithDependencies(r, '/', './a'), NOT_RESOLVER],
    ['resolveAsync', (m, r) => m.resolveAsync(r, '/', './a'), NOT_RESOLVER],
    ['resolveBatch', (m, r) => m.resolveBatch(r, [['/', './a']]), NOT_RESOLVER],
    ['resolveMany', (m, r) => m.resolveMany(r, '/', ['./a']), NOT_RESOLVER],
    [
      'resolvePacked',
      (m, r) => m.resolvePacked(r, '/', null, './a', new Uint32Array([3])),
      NOT_RESOLVER,
    ],
    ['loadSideEffects', (m, r) => m.loadSideEffects(r, '/'), NOT_RESOLVER],
    ['hasSideEffects', (m, r) => m.hasSideEffects(r, '/'), NOT_RESOLVER],
    ['resolveForBundler', (m, r) => m.resolveForBundler(r, '/', './a'), NOT_RESOLVER],
    ['resolveForBundlerText', (m, r) => m.resolveForBundlerText(r, '/', './a'), NOT_RESOLVER],
    ['createWithExternalCache', (m, r, c) => m.createWithExternalCache({}, c), NOT_CACHE],
    ['purgeCache with a resolver', (m, r) => m.purgeCache(r), RESOLVER_OR_CACHE],
    ['purgeCache with a cache', (m, r, c) => m.purgeCache(c), RESOLVER_OR_CACHE],
  ];
  for (const [from, to, names] of [
    [own, other, 'this copy to the other'],
    [other, own, 'the other copy to this one'],
  ]) {
    for (const [what, call, message] of rows) {
      test(`${what}, handles from ${names}: refused`, () => {
        const r = from.create({});
        const c = from.createExternalCache();
        assertThrows(() => call(to, r, c), message + OTHER_COPY, 'InvalidArg');
        // Each copy still takes its own handles.
        assert.equal(typeof from.resolveDetailed(r, root, './package.json'), 'object');
        assert.equal(typeof from.createWithExternalCache({}, c), 'object');
      });
    }
  }
  test("a handle of the wrong kind from this copy is not said to be another copy's", () => {
    assertThrows(
      () => other.resolve(other.createExternalCache(), '/', './a'),
      NOT_RESOLVER,
      'InvalidArg',
    );
  });
});
