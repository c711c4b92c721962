// resolve: the string it answers (path, query, fragment, "false") and the errors it throws.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree, assertThrows, noLinks, noLongFinalPaths } = require('./helpers');

// Longer than the stack buffer that short strings are read into.
const LONG = ['n', 'm', 'o'].map((c) => c.repeat(200)).join('/');
const dir = makeTree({
  'a.js': '',
  'b.json': '',
  'sub/c.js': '',
  'real/target.js': '',
  'link.js': { symlink: 'real/target.js' },
  linkdir: { symlink: 'real' },
  'src/components/x.js': '',
  'lib-es/sub.js': '',
  'caf\u00e9.js': '',
  [`${LONG}.js`]: '',
});
const at = (rel) => path.join(dir, rel);

describe('found files', () => {
  const resolver = modpath.create({});
  const rows = [
    // [request, expected answer]
    ['./a', at('a.js')],
    ['./a.js', at('a.js')],
    ['./b', at('b.json')],
    ['./sub/c', at('sub/c.js')],
    ['./sub/../a', at('a.js')],
    [`${dir}/a`, at('a.js')],
    ['./caf\u00e9', at('caf\u00e9.js')],
    [`./${LONG}`, at(`${LONG}.js`)],
    // The query and fragment follow the path unchanged.
    ['./a?x#y', `${at('a.js')}?x#y`],
    ['./a?x', `${at('a.js')}?x`],
    ['./a#y', `${at('a.js')}#y`],
    ['./a.js?q=1&r=%20#frag?not-query', `${at('a.js')}?q=1&r=%20#frag?not-query`],
  ];
  for (const [request, expected] of rows) {
    const skip = expected.length >= 260 && noLongFinalPaths;
    test(
      `${request.slice(0, 40)} -> ${expected.slice(dir.length, dir.length + 40)}`,
      { skip },
      () => {
        assert.equal(modpath.resolve(resolver, dir, request), expected);
      },
    );
  }
});

describe('symbolic links', { skip: noLinks }, () => {
  const rows = [
    // [symlinks option, request, expected]
    [true, './link.js', at('real/target.js')],
    [true, './linkdir/target', at('real/target.js')],
    [true, './sub/../link.js', at('real/target.js')],
    [undefined, './link', at('real/target.js')],
    [false, './link.js', at('link.js')],
    [false, './sub/../link.js', at('link.js')],
    [false, './linkdir/./target', at('linkdir/target.js')],
  ];
  for (const [symlinks, request, expected] of rows) {
    test(`symlinks ${symlinks}: ${request} -> ${path.relative(dir, expected)}`, () => {
      assert.equal(modpath.resolve(modpath.create({ symlinks }), dir, request), expected);
    });
  }
});

describe('failures', () => {
  const resolver = modpath.create({});
  const rows = [
    // [base, request]: the message names both as they were given
    [dir, './missing'],
    [dir, './missing?x#y'],
    [dir, './sub/missing'],
    [dir, `./${'z'.repeat(700)}`],
    [dir, './nul\u0000byte'],
    [at('no-such-dir'), './a'],
  ];
  for (const [base, request] of rows) {
    test(`${JSON.stringify(request).slice(0, 40)} from ${path.basename(base)} throws`, () => {
      assertThrows(
        () => modpath.resolve(resolver, base, request),
        `Resolve '${request}' failed in '${base}'`,
        'GenericFailure',
      );
    });
  }
});

describe('aliases', () => {
  const rows = [
    // [alias option, request, expected]
    [[{ key: 'fs' }], 'fs', 'false'],
    [[{ key: 'fs' }], 'fsutil', 'false'],
    [[{ key: 'fs', value: null }], 'fs?x', 'false'],
    [[{ key: '~', value: './src' }], '~/components/x', at('src/components/x.js')],
    [[{ key: 'lib', value: './lib-es' }], 'lib/sub', at('lib-es/sub.js')],
    [
      [
        { key: 'x', value: './missing' },
        { key: 'x', value: './a' },
      ],
      'x',
      at('a.js'),
    ],
    [[{ key: 'a', value: './missing' }], './a', at('a.js')],
    [[{ key: 'al', value: './a' }], 'al?q#f', `${at('a.js')}?q#f`],
  ];
  for (const [alias, request, expected] of rows) {
    test(`${JSON.stringify(alias)}: ${request} -> ${
      expected === 'false' ? 'false' : path.relative(dir, expected)
    }`, () => {
      assert.equal(modpath.resolve(modpath.create({ alias }), dir, request), expected);
    });
  }

  test('the ignored answer is the string "false", whatever symlinks says', () => {
    for (const symlinks of [true, false]) {
      const answer = modpath.resolve(modpath.create({ symlinks, alias: [{ key: 'x' }] }), dir, 'x');
      assert.equal(typeof answer, 'string');
      assert.equal(answer, modpath.IGNORED);
    }
  });

  test('an alias whose target is missing reports the request as written', () => {
    assertThrows(
      () => modpath.resolve(modpath.create({ alias: [{ key: 'y', value: './nope' }] }), dir, './y'),
      `Resolve './y' failed in '${dir}'`,
      'GenericFailure',
    );
  });
});

describe('handle sharing', () => {
  test('resolvers made from one cache handle work, also after the handle is gone', async () => {
    let collected = false;
    const registry = new FinalizationRegistry(() => {
      collected = true;
    });
    const resolvers = (() => {
      const cache = modpath.createExternalCache();
      registry.register(cache, 'cache');
      return [
        modpath.createWithExternalCache({}, cache),
        modpath.createWithExternalCache({ extensions: ['.json'] }, cache),
      ];
    })();
    assert.equal(modpath.resolve(resolvers[0], dir, './sub/c'), at('sub/c.js'));
    for (let i = 0; i < 50 && !collected; i++) {
      collectGarbage();
      await new Promise((done) => setImmediate(done));
    }
    assert.ok(collected, 'the cache handle was collected');
    assert.equal(modpath.resolve(resolvers[0], dir, './a'), at('a.js'));
    assert.equal(modpath.resolve(resolvers[1], dir, './b'), at('b.json'));
  });

  test('many resolvers and caches are made and collected', () => {
    for (let i = 0; i < 2000; i++) {
      const r =
        i % 2
          ? modpath.create({ mainFiles: ['x'] })
          : modpath.createWithExternalCache({}, modpath.createExternalCache());
      if (i % 500 === 0) assert.equal(modpath.resolve(r, dir, './a'), at('a.js'));
    }
    collectGarbage();
    assert.equal(modpath.resolve(modpath.create({}), dir, './a'), at('a.js'));
  });
});

describe('package metadata', () => {
  const pkgs = makeTree({
    'node_modules/dep/package.json': { main: 'lib/main.js' },
    'node_modules/dep/lib/main.js': '',
    'node_modules/plain/index.js': '',
    'node_modules/cond/package.json': {
      exports: { '.': { import: './esm.js', node: './node.js', default: './default.js' } },
    },
    'node_modules/cond/esm.js': '',
    'node_modules/cond/node.js': '',
    'node_modules/cond/default.js': '',
    'node_modules/cond/require.js': '',
    'node_modules/req/package.json': { exports: { import: './esm.js', require: './cjs.js' } },
    'node_modules/req/esm.js': '',
    'node_modules/req/cjs.js': '',
    'web_modules/other/index.js': '',
    'app/package.json': {
      main: './start.js',
      browser: { './start.js': './browser.js', fs: false },
    },
    'app/start.js': '',
    'app/browser.js': '',
    'app/module.js': '',
    'mod/package.json': { module: './module.js', main: './main.js' },
    'mod/module.js': '',
    'mod/main.js': '',
    'custom/pkg.json': { main: 'entry.js' },
    'custom/entry.js': '',
    'broken/package.json': '{ not json',
    'broken/a.js': '',
    'util.js': '',
  });
  const p = (rel) => path.join(pkgs, rel);
  const rows = [
    // [what, options, base, request, expected]
    ['the main field by default', {}, pkgs, 'dep', p('node_modules/dep/lib/main.js')],
    [
      'a package without description file: index',
      {},
      pkgs,
      'plain',
      p('node_modules/plain/index.js'),
    ],
    [
      'node_modules is searched from a subdirectory',
      {},
      p('app'),
      'dep',
      p('node_modules/dep/lib/main.js'),
    ],
    ['the node condition by default', {}, pkgs, 'cond', p('node_modules/cond/node.js')],
    [
      'conditionNames replaces the default',
      { conditionNames: ['import'] },
      pkgs,
      'cond',
      p('node_modules/cond/esm.js'),
    ],
    [
      'conditionNames with duplicates',
      { conditionNames: ['node', 'node', 'require'] },
      pkgs,
      'req',
      p('node_modules/req/cjs.js'),
    ],
    [
      'an empty conditionNames falls to default',
      { conditionNames: [] },
      pkgs,
      'cond',
      p('node_modules/cond/default.js'),
    ],
    ['the main field of a directory', {}, pkgs, './app', p('app/start.js')],
    ['mainFields in order', { mainFields: ['module', 'main'] }, pkgs, './mod', p('mod/module.js')],
    ['the default mainFields is main only', {}, pkgs, './mod', p('mod/main.js')],
    ['browserField maps a file', { browserField: true }, pkgs, './app', p('app/browser.js')],
    ['browserField maps a package to nothing', { browserField: true }, p('app'), 'fs', 'false'],
    [
      'descriptionFile names the file',
      { descriptionFile: 'pkg.json' },
      pkgs,
      './custom',
      p('custom/entry.js'),
    ],
    [
      'modules replaces node_modules',
      { modules: ['web_modules'] },
      pkgs,
      'other',
      p('web_modules/other/index.js'),
    ],
    [
      'preferRelative falls back to module lookup',
      { preferRelative: true },
      pkgs,
      'dep',
      p('node_modules/dep/lib/main.js'),
    ],
  ];
  for (const [what, options, base, request, expected] of rows) {
    test(`${what}: ${request} -> ${expected === 'false' ? 'false' : path.relative(pkgs, expected)}`, () => {
      assert.equal(modpath.resolve(modpath.create(options), base, request), expected);
    });
  }

  const misses = [
    ['modules without node_modules does not look there', { modules: ['web_modules'] }, pkgs, 'dep'],
    ['a bare request is not tried as relative by default', {}, pkgs, 'util'],
  ];
  for (const [what, options, base, request] of misses) {
    test(`${what}: ${request} fails`, () => {
      assertThrows(
        () => modpath.resolve(modpath.create(options), base, request),
        `Resolve '${request}' failed in '${base}'`,
        'GenericFailure',
      );
    });
  }

  test('an invalid description file fails a relative request too', () => {
    assertThrows(
      () => modpath.resolve(modpath.create({}), p('broken'), './a'),
      `Parse ${p('broken/package.json')} failed`,
      'GenericFailure',
    );
  });

  test('a missing tsconfig file fails before the request is tried', () => {
    assert.throws(
      () => modpath.resolve(modpath.create({ tsconfigPath: p('nope.json') }), pkgs, './util'),
      (err) => err.code === 'GenericFailure' && err.message.length > 0,
    );
  });
});

// The garbage collector, reached without --expose-gc on the command line.
function collectGarbage() {
  require('node:v8').setFlagsFromString('--expose-gc');
  const gc = require('node:vm').runInNewContext('gc');
  for (let i = 0; i < 3; i++) gc();
}

// Guard against a fixture that the system made differently than intended.
test('the fixture has a real symbolic link', { skip: noLinks }, () => {
  assert.ok(fs.lstatSync(at('link.js')).isSymbolicLink());
});
