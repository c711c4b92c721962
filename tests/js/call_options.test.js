// Options given with a call (conditions, extensions, main fields, fullySpecified) and the
// importing file as the base, through both faces and both modes of caching.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers.js');

const {
  tree,
  callCases,
  BROWSER,
  WORKER,
  FROM_FILE,
  FROM_FILE_BROWSER,
} = require('./call_cases.js');

const dir = makeTree(tree);
const at = (...parts) => path.join(dir, ...parts);
const cases = callCases(dir);

function inBand(call) {
  try {
    return call();
  } catch (err) {
    throw new Error(`threw instead of answering: ${err.message}`);
  }
}

// Each face's calls, all reading the call's options the same way.
const calls = {
  resolve: (r, h, base, req, o) => r.resolve(base, req, o),
  'modpath.resolve': (r, h, base, req, o) => modpath.resolve(h, base, req, o),
  resolveDetailed: (r, h, base, req, o) => r.resolveDetailed(base, req, o).path,
  // These two answer a failure as a value: a throw fails the row whatever its kind.
  resolveWithDependencies: (r, h, base, req, o) => {
    const out = inBand(() => r.resolveWithDependencies(base, req, o));
    if (out.error) throw out.error;
    return out.path;
  },
  resolveWithTrace: (r, h, base, req, o) => {
    const out = inBand(() => r.resolveWithTrace(base, req, o));
    if (out.error) throw out.error;
    return out.path;
  },
};

for (const fileSystemCache of [false, true]) {
  describe(`call options (fileSystemCache: ${fileSystemCache})`, () => {
    for (const [name, call] of Object.entries(calls)) {
      test(name, () => {
        const resolvers = new Map();
        for (const [what, options, base, request, callOptions, expected] of cases) {
          const key = JSON.stringify(options);
          if (!resolvers.has(key))
            resolvers.set(key, new modpath.Resolver({ ...options, fileSystemCache }));
          const r = resolvers.get(key);
          // Twice: the second call is the one a kept answer would serve.
          for (let round = 0; round < 2; round++) {
            if (expected.startsWith(dir) || expected.startsWith(path.sep)) {
              assert.equal(call(r, r.handle, base, request, callOptions), expected, what);
            } else {
              assert.throws(
                () => call(r, r.handle, base, request, callOptions),
                (err) => err.kind === expected,
                `${what}: ${expected}`,
              );
            }
          }
        }
      });
    }

    test('a failure from an importer names the importer and its directory', () => {
      const r = new modpath.Resolver({ fileSystemCache });
      const importer = at('src/index.ts');
      assert.throws(
        () => r.resolve(importer, './missing', FROM_FILE),
        (err) =>
          err.kind === 'NotFound' && err.baseDir === importer && err.message.includes(at('src')),
      );
    });

    test('resolveAsync', async () => {
      const r = new modpath.Resolver({ fileSystemCache });
      assert.equal(await r.resolveAsync(dir, 'cond', BROWSER), at('node_modules/cond/browser.js'));
      assert.equal(
        await r.resolveAsync(at('src/index.ts'), '#env', FROM_FILE_BROWSER),
        at('env-browser.js'),
      );
      assert.equal(await r.resolveAsync(dir, 'cond'), at('node_modules/cond/default.js'));
    });

    test("interleaved sets never take each other's answers", () => {
      const r = new modpath.Resolver({ fileSystemCache });
      const sets = [
        [undefined, 'default.js'],
        [BROWSER, 'browser.js'],
        [WORKER, 'worker.js'],
        [{ conditionNames: ['worker'] }, 'worker.js'],
        [{ conditionNames: [] }, 'default.js'],
        // More objects than the handle remembers of its last few.
        [{ conditionNames: ['browser'] }, 'browser.js'],
        [{ extensions: ['.js'] }, 'default.js'],
      ];
      for (let round = 0; round < 4; round++) {
        for (const [o, file] of sets) {
          assert.equal(r.resolve(dir, 'cond', o), at('node_modules/cond', file));
          assert.equal(modpath.resolve(r.handle, dir, 'cond', o), at('node_modules/cond', file));
        }
      }
    });

    test('one options object on resolvers with different own options', () => {
      const a = new modpath.Resolver({ fileSystemCache, extensions: ['.ts'] });
      const b = new modpath.Resolver({ fileSystemCache });
      for (let round = 0; round < 2; round++) {
        assert.equal(a.resolve(at('src'), './util', BROWSER), at('src/util.ts'));
        assert.equal(b.resolve(at('src'), './util', BROWSER), at('src/util.js'));
      }
    });
  });
}

// A set's resolver learns on the resolver's cache: a purge through the resolver (or through a
// shared cache) is one for every set, in both faces.
describe('call options share the cache', () => {
  for (const face of ['class', 'function']) {
    test(face, () => {
      const tree = makeTree({ 'src/a.js': '' });
      const cache = modpath.createExternalCache();
      const r = modpath.Resolver.withCache({ fileSystemCache: true }, cache);
      const ask = (o) =>
        face === 'class'
          ? r.resolve(path.join(tree, 'src'), './b', o)
          : modpath.resolve(r.handle, path.join(tree, 'src'), './b', o);
      const TS = { extensions: ['.ts'] };
      for (let round = 0; round < 2; round++)
        assert.throws(
          () => ask(TS),
          (err) => err.kind === 'NotFound',
        );
      fs.writeFileSync(path.join(tree, 'src', 'b.ts'), '');
      assert.throws(
        () => ask(TS),
        (err) => err.kind === 'NotFound',
        'the facts are kept',
      );
      modpath.purgeCache(cache, [path.join(tree, 'src')]);
      assert.equal(ask(TS), path.join(tree, 'src', 'b.ts'));
    });
  }
});

describe('call options that are wrong', () => {
  const r = new modpath.Resolver();
  const rows = [
    [{ conditions: ['browser'] }, /Unknown call option `conditions`/, 'conditions'],
    [{ conditionNames: 'browser' }, /not an array/, 'conditionNames'],
    [{ extensions: [1] }, /extensions/, 'extensions'],
    [{ fullySpecified: 'yes' }, /fullySpecified/, 'fullySpecified'],
    [{ baseIsFile: 1 }, /baseIsFile/, 'baseIsFile'],
    [{ mainFields: [1] }, /mainFields/, 'mainFields'],
    ['browser', /must be an object/, undefined],
    [['browser'], /must be an object/, undefined],
  ];
  for (const [options, message, option] of rows) {
    test(JSON.stringify(options), () => {
      const check = (err) => message.test(err.message) && err.option === option;
      assert.throws(() => r.resolve(dir, 'cond', options), check);
      assert.throws(() => modpath.resolve(r.handle, dir, 'cond', options), check);
    });
  }
  test('a frozen object is read every time and still answers', () => {
    const frozen = Object.freeze({ conditionNames: ['browser'] });
    for (let round = 0; round < 2; round++)
      assert.equal(r.resolve(dir, 'cond', frozen), at('node_modules/cond/browser.js'));
  });
});
