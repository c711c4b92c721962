// resolveToContext: directory answers for require.context and require(expr), with the paths they
// rest on, in both cache modes; each row also asked of enhanced-resolve (from bench/, when
// installed) on the same tree.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { root, makeTree, noLinks } = require('./helpers');

const dir = makeTree({
  'src/c.js': '',
  'src/locale/en.js': '',
  'root1/src/x.js': '',
  'node_modules/plain/package.json': { name: 'plain', main: 'lib/main.js' },
  'node_modules/plain/lib/main.js': '',
  'node_modules/plain/locale/de.js': '',
  'node_modules/pkg/package.json': { name: 'pkg', exports: { '.': './i.js', './dir': './dir/' } },
  'node_modules/pkg/i.js': '',
  'node_modules/pkg/dir/a.js': '',
  ...(noLinks ? {} : { 'ln/plainlink': { symlink: '../node_modules/plain' } }),
});

// `@` stands for the fixture's directory; a path that starts with it is spelled with the
// system's separator, as answers are.
const at = (text) => {
  const written = text.replaceAll('@', dir);
  return text.startsWith('@') && path.sep === '\\' ? written.replaceAll('/', '\\') : written;
};

// [name, options, request, answer or failure kind, paths the answer rests on, paths whose
// creation could change it]. `@` stands for the fixture directory.
const ROWS = [
  ['a directory', {}, './src', '@/src', ['@/src'], []],
  ['a trailing separator', {}, './src/', '@/src', ['@/src'], []],
  ['query and fragment kept', {}, './src?q#f', '@/src?q#f', ['@/src'], []],
  ['the base itself', {}, '.', '@', ['@'], []],
  ['an absolute path', {}, '@/src/locale', '@/src/locale', ['@/src/locale'], []],
  ['a file is no directory', {}, './src/c.js', 'NotFound', [], []],
  ['no extensions are tried', {}, './src/c', 'NotFound', [], ['@/src/c']],
  ['main files are not taken', { mainFiles: ['c'] }, './src', '@/src', ['@/src'], []],
  [
    'a package directory, not its main',
    {},
    'plain',
    '@/node_modules/plain',
    ['@/node_modules/plain'],
    [],
  ],
  [
    'a directory in a package',
    {},
    'plain/locale',
    '@/node_modules/plain/locale',
    ['@/node_modules/plain/locale'],
    [],
  ],
  ['a package that is not there', {}, 'nope', 'NotFound', [], ['@/node_modules/nope']],
  ['exports name files, not directories', {}, 'pkg', 'NotExported', [], []],
  [
    'an alias to a directory',
    { alias: [{ key: 'locales', value: '@/src/locale' }] },
    'locales',
    '@/src/locale',
    ['@/src/locale'],
    [],
  ],
  [
    'a server-relative request under a root',
    { roots: ['@/root1'] },
    '/src',
    '@/root1/src',
    ['@/root1/src'],
    [],
  ],
  [
    'inside a restriction',
    { restrictions: ['@/src'] },
    './src/locale',
    '@/src/locale',
    ['@/src/locale'],
    [],
  ],
  [
    'the restriction directory itself',
    { restrictions: ['@/src'] },
    './src',
    '@/src',
    ['@/src'],
    [],
  ],
  ['outside a restriction', { restrictions: ['@/src'] }, 'plain', 'Restricted', [], []],
];

const LINK_ROWS = [
  // As webpack's context resolves give it: the link, not where it leads.
  [
    'a link to a directory stays the link',
    {},
    './ln/plainlink',
    '@/ln/plainlink',
    ['@/ln/plainlink'],
    [],
  ],
  [
    'without symlinks too',
    { symlinks: false },
    './ln/plainlink',
    '@/ln/plainlink',
    ['@/ln/plainlink'],
    [],
  ],
];

const rows = noLinks ? ROWS : [...ROWS, ...LINK_ROWS];

const fill = (o) => ({
  ...o,
  ...(o.alias && { alias: o.alias.map((e) => ({ key: e.key, value: at(e.value) })) }),
  ...(o.roots && { roots: o.roots.map(at) }),
  ...(o.restrictions && { restrictions: o.restrictions.map(at) }),
});

function attempt(fn) {
  try {
    return fn();
  } catch (err) {
    return err;
  }
}

for (const mode of [{}, { fileSystemCache: true }]) {
  describe(`directory answers (${mode.fileSystemCache ? 'facts kept' : 'live'})`, () => {
    for (const [name, options, request, expected, files, missing] of rows) {
      test(name, () => {
        const resolver = new modpath.Resolver({
          ...fill(options),
          ...mode,
          resolveToContext: true,
        });
        for (let ask = 0; ask < 2; ask++) {
          const answer = attempt(() => resolver.resolve(dir, at(request)));
          const deps = resolver.resolveWithDependencies(dir, at(request));
          if (expected.startsWith('@')) {
            assert.equal(answer, at(expected));
            assert.equal(deps.path, at(expected));
          } else {
            assert.ok(answer instanceof Error, `expected ${expected}, got ${answer}`);
            assert.equal(answer.kind, expected);
            assert.equal(deps.path, null);
            assert.equal(deps.error.kind, expected);
          }
          for (const file of files) assert.ok(deps.fileDependencies.includes(at(file)), file);
          for (const file of missing) assert.ok(deps.missingDependencies.includes(at(file)), file);
        }
      });
    }
  });
}

test('without resolveToContext the same requests answer files', () => {
  const resolver = new modpath.Resolver({ extensions: ['.js'] });
  assert.equal(resolver.resolve(dir, 'plain'), at('@/node_modules/plain/lib/main.js'));
  assert.equal(resolver.resolve(dir, './src/c'), at('@/src/c.js'));
  assert.throws(() => resolver.resolve(dir, './src'), { kind: 'NotFound' });
});

test('a directory made after a failed ask is found once purged', () => {
  const tree = makeTree({ 'a/x.js': '' });
  const resolver = new modpath.Resolver({ resolveToContext: true, fileSystemCache: true });
  const first = resolver.resolveWithDependencies(tree, './a/later');
  assert.equal(first.path, null);
  assert.ok(first.missingDependencies.includes(path.join(tree, 'a', 'later')));
  require('node:fs').mkdirSync(path.join(tree, 'a', 'later'));
  resolver.purge(first.missingDependencies);
  assert.equal(resolver.resolve(tree, './a/later'), path.join(tree, 'a', 'later'));
});

let peer = null;
try {
  peer = require(path.join(root, 'bench', 'node_modules', 'enhanced-resolve'));
} catch {
  // Not installed: bench/'s own npm install brings it.
}

// The same answer, or a failure where ours fails; the directory answered is among its file
// dependencies too.
describe(
  'enhanced-resolve answers the same',
  { skip: peer ? false : 'enhanced-resolve not installed in bench/' },
  () => {
    for (const [name, options, request, expected] of rows) {
      test(name, () => {
        const o = fill(options);
        const resolver = peer.ResolverFactory.createResolver({
          fileSystem: new peer.CachedInputFileSystem(require('node:fs'), 0),
          useSyncFileSystemCalls: true,
          extensions: ['.js'],
          resolveToContext: true,
          ...o,
          alias: o.alias && Object.fromEntries(o.alias.map((e) => [e.key, e.value])),
        });
        const context = {
          fileDependencies: new Set(),
          missingDependencies: new Set(),
          contextDependencies: new Set(),
        };
        const theirs = attempt(() => resolver.resolveSync({}, dir, at(request), context));
        if (expected.startsWith('@')) {
          assert.equal(theirs, at(expected));
          assert.ok(context.fileDependencies.has(at(expected).replace(/\?.*/, '')));
        } else {
          assert.ok(theirs instanceof Error, String(theirs));
        }
      });
    }
  },
);
