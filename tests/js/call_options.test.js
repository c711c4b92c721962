// Options given with a call (conditions, extensions, main fields, fullySpecified) and the
// importing file as the base, through both faces and both modes of caching.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers.js');

const dir = makeTree({
  'package.json': {
    name: 'app',
    imports: {
      '#env': { browser: './env-browser.js', worker: './env-worker.js', default: './env-node.js' },
    },
  },
  'env-browser.js': '',
  'env-worker.js': '',
  'env-node.js': '',
  'node_modules/cond/package.json': {
    name: 'cond',
    exports: {
      '.': { browser: './browser.js', worker: './worker.js', default: './default.js' },
      './feature': { browser: './feature-browser.js', node: './feature-node.js' },
    },
  },
  'node_modules/cond/browser.js': '',
  'node_modules/cond/worker.js': '',
  'node_modules/cond/default.js': '',
  'node_modules/cond/feature-browser.js': '',
  'node_modules/cond/feature-node.js': '',
  'node_modules/fields/package.json': { name: 'fields', main: './main.js', module: './module.js' },
  'node_modules/fields/main.js': '',
  'node_modules/fields/module.js': '',
  'src/util.js': '',
  'src/util.ts': '',
  'src/index.ts': '',
  'src/dir/index.js': '',
  'web/tsconfig.json': { compilerOptions: { paths: { '~/*': ['./lib/*'] } } },
  'web/lib/x.ts': '',
  'web/src/main.ts': '',
  'web/src/sibling.ts': '',
});

const at = (...parts) => path.join(dir, ...parts);

// One object per set, made once, as a tool would keep them.
const BROWSER = { conditionNames: ['browser'] };
const WORKER = { conditionNames: ['worker', 'import'] };
const TS = { extensions: ['.ts', '.js'] };
const MODULE_FIRST = { mainFields: ['module', 'main'] };
const FULLY = { fullySpecified: true };
const NOT_FULLY = { fullySpecified: false };
const FROM_FILE = { baseIsFile: true };
const FROM_FILE_BROWSER = { baseIsFile: true, conditionNames: ['browser'] };

// [what, resolver options, base, request, call options, answer or error kind]
const cases = [
  ['exports, own conditions', {}, dir, 'cond', undefined, at('node_modules/cond/default.js')],
  ['exports, per-call browser', {}, dir, 'cond', BROWSER, at('node_modules/cond/browser.js')],
  ['exports, per-call worker', {}, dir, 'cond', WORKER, at('node_modules/cond/worker.js')],
  [
    'exports, a fresh object of a set seen',
    {},
    dir,
    'cond',
    { conditionNames: ['browser'] },
    at('node_modules/cond/browser.js'),
  ],
  [
    'exports subpath, per-call browser',
    {},
    dir,
    'cond/feature',
    BROWSER,
    at('node_modules/cond/feature-browser.js'),
  ],
  ['exports subpath, per-call set without node', {}, dir, 'cond/feature', WORKER, 'NotExported'],
  ['imports, own conditions', {}, dir, '#env', undefined, at('env-node.js')],
  ['imports, per-call browser', {}, dir, '#env', BROWSER, at('env-browser.js')],
  ['imports, per-call worker', {}, dir, '#env', WORKER, at('env-worker.js')],
  [
    "per-call set over the resolver's own",
    { conditionNames: ['browser'] },
    dir,
    '#env',
    WORKER,
    at('env-worker.js'),
  ],
  ['extensions, own', {}, at('src'), './util', undefined, at('src/util.js')],
  ['extensions, per call', {}, at('src'), './util', TS, at('src/util.ts')],
  ['mainFields, own', {}, dir, 'fields', undefined, at('node_modules/fields/main.js')],
  ['mainFields, per call', {}, dir, 'fields', MODULE_FIRST, at('node_modules/fields/module.js')],
  ['fullySpecified, per call: no extension', {}, at('src'), './util', FULLY, 'NotFound'],
  ['fullySpecified, per call: no main file', {}, at('src'), './dir', FULLY, 'NotFound'],
  [
    'fullySpecified, per call: the exact file',
    {},
    at('src'),
    './util.js',
    FULLY,
    at('src/util.js'),
  ],
  [
    "fullySpecified off per call over the resolver's own",
    { fullySpecified: true },
    at('src'),
    './util',
    NOT_FULLY,
    at('src/util.js'),
  ],
  ['importer path', {}, at('src/index.ts'), './util', FROM_FILE, at('src/util.js')],
  [
    'importer file: URL',
    {},
    pathToFileURL(at('src/index.ts')).href,
    './dir',
    FROM_FILE,
    at('src/dir/index.js'),
  ],
  [
    'importer with per-call conditions',
    {},
    at('src/index.ts'),
    '#env',
    FROM_FILE_BROWSER,
    at('env-browser.js'),
  ],
  [
    'importer governs tsconfig auto',
    { tsconfigPath: 'auto', extensions: ['.ts'] },
    at('web/src/main.ts'),
    '~/x',
    FROM_FILE,
    at('web/lib/x.ts'),
  ],
  [
    'importer relative under tsconfig auto',
    { tsconfigPath: 'auto', extensions: ['.ts'] },
    at('web/src/main.ts'),
    './sibling',
    FROM_FILE,
    at('web/src/sibling.ts'),
  ],
  [
    'importer that names no file in a directory',
    {},
    'index.ts',
    './util',
    FROM_FILE,
    'InvalidRequest',
  ],
];

// Each face's calls, all reading the call's options the same way.
const calls = {
  resolve: (r, h, base, req, o) => r.resolve(base, req, o),
  'modpath.resolve': (r, h, base, req, o) => modpath.resolve(h, base, req, o),
  resolveDetailed: (r, h, base, req, o) => r.resolveDetailed(base, req, o).path,
  resolveWithDependencies: (r, h, base, req, o) => {
    const out = r.resolveWithDependencies(base, req, o);
    if (out.error) throw out.error;
    return out.path;
  },
  resolveWithTrace: (r, h, base, req, o) => {
    const out = r.resolveWithTrace(base, req, o);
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
      ];
      for (let round = 0; round < 4; round++) {
        for (const [o, file] of sets)
          assert.equal(r.resolve(dir, 'cond', o), at('node_modules/cond', file));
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
