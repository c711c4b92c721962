// resolveDetailed: the answer taken apart, its package.json and the module format Node.js would
// load it as; ignored requests and failures.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers');

const tree = {
  'esm/package.json': { name: 'esm', type: 'module' },
  'esm/a.js': '',
  'esm/b.cjs': '',
  'esm/c.json': '{}',
  'esm/d.node': '',
  'esm/e.ts': '',
  'cjs/package.json': { name: 'cjs', type: 'commonjs' },
  'cjs/a.js': '',
  'cjs/b.mjs': '',
  'untyped/package.json': { name: 'untyped' },
  'untyped/a.js': '',
  'odd-type/package.json': { type: 'Module' },
  'odd-type/a.js': '',
  'not-string/package.json': { type: ['module'] },
  'not-string/a.js': '',
  'nested/package.json': { type: 'module' },
  'nested/inner/package.json': { name: 'inner' },
  'nested/inner/a.js': '',
  'nested/plain/a.js': '',
  'app/node_modules/lib/package.json': { name: 'lib', type: 'module', main: 'main.js' },
  'app/node_modules/lib/main.js': '',
  'custom/pkg.json': { type: 'module' },
  'custom/a.js': '',
  'fields/full/package.json': {
    name: 'full',
    version: '1.2.3',
    type: 'module',
    sideEffects: false,
  },
  'fields/full/a.js': '',
  'fields/list/package.json': { name: 'list', version: '0.0.1', sideEffects: ['*.css', './x.js'] },
  'fields/list/a.js': '',
  'fields/odd/package.json': { name: 7, version: ['1'], type: null, sideEffects: true },
  'fields/odd/a.js': '',
  'fields/empty/package.json': {},
  'fields/empty/a.js': '',
};
const dir = makeTree(tree);
const at = (rel) => path.join(dir, rel);

// The fields of a fixture's description file a bundler reads, as `packageJson` gives them: null
// where absent, and for name, version and type where not a string.
function fieldsOf(file) {
  const json = tree[file];
  const text = (v) => (typeof v === 'string' ? v : null);
  return {
    name: text(json.name),
    version: text(json.version),
    type: text(json.type),
    sideEffects: json.sideEffects ?? null,
  };
}

describe('answers', () => {
  const rows = [
    // [what, options, base, request, path, query, fragment, packageJsonPath, moduleType]
    ['.js under type module', {}, 'esm', './a', 'esm/a.js', '', '', 'esm', 'module'],
    ['.cjs under type module', {}, 'esm', './b.cjs', 'esm/b.cjs', '', '', 'esm', 'commonjs'],
    ['.json', {}, 'esm', './c.json', 'esm/c.json', '', '', 'esm', 'json'],
    ['.node', {}, 'esm', './d.node', 'esm/d.node', '', '', 'esm', 'addon'],
    [
      'another extension takes the type',
      { extensions: ['.ts'] },
      'esm',
      './e',
      'esm/e.ts',
      '',
      '',
      'esm',
      'module',
    ],
    ['.js under type commonjs', {}, 'cjs', './a.js', 'cjs/a.js', '', '', 'cjs', 'commonjs'],
    ['.mjs under type commonjs', {}, 'cjs', './b.mjs', 'cjs/b.mjs', '', '', 'cjs', 'module'],
    ['no type', {}, 'untyped', './a', 'untyped/a.js', '', '', 'untyped', 'commonjs'],
    [
      'type is compared exactly',
      {},
      'odd-type',
      './a',
      'odd-type/a.js',
      '',
      '',
      'odd-type',
      'commonjs',
    ],
    [
      'a type that is no string',
      {},
      'not-string',
      './a',
      'not-string/a.js',
      '',
      '',
      'not-string',
      'commonjs',
    ],
    [
      'the nearest package.json decides',
      {},
      'nested',
      './inner/a',
      'nested/inner/a.js',
      '',
      '',
      'nested/inner',
      'commonjs',
    ],
    [
      'a directory without one takes its parent',
      {},
      'nested',
      './plain/a',
      'nested/plain/a.js',
      '',
      '',
      'nested',
      'module',
    ],
    [
      'query and fragment split off',
      {},
      'esm',
      './a?raw#top',
      'esm/a.js',
      '?raw',
      '#top',
      'esm',
      'module',
    ],
    [
      'a package in node_modules',
      {},
      'app',
      'lib',
      'app/node_modules/lib/main.js',
      '',
      '',
      'app/node_modules/lib',
      'module',
    ],
    [
      'descriptionFile names the file',
      { descriptionFile: 'pkg.json' },
      'custom',
      './a',
      'custom/a.js',
      '',
      '',
      'custom/pkg.json',
      'module',
    ],
  ];
  for (const [what, options, base, request, file, query, fragment, pkg, moduleType] of rows) {
    test(`${what}: ${request}`, () => {
      const r = modpath.create(options);
      const answer = modpath.resolveDetailed(r, at(base), request);
      const pkgFile = pkg.endsWith('.json') ? pkg : `${pkg}/package.json`;
      assert.deepEqual(answer, {
        ignored: false,
        path: at(file),
        query,
        fragment,
        packageJsonPath: at(pkgFile),
        moduleType,
        builtin: false,
        packageJson: fieldsOf(pkgFile),
      });
      // The same file as resolve answers, and the same through the class.
      assert.equal(modpath.resolve(r, at(base), request), at(file) + query + fragment);
      assert.deepEqual(new modpath.Resolver(options).resolveDetailed(at(base), request), answer);
    });
  }
});

test('a file no description file governs has none, and is commonjs', () => {
  const r = modpath.create({ descriptionFile: 'no-such-description.json' });
  assert.deepEqual(modpath.resolveDetailed(r, at('esm'), './a'), {
    ignored: false,
    path: at('esm/a.js'),
    query: '',
    fragment: '',
    packageJsonPath: null,
    moduleType: 'commonjs',
    builtin: false,
    packageJson: null,
  });
  assert.equal(modpath.resolveForBundler(r, at('esm'), './a').packageJson, null);
});

describe('packageJson: the fields a bundler reads, from both calls', () => {
  const rows = [
    // [what, base, request, the description file]
    ['every field', 'fields/full', './a', 'fields/full/package.json'],
    ['sideEffects a list', 'fields/list', './a', 'fields/list/package.json'],
    ['fields of other types', 'fields/odd', './a', 'fields/odd/package.json'],
    ['none of them', 'fields/empty', './a', 'fields/empty/package.json'],
    ['a package in node_modules', 'app', 'lib', 'app/node_modules/lib/package.json'],
    ['the nearest file', 'nested', './inner/a', 'nested/inner/package.json'],
  ];
  for (const [what, base, request, file] of rows) {
    for (const fileSystemCache of [false, true]) {
      test(`${what} (fileSystemCache: ${fileSystemCache})`, () => {
        const r = modpath.create({ fileSystemCache });
        const want = fieldsOf(file);
        // Three times: with the cache, the last answers come from what was kept.
        for (let ask = 1; ask <= 3; ask++) {
          assert.deepEqual(modpath.resolveDetailed(r, at(base), request).packageJson, want);
          const bundler = modpath.resolveForBundler(r, at(base), request);
          assert.deepEqual(bundler.packageJson, want, `resolveForBundler, ask ${ask}`);
          assert.equal(bundler.path, modpath.resolve(r, at(base), request));
        }
      });
    }
  }
});

test('packageJson is one frozen object for the answers from one file, until a purge', () => {
  for (const fileSystemCache of [false, true]) {
    const r = modpath.create({ fileSystemCache });
    const answers = [];
    for (let ask = 1; ask <= 3; ask++) {
      for (const request of ['./a.js', './b.cjs']) {
        answers.push(modpath.resolveForBundler(r, at('esm'), request).packageJson);
        answers.push(modpath.resolveDetailed(r, at('esm'), request).packageJson);
      }
    }
    const [first] = answers;
    assert.ok(Object.isFrozen(first), `fileSystemCache: ${fileSystemCache}`);
    for (const got of answers) assert.equal(got, first, `fileSystemCache: ${fileSystemCache}`);
    modpath.purgeCache(r);
    const again = modpath.resolveForBundler(r, at('esm'), './a.js').packageJson;
    assert.notEqual(again, first);
    assert.deepEqual(again, first);
  }
});

test('an ignored request gives { ignored: true } only', () => {
  const r = modpath.create({ alias: [{ key: 'gone' }] });
  assert.deepEqual(modpath.resolveDetailed(r, at('esm'), 'gone'), { ignored: true });
});

test('failures throw as resolve does', () => {
  const r = modpath.create({});
  const expected = {
    message: `Resolve './missing' failed in '${at('esm')}'`,
    code: 'GenericFailure',
    kind: 'NotFound',
    request: './missing',
    baseDir: at('esm'),
  };
  assert.throws(() => modpath.resolve(r, at('esm'), './missing'), expected);
  assert.throws(() => modpath.resolveDetailed(r, at('esm'), './missing'), expected);
  assert.throws(() => modpath.resolveDetailed(r, 1, './a'), { code: 'StringExpected' });
});
