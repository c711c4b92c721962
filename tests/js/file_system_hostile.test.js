// The fileSystem option given objects that misbehave: missing methods, throws, wrong answers,
// calls back into modpath. Each is refused with a clear Error or answered as node:fs would be.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');
const { Volume, createFsFromVolume } = require('memfs');

const modpath = require('../..');

// Nothing of it is on disk, so every answer found comes from the object. Absolute as the
// system takes it (on Windows with the drive, which memfs leaves out of its own answers).
const root = path.resolve('/modpath-memfs-only-hostile');
const at = (rel) => path.join(root, rel);
const vol = Volume.fromJSON({
  [at('a.js')]: '',
  [at('b.js')]: '',
  [at('b.json')]: '{}',
  [at('node_modules/p/package.json')]: JSON.stringify({ main: 'm.js' }),
  [at('node_modules/p/m.js')]: '',
});
vol.symlinkSync(at('a.js'), at('link.js'));
const memfs = createFsFromVolume(vol);
const METHODS = [
  'statSync',
  'lstatSync',
  'realpathSync',
  'readlinkSync',
  'readdirSync',
  'readFileSync',
];
// memfs's methods, with some replaced (undefined removes one).
function withMethods(overrides = {}) {
  const out = {};
  for (const m of METHODS) out[m] = memfs[m].bind(memfs);
  for (const [m, fn] of Object.entries(overrides)) {
    if (fn === undefined) delete out[m];
    else out[m] = fn;
  }
  return out;
}
const errno = (code) => Object.assign(new Error(`${code}: made up`), { code });
const good = modpath.create({ fileSystem: memfs });
const answer = (r, request) => {
  try {
    return modpath.resolve(r, root, request);
  } catch (err) {
    return { kind: err.kind, message: err.message };
  }
};

describe('create refuses what is no file system', () => {
  const getterThrows = Object.defineProperty(withMethods(), 'statSync', {
    get() {
      throw new Error('getter of statSync');
    },
  });
  const rows = [
    // [what, fileSystem, code, message]
    ['a number', 42, 'ObjectExpected', /^Field `fileSystem` must be an object/],
    ['a string', '/', 'ObjectExpected', /^Field `fileSystem` must be an object/],
    [
      'no statSync',
      withMethods({ statSync: undefined }),
      'FunctionExpected',
      /^Field `fileSystem.statSync` must be a function$/,
    ],
    [
      'no readFileSync',
      withMethods({ readFileSync: undefined }),
      'FunctionExpected',
      /^Field `fileSystem.readFileSync` must be a function$/,
    ],
    [
      'lstatSync a string',
      withMethods({ lstatSync: 'x' }),
      'FunctionExpected',
      /^Field `fileSystem.lstatSync` must be a function, got a string$/,
    ],
    [
      'readdirSync an object',
      withMethods({ readdirSync: {} }),
      'FunctionExpected',
      /got an object$/,
    ],
    ['a getter that throws', getterThrows, 'GenericFailure', /^Failed to get field/],
  ];
  for (const [what, fileSystem, code, message] of rows) {
    test(what, () => {
      for (const make of [
        () => modpath.create({ fileSystem }),
        () => new modpath.Resolver({ fileSystem }),
        () => modpath.createWithExternalCache({ fileSystem }, modpath.createExternalCache()),
      ]) {
        assert.throws(make, (err) => {
          assert.equal(err.code, code);
          assert.match(err.message, message);
          assert.equal(err.option, 'fileSystem');
          if (fileSystem === getterThrows) assert.equal(err.cause.message, 'getter of statSync');
          return true;
        });
      }
    });
  }
});

describe('a method that misbehaves fails the call with kind FileSystem', () => {
  const badMode = Object.defineProperty({}, 'mode', {
    get() {
      throw new RangeError('mode getter');
    },
  });
  const badCode = Object.defineProperty(new Error('no code'), 'code', {
    get() {
      throw new Error('code getter');
    },
  });
  const rows = [
    // [what, overrides, options, request, method, message, cause test]
    [
      'statSync throws a TypeError',
      {
        statSync() {
          throw new TypeError('boom');
        },
      },
      {},
      './a',
      'statSync',
      /^modpath: fileSystem\.statSync\('.*'\) threw TypeError: boom$/,
      (cause) => cause instanceof TypeError,
    ],
    [
      'statSync throws a string',
      {
        statSync() {
          throw 'nope';
        },
      },
      {},
      './a',
      'statSync',
      /threw 'nope'$/,
      (cause) => cause === 'nope',
    ],
    [
      'statSync throws null',
      {
        statSync() {
          throw null;
        },
      },
      {},
      './a',
      'statSync',
      /threw a value that is no Error$/,
      (cause) => cause === null,
    ],
    [
      'statSync throws an error named ERR_, no errno code',
      {
        statSync() {
          throw Object.assign(new TypeError('bad arg'), { code: 'ERR_INVALID_ARG_TYPE' });
        },
      },
      {},
      './a',
      'statSync',
      /threw TypeError: bad arg$/,
      (cause) => cause.code === 'ERR_INVALID_ARG_TYPE',
    ],
    [
      'statSync returns a number',
      { statSync: () => 42 },
      {},
      './a',
      'statSync',
      /returned a number, not a Stats object$/,
      (cause) => cause === undefined,
    ],
    [
      'statSync is asynchronous: returns a Promise',
      { statSync: async () => undefined },
      {},
      './a',
      'statSync',
      /returned a Promise, not a Stats object$/,
      (cause) => cause === undefined,
    ],
    [
      'readFileSync is asynchronous: returns a Promise',
      { readFileSync: async () => '{}' },
      {},
      'p',
      'readFileSync',
      /returned a Promise, not a Buffer or a string$/,
      (cause) => cause === undefined,
    ],
    [
      'statSync returns an object that is no Stats',
      { statSync: () => ({}) },
      {},
      './a',
      'statSync',
      /is no Stats/,
      (cause) => cause === undefined,
    ],
    [
      'a Stats whose mode getter throws',
      { statSync: () => badMode },
      {},
      './a',
      'statSync',
      /`mode` could not be read$/,
      (cause) => cause instanceof RangeError,
    ],
    [
      'an error whose code getter throws',
      {
        statSync() {
          throw badCode;
        },
      },
      {},
      './a',
      'statSync',
      /`code` could not be read$/,
      (cause) => cause.message === 'code getter',
    ],
    [
      'readFileSync returns a number',
      { readFileSync: () => 7 },
      {},
      'p',
      'readFileSync',
      /returned a number, not a Buffer or a string$/,
      (cause) => cause === undefined,
    ],
    [
      'realpathSync returns an object',
      { realpathSync: () => ({}) },
      {},
      './a',
      'realpathSync',
      /returned an object, not a path$/,
      (cause) => cause === undefined,
    ],
    [
      'readdirSync returns a string',
      { readdirSync: () => 'p' },
      { fileSystemCache: true },
      'p',
      'readdirSync',
      /returned a string, not an array of names$/,
      (cause) => cause === undefined,
    ],
    [
      'readdirSync returns a number among the names',
      { readdirSync: () => ['p', 1] },
      { fileSystemCache: true },
      'p',
      'readdirSync',
      /returned a number, not a name/,
      (cause) => cause === undefined,
    ],
    [
      'readlinkSync returns a number',
      { readlinkSync: () => 5 },
      { fileSystemCache: true },
      './link',
      'readlinkSync',
      /returned a number, not a path$/,
      (cause) => cause === undefined,
    ],
  ];
  // What statSync is asked in live mode, lstatSync is asked where facts are kept.
  const twins = rows
    .filter((row) => row[4] === 'statSync')
    .map(([what, { statSync }, , request, , message, isCause]) => [
      what.replace('statSync', 'lstatSync'),
      { lstatSync: statSync },
      { fileSystemCache: true },
      request,
      'lstatSync',
      new RegExp(message.source.replace('statSync', 'lstatSync')),
      isCause,
    ]);
  for (const [what, overrides, options, request, method, message, isCause] of [...rows, ...twins]) {
    test(what, async () => {
      const check = (err) => {
        assert.equal(err.kind, 'FileSystem', err.message);
        assert.equal(err.method, method);
        assert.ok(err.methodPath.startsWith(root), err.methodPath);
        assert.match(err.message, message);
        assert.ok(isCause(err.cause), `cause: ${err.cause}`);
        return true;
      };
      const r = modpath.create({ ...options, fileSystem: withMethods(overrides) });
      assert.throws(() => modpath.resolve(r, root, request), check);
      assert.throws(() => modpath.resolveDetailed(r, root, request), check);
      assert.throws(() => modpath.resolveWithDependencies(r, root, request), check);
      assert.throws(() => modpath.resolveWithTrace(r, root, request), check);
      await assert.rejects(modpath.resolveAsync(r, root, request), check);
      const [first, second] = modpath.resolveBatch(r, [
        [root, request],
        [root, request],
      ]);
      check(first);
      check(second);
    });
  }
});

describe('what node:fs does is answered as node:fs', () => {
  const statOnly = withMethods({
    lstatSync: undefined,
    realpathSync: undefined,
    readlinkSync: undefined,
    readdirSync: undefined,
  });
  const methodStats = (s) =>
    s && { isFile: () => s.isFile(), isDirectory: () => s.isDirectory(), mtimeMs: s.mtimeMs };
  const rows = [
    // [what, fileSystem, request, expected answer (as the good one's when undefined)]
    [
      'ENOENT thrown instead of undefined',
      withMethods({
        statSync(p) {
          const s = memfs.statSync(p, { throwIfNoEntry: false });
          if (!s) throw errno('ENOENT');
          return s;
        },
      }),
      'p',
    ],
    [
      'EACCES: cannot be asked',
      withMethods(
        Object.fromEntries(
          ['statSync', 'lstatSync'].map((m) => [
            m,
            (p, o) => {
              if (p.endsWith('b.js')) throw errno('EACCES');
              return memfs[m](p, o);
            },
          ]),
        ),
      ),
      './b',
      at('b.json'),
    ],
    [
      'readFileSync returns a string',
      withMethods({ readFileSync: (p) => memfs.readFileSync(p, 'utf8') }),
      'p',
    ],
    [
      'readFileSync returns a Uint8Array',
      withMethods({ readFileSync: (p) => new Uint8Array(memfs.readFileSync(p)) }),
      'p',
    ],
    [
      'realpathSync returns a Buffer',
      withMethods({ realpathSync: (p) => Buffer.from(memfs.realpathSync(p)) }),
      './link',
    ],
    [
      'Stats with methods and no mode',
      withMethods({ statSync: (p) => methodStats(memfs.statSync(p, { throwIfNoEntry: false })) }),
      'p',
    ],
    ['only statSync and readFileSync', statOnly, 'p'],
    ['only statSync and readFileSync: no link is known', statOnly, './link', at('link.js')],
  ];
  for (const [what, fileSystem, request, expected] of rows) {
    test(what, () => {
      for (const fileSystemCache of [false, true]) {
        const r = modpath.create({ fileSystem, fileSystemCache });
        // Each row finds a file: the disk has none of this tree.
        const wanted = expected ?? answer(good, request);
        assert.equal(typeof wanted, 'string', wanted.message);
        assert.deepEqual(answer(r, request), wanted);
      }
    });
  }
});

describe('calls back into modpath', () => {
  test('through a new resolver on the same object each time: ends, and says why', () => {
    const fileSystem = withMethods();
    const deeper = (method) => (p, o) => {
      modpath.resolve(modpath.create({ fileSystem }), root, './a');
      return memfs[method](p, o);
    };
    fileSystem.statSync = deeper('statSync');
    fileSystem.lstatSync = deeper('lstatSync');
    assert.throws(
      () => modpath.resolve(modpath.create({ fileSystem }), root, './a'),
      (err) => {
        assert.equal(err.kind, 'FileSystem');
        assert.match(err.message, /^modpath: fileSystem\.statSync\('.*'\) threw Error: /);
        assert.ok(err.message.length < 2000, `${err.message.length} characters`);
        return true;
      },
    );
    // And nothing of the addon was harmed on the way: a new resolver, options and all, answers.
    const after = modpath.create({ fileSystem: memfs, extensions: ['.json', '.js'] });
    assert.equal(modpath.resolve(after, root, './b'), at('b.json'));
  });

  test('on a resolver asking the same object: refused, the outer call fails with it', () => {
    const fileSystem = withMethods({
      statSync(p, o) {
        modpath.resolve(r, root, './a');
        return memfs.statSync(p, o);
      },
    });
    const r = modpath.create({ fileSystem });
    assert.throws(
      () => modpath.resolve(r, root, './a'),
      (err) => {
        assert.equal(err.kind, 'FileSystem');
        assert.match(
          err.message,
          /threw Error: modpath: fileSystem\.statSync.*called back into modpath/,
        );
        assert.equal(err.cause.kind, 'FileSystem');
        return true;
      },
    );
    // Nothing stuck: the same object, once it no longer calls back, answers.
    fileSystem.statSync = memfs.statSync.bind(memfs);
    assert.equal(modpath.resolve(modpath.create({ fileSystem }), root, './a'), at('a.js'));
  });
  test('the refusal caught by the object: the outer call answers', () => {
    let r;
    const seen = [];
    const callingBack = (method) => (p, o) => {
      try {
        modpath.resolve(r, root, './a');
      } catch (err) {
        seen.push(err.message);
      }
      return memfs[method](p, o);
    };
    const fileSystem = withMethods({
      statSync: callingBack('statSync'),
      lstatSync: callingBack('lstatSync'),
    });
    for (const fileSystemCache of [false, true]) {
      r = modpath.create({ fileSystem, fileSystemCache });
      assert.equal(modpath.resolve(r, root, 'p'), at('node_modules/p/m.js'));
      assert.ok(seen.length > 0 && seen.every((m) => /called back into modpath/.test(m)), seen[0]);
      seen.length = 0;
    }
  });
  test('on another resolver, and purging its own: allowed', () => {
    let r;
    const other = modpath.create({ fileSystem: memfs });
    const fileSystem = withMethods({
      statSync(p, o) {
        assert.equal(modpath.resolve(other, root, './a'), at('a.js'));
        modpath.purgeCache(r);
        return memfs.statSync(p, o);
      },
    });
    for (const fileSystemCache of [false, true]) {
      r = modpath.create({ fileSystem, fileSystemCache });
      assert.equal(modpath.resolve(r, root, 'p'), at('node_modules/p/m.js'));
    }
  });
});

test('a failure is not kept: the next call asks again', () => {
  for (const fileSystemCache of [false, true]) {
    let fail = true;
    const once = (method) => (p, o) => {
      if (fail) {
        fail = false;
        throw new Error('once');
      }
      return memfs[method](p, o);
    };
    const fileSystem = withMethods({ statSync: once('statSync'), lstatSync: once('lstatSync') });
    const r = modpath.create({ fileSystem, fileSystemCache });
    assert.throws(() => modpath.resolve(r, root, './a'), { kind: 'FileSystem' });
    assert.equal(modpath.resolve(r, root, './a'), at('a.js'));
  }
});

describe('a shared cache serves one file system', () => {
  const other = createFsFromVolume(Volume.fromJSON({ [at('a.js')]: '' }));
  const rows = [
    // [first resolver's fileSystem, second's, whether the second is refused]
    [memfs, memfs, false],
    [undefined, undefined, false],
    [memfs, undefined, true],
    [undefined, memfs, true],
    [memfs, other, true],
  ];
  const name = (fs) => (fs === memfs ? 'memfs' : fs === other ? 'another memfs' : 'the disk');
  for (const [first, second, refused] of rows) {
    test(`${name(first)}, then ${name(second)}: ${refused ? 'refused' : 'shared'}`, () => {
      for (const make of [
        (fileSystem, cache) => modpath.createWithExternalCache({ fileSystem }, cache),
        (fileSystem, cache) => modpath.Resolver.withCache({ fileSystem }, cache),
      ]) {
        const cache = modpath.createExternalCache();
        make(first, cache);
        if (refused) {
          assert.throws(() => make(second, cache), {
            code: 'InvalidArg',
            option: 'fileSystem',
            message: /every resolver made with one cache must be given the same `fileSystem`/,
          });
        } else {
          assert.doesNotThrow(() => make(second, cache));
        }
      }
    });
  }
});

test('a dropped resolver lets its object go', async () => {
  require('node:v8').setFlagsFromString('--expose-gc');
  const gc = require('node:vm').runInNewContext('gc');
  const COUNT = 20;
  let collected = 0;
  const registry = new FinalizationRegistry(() => collected++);
  // In a function of its own, so that no frame of this one holds the last of them.
  const makeAndDrop = (i) => {
    const fileSystem = withMethods();
    registry.register(fileSystem, i);
    const r = modpath.create({ fileSystem, fileSystemCache: i % 2 === 0 });
    assert.equal(modpath.resolve(r, root, './a'), at('a.js'));
  };
  for (let i = 0; i < COUNT; i++) makeAndDrop(i);
  // The resolvers' finalizers let go of the objects, which a later collection takes.
  for (let round = 0; round < 50 && collected < COUNT; round++) {
    gc();
    await new Promise((resolve) => setImmediate(resolve));
  }
  assert.equal(collected, COUNT);
});
