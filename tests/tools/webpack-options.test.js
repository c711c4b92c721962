// modpath/webpack against webpack 5's own enhanced-resolve, option by option: for each row the
// resolver webpack makes from the row's `resolve` options (per dependency type, or its context
// resolver) must keep modpath's tap, every request webpack finds must be answered by modpath (a
// probe after modpath's tap sees what reaches enhanced-resolve), and every answer, found or
// failed, must be webpack's own.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const { makeTree } = require('../js/helpers');

const root = path.resolve(__dirname, '..', '..');
const webpack = require('webpack');
const ModpathWebpackPlugin = require(path.join(root, 'lib', 'adapters', 'webpack.js'));

const tree = {
  'package.json': { name: 'app' },
  'src/a.js': '',
  'src/a.mjs': '',
  'src/b.ts': '',
  'src/dir/index.js': '',
  'src/only-ts.ts': '',
  'src/target.js': '',
  'src/second.js': '',
  'src/lib/x.js': '',
  'src/lib/y.js': '',
  'outside/o.js': '',
  'tsrc.js': '',
  'tsrcextra.js': '',
  'node_modules/tsrcextra/index.js': '',
  'node_modules/pkg/package.json': {
    name: 'pkg',
    main: 'main.js',
    custom: { './main.js': './custom.js' },
    entry: { web: './nested.js' },
  },
  'node_modules/pkg/main.js': '',
  'node_modules/pkg/custom.js': '',
  'node_modules/pkg/nested.js': '',
  'node_modules/pkg/sub.js': '',
  'node_modules/pkg/lib/index.js': '',
  'node_modules/pkg/inner/i.js': '',
  'node_modules/pkgextra/package.json': { name: 'pkgextra' },
  'node_modules/pkgextra/index.js': '',
  'node_modules/exp/package.json': {
    name: 'exp',
    exports: {
      '.': './e.js',
      './feature': './f.js',
      './dir/*': './d/*.js',
      './helpers': './helpers/h.mjs',
    },
    imports: { '#int': './int.js' },
  },
  'node_modules/exp/e.js': '',
  'node_modules/exp/f.js': '',
  'node_modules/exp/d/one.js': '',
  'node_modules/exp/int.js': '',
  'node_modules/exp/helpers/package.json': { type: 'commonjs' },
  'node_modules/exp/helpers/h.mjs': '',
  'node_modules/alt/component.json': { name: 'alt', main: 'from-component.js' },
  'node_modules/alt/package.json': { name: 'alt', main: 'from-package.js' },
  'node_modules/alt/from-component.js': '',
  'node_modules/alt/from-package.js': '',
  'node_modules/fields/package.json': {
    name: 'fields',
    exports: './wrong.js',
    publicExports: { '.': './right.js' },
  },
  'node_modules/fields/wrong.js': '',
  'node_modules/fields/right.js': '',
};

// [option, webpack `resolve` options, resolver (`normal` with a dependency type, or `context`),
//  base directory, requests]; `DIR` stands for the tree's directory.
const rows = [
  [
    'fullySpecified',
    { byDependency: { esm: { fullySpecified: true } } },
    'esm',
    'src',
    ['./a', './a.js', './a.mjs', './dir', './dir/index.js', 'pkg', 'pkg/sub', 'pkg/sub.js'],
  ],
  [
    'fullySpecified with exports and imports',
    { byDependency: { esm: { fullySpecified: true } } },
    'esm',
    'node_modules/exp',
    ['exp', 'exp/feature', 'exp/dir/one', 'exp/dir/one.js', 'exp/helpers', '#int', './e'],
  ],
  [
    'resolveToContext',
    {},
    'context',
    'src',
    ['./dir', './dir/', '.', './a.js', './missing', 'pkg', 'pkg/lib', 'exp', '../outside'],
  ],
  [
    'restrictions to a directory',
    { restrictions: ['DIR/src/lib'] },
    'commonjs',
    'src',
    ['./lib/x', './a', '../outside/o', 'pkg'],
  ],
  [
    'restrictions as a pattern',
    { restrictions: [/\.ts$/], extensions: ['.js', '.ts'] },
    'commonjs',
    'src',
    ['./b', './a', './only-ts', './b.ts'],
  ],
  [
    'fallback',
    { fallback: { missing: './target.js', 'gone/sub': false, pkg: './second.js' } },
    'commonjs',
    'src',
    ['missing', 'gone/sub', 'pkg', 'missing/x', 'absent'],
  ],
  [
    'fallback as a list of entries',
    { fallback: [{ name: 'missing', alias: ['./nothing', './second.js'] }] },
    'commonjs',
    'src',
    ['missing', 'absent'],
  ],
  [
    'alias with a $ exact key',
    { alias: { pkg$: 'DIR/src/target.js' } },
    'commonjs',
    'src',
    ['pkg', 'pkg/sub', 'pkgextra'],
  ],
  [
    'alias as a prefix of whole segments',
    { alias: { pkg: 'DIR/src/lib', tsrc: 'DIR/tsrc' } },
    'commonjs',
    'src',
    ['pkg', 'pkg/x', 'pkg/y.js', 'pkgextra', 'tsrc', 'tsrcextra'],
  ],
  [
    'alias with a list of values',
    { alias: { first: ['./nothing', './second.js'], lib: ['./nope', './lib'] } },
    'commonjs',
    'src',
    ['first', 'lib/x', 'lib/y.js', 'lib/none'],
  ],
  [
    'alias as entries with onlyModule',
    {
      alias: [
        { name: 'pkg', alias: 'DIR/src/target.js', onlyModule: true },
        { name: 'exp', alias: 'pkg' },
        { name: 'gone', alias: false },
      ],
    },
    'commonjs',
    'src',
    ['pkg', 'pkg/sub', 'exp', 'exp/sub', 'gone', 'gone/x'],
  ],
  [
    'alias with an absolute path as its key',
    { alias: { 'DIR/src/a.js': 'DIR/src/second.js', 'DIR/src/lib': 'DIR/src/dir' } },
    'commonjs',
    'src',
    ['./a.js', 'DIR/src/a.js', './a', './lib/x', './lib', './target'],
  ],
  [
    'alias inside node_modules',
    { alias: { exp: 'DIR/src/target.js' } },
    'commonjs',
    'node_modules/pkg/inner',
    ['exp', '../sub'],
  ],
  [
    'roots',
    { roots: ['DIR/src'] },
    'commonjs',
    'src',
    ['/a', '/lib/x', '/dir', 'DIR/src/a', '/missing'],
  ],
  [
    'roots with preferAbsolute',
    { roots: ['DIR/src', 'DIR'], preferAbsolute: true },
    'commonjs',
    'src',
    ['/a', 'DIR/src/a', '/outside/o'],
  ],
  [
    'enforceExtension',
    { enforceExtension: true, extensions: ['', '.js'] },
    'commonjs',
    'src',
    ['./a', './a.js', './b.ts'],
  ],
  [
    'descriptionFiles',
    { descriptionFiles: ['component.json', 'package.json'] },
    'commonjs',
    'src',
    ['alt', 'pkg'],
  ],
  [
    'exportsFields and aliasFields',
    { exportsFields: ['publicExports'], aliasFields: ['custom'] },
    'commonjs',
    'src',
    ['fields', 'pkg', 'exp/feature'],
  ],
];

// Every request of a row, through the resolver webpack makes with or without the plugin: the
// answer (path with query, or the failure), and whether enhanced-resolve was asked.
async function resolveAll(dir, options, kind, base, requests, plugins) {
  const compiler = webpack({
    mode: 'production',
    context: dir,
    cache: false,
    infrastructureLogging: { level: 'error' },
    resolve: options,
    plugins,
  });
  const resolver =
    kind === 'context'
      ? compiler.resolverFactory.get('context', {})
      : compiler.resolverFactory.get('normal', { dependencyType: kind });
  const tapped = resolver.getHook('resolve').taps.some((t) => t.name === 'modpath');
  let reached = false;
  resolver
    .getHook('resolve')
    .tapAsync({ name: 'probe', before: 'ParsePlugin' }, (_request, _context, callback) => {
      reached = true;
      callback();
    });
  const answers = [];
  for (const request of requests) {
    reached = false;
    const answer = await new Promise((resolve) => {
      const context = { fileDependencies: new Set(), missingDependencies: new Set() };
      resolver.resolve({}, path.join(dir, base), request, context, (err, found) =>
        resolve(err ? 'failed' : found),
      );
    });
    answers.push({ request, answer, byModpath: !reached });
  }
  await new Promise((r) => compiler.close(r));
  return { tapped, answers };
}

const fill = (value, dir) =>
  typeof value === 'string'
    ? value.replaceAll('DIR', dir)
    : Array.isArray(value)
      ? value.map((v) => fill(v, dir))
      : value && typeof value === 'object' && !(value instanceof RegExp)
        ? Object.fromEntries(Object.entries(value).map(([k, v]) => [k, fill(v, dir)]))
        : value;

describe('modpath/webpack answers as enhanced-resolve does, option by option', () => {
  for (const [name, options, kind, base, requests] of rows) {
    test(name, async () => {
      const dir = makeTree(tree);
      const resolveOptions = fill(options, dir);
      const asked = fill(requests, dir);
      const own = await resolveAll(dir, resolveOptions, kind, base, asked, []);
      const ours = await resolveAll(dir, resolveOptions, kind, base, asked, [
        new ModpathWebpackPlugin(),
      ]);
      assert.ok(ours.tapped, 'the resolver is left to enhanced-resolve');
      const plain = (answers) => answers.map(({ request, answer }) => ({ request, answer }));
      assert.deepEqual(plain(ours.answers), plain(own.answers));
      const unanswered = ours.answers.filter((a) => a.answer !== 'failed' && !a.byModpath);
      assert.deepEqual(
        unanswered.map((a) => a.request),
        [],
        'found by enhanced-resolve, not by modpath',
      );
      // A row that webpack fails on entirely would test nothing of modpath's answers.
      assert.ok(own.answers.some((a) => a.answer !== 'failed'));
    });
  }
});

// What modpath has no rule for leaves the whole resolver to enhanced-resolve, whose answers then
// stand.
describe('modpath/webpack hands back the resolvers it cannot answer', () => {
  const handedBack = [
    ['nested main fields', { mainFields: [['entry', 'web'], 'main'] }, ['pkg']],
    ['an alias key with a star', { alias: { 'pk*': 'DIR/src/target.js' } }, ['pk*', 'pkg']],
  ];
  for (const [name, options, requests] of handedBack) {
    test(name, async () => {
      const dir = makeTree(tree);
      const resolveOptions = fill(options, dir);
      const own = await resolveAll(dir, resolveOptions, 'commonjs', 'src', requests, []);
      const ours = await resolveAll(dir, resolveOptions, 'commonjs', 'src', requests, [
        new ModpathWebpackPlugin(),
      ]);
      assert.equal(ours.tapped, false);
      assert.deepEqual(ours.answers, own.answers);
      assert.ok(own.answers.some((a) => a.answer !== 'failed'));
    });
  }
});
