// The Resolver class: the same answers as the functions on its handle, a shared cache through
// withCache, purge, and the strict reading of option keys that create does not do.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree, assertThrows } = require('./helpers');

const { Resolver } = modpath;

const dir = makeTree({
  'a.js': '',
  'a.ts': '',
  'pkg/package.json': { main: 'main.js', sideEffects: ['*.css'] },
  'pkg/main.js': '',
  'node_modules/dep/package.json': { exports: { import: './esm.mjs', default: './cjs.js' } },
  'node_modules/dep/esm.mjs': '',
  'node_modules/dep/cjs.js': '',
});
const at = (rel) => path.join(dir, rel);

// What a call answers, or the message and code it throws.
function outcome(call) {
  try {
    return { value: call() };
  } catch (err) {
    return { message: err.message, code: err.code, kind: err.kind };
  }
}

describe('methods answer as the functions do', () => {
  const rows = [
    // [what, options, call on the functions' handle, the same on the Resolver]
    ['a file', {}, (h) => modpath.resolve(h, dir, './a'), (r) => r.resolve(dir, './a')],
    [
      'options are applied',
      { extensions: ['.ts'] },
      (h) => modpath.resolve(h, dir, './a'),
      (r) => r.resolve(dir, './a'),
    ],
    [
      'conditions',
      { conditionNames: ['import'] },
      (h) => modpath.resolve(h, dir, 'dep'),
      (r) => r.resolve(dir, 'dep'),
    ],
    [
      'an ignored request',
      { alias: [{ key: 'fs' }] },
      (h) => modpath.resolve(h, dir, 'fs'),
      (r) => r.resolve(dir, 'fs'),
    ],
    [
      'a failure',
      {},
      (h) => modpath.resolve(h, dir, './missing'),
      (r) => r.resolve(dir, './missing'),
    ],
    ['a bad argument', {}, (h) => modpath.resolve(h, dir, 5), (r) => r.resolve(dir, 5)],
    [
      'side effects',
      {},
      (h) => modpath.loadSideEffects(h, at('pkg/main.js')),
      (r) => r.loadSideEffects(at('pkg/main.js')),
    ],
    [
      'no side effects',
      { descriptionFile: 'none.json' },
      (h) => modpath.loadSideEffects(h, at('a.js')),
      (r) => r.loadSideEffects(at('a.js')),
    ],
    ['purge', {}, (h) => modpath.purgeCache(h), (r) => r.purge()],
    ['purge of paths', {}, (h) => modpath.purgeCache(h, [dir]), (r) => r.purge([dir])],
    ['purge of null', {}, (h) => modpath.purgeCache(h, null), (r) => r.purge(null)],
    ['purge of a bad list', {}, (h) => modpath.purgeCache(h, 'x'), (r) => r.purge('x')],
  ];
  for (const [what, options, bare, method] of rows) {
    test(what, () => {
      const expected = outcome(() => bare(modpath.create(options)));
      assert.deepEqual(
        outcome(() => method(new Resolver(options))),
        expected,
      );
      // The handle is one the functions take.
      assert.deepEqual(
        outcome(() => bare(new Resolver(options).handle)),
        expected,
      );
    });
  }

  test('no options at all: the defaults', () => {
    assert.equal(new Resolver().resolve(dir, './a'), at('a.js'));
    assert.equal(new Resolver(undefined).resolve(dir, './pkg'), at('pkg/main.js'));
  });

  test('each resolver has its own handle, which cannot be replaced', () => {
    const r = new Resolver({});
    assert.notEqual(r.handle, new Resolver({}).handle);
    assert.equal(r.handle, r.handle);
    assert.throws(() => {
      r.handle = modpath.create({});
    }, TypeError);
    assert.deepEqual(Object.keys(r), []);
  });
});

describe('purge and a shared cache', () => {
  test('purge forgets for a fileSystemCache resolver', () => {
    const tree = makeTree({ 'x.js': '' });
    const r = new Resolver({ fileSystemCache: true });
    assert.throws(() => r.resolve(tree, './new'), { kind: 'NotFound' });
    fs.writeFileSync(path.join(tree, 'new.js'), '');
    assert.throws(() => r.resolve(tree, './new'), { kind: 'NotFound' });
    assert.equal(r.purge([path.join(tree, 'new.js')]), undefined);
    assert.equal(r.resolve(tree, './new'), path.join(tree, 'new.js'));
  });

  test('resolvers made with one cache share it: a purge by one is seen by the other', () => {
    const tree = makeTree({ 'x.js': '' });
    const cache = modpath.createExternalCache();
    const a = Resolver.withCache({ fileSystemCache: true }, cache);
    const b = Resolver.withCache({ fileSystemCache: true, extensions: ['.js'] }, cache);
    const alone = new Resolver({ fileSystemCache: true });
    for (const r of [a, b, alone]) assert.throws(() => r.resolve(tree, './new'));
    fs.writeFileSync(path.join(tree, 'new.js'), '');
    a.purge();
    assert.equal(b.resolve(tree, './new'), path.join(tree, 'new.js'));
    assert.throws(() => alone.resolve(tree, './new'), { kind: 'NotFound' });
    // The cache handle purges too, for every resolver made with it.
    for (const r of [a, b]) assert.throws(() => r.resolve(tree, './later'));
    fs.writeFileSync(path.join(tree, 'later.js'), '');
    for (const r of [a, b]) assert.throws(() => r.resolve(tree, './later'), { kind: 'NotFound' });
    modpath.purgeCache(cache);
    for (const r of [a, b]) assert.equal(r.resolve(tree, './later'), path.join(tree, 'later.js'));
  });

  test('withCache wants a cache handle, and checks the options first', () => {
    const rows = [
      // [what, call, message, code]
      ['no cache', () => Resolver.withCache({}), 'Failed to get external value', 'InvalidArg'],
      [
        'a resolver handle',
        () => Resolver.withCache({}, modpath.create({})),
        'External value is not of the expected type: expected a cache handle',
        'InvalidArg',
      ],
      [
        'a Resolver',
        () => Resolver.withCache({}, new Resolver()),
        'Failed to get external value',
        'InvalidArg',
      ],
      [
        'bad options before a bad cache',
        () => Resolver.withCache({ extensions: 1 }, 42),
        'Given napi value is not an array',
        'InvalidArg',
      ],
      [
        'an unknown key before a bad cache',
        () => Resolver.withCache({ extension: [] }, 42),
        'Unknown option `extension`; did you mean `extensions`?',
        'InvalidArg',
      ],
    ];
    for (const [what, call, message, code] of rows) {
      assert.doesNotThrow(() => assertThrows(call, message, code), what);
    }
  });

  test('withCache on a subclass makes an instance of it', () => {
    class Tracing extends Resolver {
      resolve(baseDir, request) {
        return `traced:${super.resolve(baseDir, request)}`;
      }
    }
    const r = Tracing.withCache({}, modpath.createExternalCache());
    assert.ok(r instanceof Tracing);
    assert.equal(r.resolve(dir, './a'), `traced:${at('a.js')}`);
  });
});

describe('unknown option keys', () => {
  const rows = [
    // [options, the unknown key, the key suggested (null: none)]
    [{ extension: ['.js'] }, 'extension', 'extensions'],
    [{ Extensions: ['.js'] }, 'Extensions', 'extensions'],
    [{ extnesions: ['.js'] }, 'extnesions', 'extensions'],
    [{ conditions: ['node'] }, 'conditions', 'conditionNames'],
    [{ condition_names: ['node'] }, 'condition_names', 'conditionNames'],
    [{ mainField: ['main'] }, 'mainField', 'mainFields'],
    [{ mainfiles: ['index'] }, 'mainfiles', 'mainFiles'],
    [{ symlink: false }, 'symlink', 'symlinks'],
    [{ browser: true }, 'browser', 'browserField'],
    [{ tsconfig: 'tsconfig.json' }, 'tsconfig', 'tsconfigPath'],
    [{ aliases: [] }, 'aliases', 'alias'],
    [{ fallbacks: [] }, 'fallbacks', 'fallback'],
    [{ extensionsAlias: {} }, 'extensionsAlias', 'extensionAlias'],
    [{ enforceExtensions: true }, 'enforceExtensions', 'enforceExtension'],
    [{ preferrelative: true }, 'preferrelative', 'preferRelative'],
    [{ filesystemCache: true }, 'filesystemCache', 'fileSystemCache'],
    [{ foo: 1 }, 'foo', null],
    [{ unsafeCache: true }, 'unsafeCache', null],
    [{ cache: true }, 'cache', null],
    [{ '': 1 }, '', null],
    // Known keys do not hide an unknown one, wherever it stands.
    [{ extensions: ['.js'], mode: 'x' }, 'mode', null],
    // A key given as undefined is a key all the same.
    [{ extension: undefined }, 'extension', 'extensions'],
    // Inherited keys are read by the addon, so they are checked too.
    [Object.create({ symlnks: true }), 'symlnks', 'symlinks'],
  ];
  for (const [options, key, suggestion] of rows) {
    const message = `Unknown option \`${key}\`${suggestion ? `; did you mean \`${suggestion}\`?` : ''}`;
    test(`${JSON.stringify(key)}: Resolver throws "${message}"`, () => {
      assert.throws(
        () => new Resolver(options),
        (err) => {
          assert.ok(err instanceof Error);
          assert.deepEqual(
            { message: err.message, code: err.code, option: err.option },
            { message, code: 'InvalidArg', option: key },
          );
          return true;
        },
      );
    });
    test(`${JSON.stringify(key)}: create and createWithExternalCache accept it`, () => {
      assert.equal(typeof modpath.create(options), 'object');
      assert.equal(
        typeof modpath.createWithExternalCache(options, modpath.createExternalCache()),
        'object',
      );
    });
  }

  test("keys of Object.prototype are no options object's choice, so not rejected", () => {
    Object.defineProperty(Object.prototype, 'addedByALibrary', {
      value: 1,
      enumerable: true,
      configurable: true,
      writable: true,
    });
    try {
      assert.equal(new Resolver({}).resolve(dir, './a'), at('a.js'));
      assert.throws(() => new Resolver(Object.create({ symlnks: true })), { option: 'symlnks' });
    } finally {
      delete Object.prototype.addedByALibrary;
    }
  });

  test('non-enumerable keys are not rejected', () => {
    const options = Object.defineProperty({}, 'hidden', { value: 1, enumerable: false });
    assert.equal(new Resolver(options).resolve(dir, './a'), at('a.js'));
  });

  test('symbol keys are never read, so never rejected', () => {
    assert.equal(new Resolver({ [Symbol('x')]: 1 }).resolve(dir, './a'), at('a.js'));
  });

  test('the Resolver knows exactly the keys the addon reads', () => {
    const read = [];
    modpath.create(
      new Proxy(
        {},
        {
          get(target, key) {
            read.push(key);
            return undefined;
          },
        },
      ),
    );
    assert.ok(read.length > 0);
    for (const key of read) {
      assert.doesNotThrow(() => new Resolver({ [key]: undefined }), key);
    }
    // Every key that is one edit from a read key and not one itself is rejected.
    for (const key of read) {
      const typo = `${key}x`;
      assert.throws(() => new Resolver({ [typo]: undefined }), { option: typo });
    }
  });

  test('an unknown key is found before any value is read', () => {
    let read = false;
    assert.throws(
      () =>
        new Resolver({
          get extensions() {
            read = true;
            return ['.js'];
          },
          extenssions: [],
        }),
      { option: 'extenssions' },
    );
    assert.equal(read, false);
  });
});

describe('options that are not an object', () => {
  const rows = [
    // [options, how the message names it]
    [null, 'null'],
    [5, 'number'],
    ['extensions', 'string'],
    [true, 'boolean'],
    [[], 'an array'],
    [() => ({}), 'function'],
  ];
  for (const [options, got] of rows) {
    test(`${got}: "Resolver options must be an object, got ${got}"`, () => {
      assertThrows(
        () => new Resolver(options),
        `Resolver options must be an object, got ${got}`,
        'ObjectExpected',
      );
      assertThrows(
        () => Resolver.withCache(options, modpath.createExternalCache()),
        `Resolver options must be an object, got ${got}`,
        'ObjectExpected',
      );
    });
  }
});
