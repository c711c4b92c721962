// roots, preferAbsolute and restrictions through the JavaScript API, in both cache modes, each
// row also asked of enhanced-resolve (from bench/, when installed) on the same tree.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { root, makeTree, noLinks } = require('./helpers');

const dir = makeTree({
  'root1/src/a.js': '',
  'root2/src/a.js': '',
  'root2/src/b.js': '',
  'src/c.js': '',
  'app/main.js': '',
  'real/r.js': '',
  'real/r.ts': '',
  'out/o.js': '',
  'node_modules/pkg/package.json': {
    name: 'pkg',
    exports: { '.': './lib/i.js', './multi': ['./other.js', './lib/i.js'], './o': './other.js' },
  },
  'node_modules/pkg/lib/i.js': '',
  'node_modules/pkg/other.js': '',
  'store/linked/index.js': '',
  [`long/${'a'.repeat(200)}.js`]: '',
  ...(noLinks
    ? {}
    : {
        'real/link.js': { symlink: '../out/o.js' },
        'node_modules/linked': { symlink: '../store/linked' },
      }),
});

// `@` in an option, a request or an answer stands for the fixture's directory; the path it
// starts (up to a quote or a space, as in messages) is spelled with the system's separator, as
// answers are.
const at = (text) => text.replace(/@([^'\s]*)/g, (_, rest) => dir + rest.replaceAll('/', path.sep));
const fill = (value) =>
  typeof value === 'string'
    ? at(value)
    : Array.isArray(value)
      ? value.map(fill)
      : value instanceof RegExp || value === null || typeof value !== 'object'
        ? value
        : Object.fromEntries(Object.entries(value).map(([k, v]) => [k, fill(v)]));

// [name, options, request, answer or { kind, message }, 'fails' where enhanced-resolve fails
// and modpath answers]. The options' extensions are ['.js'] unless given.
const ROWS = [
  // roots
  ['a root holds it', { roots: ['@/root1', '@/root2'] }, '/src/a.js', '@/root1/src/a.js'],
  ['the next root', { roots: ['@/root1', '@/root2'] }, '/src/b', '@/root2/src/b.js'],
  ['query and fragment kept', { roots: ['@/root2'] }, '/src/b?q#f', '@/root2/src/b.js?q#f'],
  ['no root has it', { roots: ['@/root1'] }, '/src/b', { kind: 'NotFound' }],
  ['a real absolute path, after the roots', { roots: ['@/root1'] }, '@/src/c', '@/src/c.js'],
  ['the roots come first', { roots: ['@/root1'] }, '/src/a', '@/root1/src/a.js'],
  [
    'preferAbsolute, with the path there',
    { roots: ['@/root1'], preferAbsolute: true },
    '@/src/c',
    '@/src/c.js',
  ],
  [
    'preferAbsolute, with only a root having it',
    { roots: ['@/root1'], preferAbsolute: true },
    '/src/a',
    '@/root1/src/a.js',
  ],
  ['preferAbsolute without roots', { preferAbsolute: true }, '/src/b', { kind: 'NotFound' }],
  [
    'an alias value under a root',
    { roots: ['@/root2'], alias: [{ key: '@r', value: '/src' }] },
    '@r/b',
    '@/root2/src/b.js',
  ],
  [
    'an alias to a real absolute path',
    { roots: ['@/root2'], alias: [{ key: '@app', value: '@/app' }] },
    '@app/main',
    '@/app/main.js',
  ],
  ['relative requests are not server-relative', { roots: ['@/root2'] }, './src/b', null],
  // restrictions
  ['inside the directory', { restrictions: ['@/src'] }, './src/c', '@/src/c.js'],
  ['a trailing separator', { restrictions: ['@/src/'] }, './src/c', '@/src/c.js'],
  [
    'outside the directory',
    { restrictions: ['@/src'] },
    './real/r',
    { kind: 'Restricted', message: "'@/real/r.js' lies outside the restriction '@/src'" },
  ],
  [
    'a prefix that is no whole component',
    { restrictions: ['@/sr'] },
    './src/c',
    { kind: 'Restricted', message: "'@/src/c.js' lies outside the restriction '@/sr'" },
  ],
  ['a RegExp', { restrictions: [/\.js$/] }, './real/r', '@/real/r.js'],
  [
    'a refused extension lets the next one be tried',
    { restrictions: [/\.ts$/], extensions: ['.js', '.ts'] },
    './real/r',
    '@/real/r.ts',
  ],
  [
    'a pattern as source and flags',
    // Either separator: on Windows a pattern sees the path spelled with `\`.
    { restrictions: [{ source: 'REAL[\\\\/]R\\.TS$', flags: 'i' }], extensions: ['.js', '.ts'] },
    './real/r',
    '@/real/r.ts',
  ],
  [
    'a pattern no candidate matches',
    { restrictions: [/\.mjs$/] },
    './src/c',
    { kind: 'Restricted', message: "'@/src/c.js' does not match the restriction /\\.mjs$/" },
  ],
  ['every restriction holds', { restrictions: ['@/src', /\.js$/] }, './src/c', '@/src/c.js'],
  [
    'one of two fails',
    { restrictions: ['@/src', '@/real'] },
    './real/r',
    { kind: 'Restricted', message: "'@/real/r.js' lies outside the restriction '@/src'" },
  ],
  [
    'the exports target inside',
    { restrictions: ['@/node_modules/pkg/lib'] },
    'pkg',
    '@/node_modules/pkg/lib/i.js',
  ],
  [
    'the exports target outside',
    { restrictions: ['@/src'] },
    'pkg',
    {
      kind: 'Restricted',
      message: "'@/node_modules/pkg/lib/i.js' lies outside the restriction '@/src'",
    },
  ],
  // enhanced-resolve takes the next target of an exports array only after an invalid one, and
  // fails here; modpath takes it after any that is not found, refused or not.
  [
    'a refused exports target lets the next one be tried',
    { restrictions: ['@/node_modules/pkg/lib'] },
    'pkg/multi',
    '@/node_modules/pkg/lib/i.js',
    'fails',
  ],
  [
    'roots and restrictions',
    { roots: ['@/root1', '@/root2'], restrictions: ['@/root2'] },
    '/src/a',
    '@/root2/src/a.js',
  ],
];

const LINK_ROWS = [
  [
    'a link leading out is refused',
    { restrictions: ['@/real'] },
    './real/link',
    { kind: 'Restricted', message: "'@/out/o.js' lies outside the restriction '@/real'" },
  ],
  ['a link leading in', { restrictions: ['@/out'] }, './real/link', '@/out/o.js'],
  [
    'without symlinks the link is the answer',
    { restrictions: ['@/real'], symlinks: false },
    './real/link',
    '@/real/link.js',
  ],
  [
    'a linked package is tested where it lies',
    { restrictions: ['@/node_modules'] },
    'linked',
    { kind: 'Restricted', message: "'@/store/linked/index.js' lies outside the restriction" },
  ],
];

// Where no link can be made (Wine), the link rows are skipped, saying why.
const rows = [...ROWS, ...LINK_ROWS];
const needsLinks = (row) => LINK_ROWS.includes(row) && noLinks;

// The WebAssembly build has no C++ exceptions, so no pattern matcher it could stop safely: it
// refuses patterns when the resolver is made (tested below), and the rows using one are the
// native build's.
const wasmBuild = process.env.MODPATH_FORCE_WASM === '1';
const noPatterns = (options) =>
  wasmBuild &&
  (options.restrictions ?? []).some((r) => typeof r !== 'string') &&
  'the WebAssembly build refuses patterns';

function ours(options, request) {
  const resolver = new modpath.Resolver({ extensions: ['.js'], ...options });
  // Twice: the second answer may come from what the first kept.
  const first = attempt(() => resolver.resolve(dir, request));
  const second = attempt(() => resolver.resolve(dir, request));
  assert.deepEqual(second, first, 'the same answer when asked again');
  return first;
}

function attempt(fn) {
  try {
    return fn();
  } catch (err) {
    return err;
  }
}

function check(answer, expected, request) {
  if (typeof expected === 'string') {
    assert.equal(answer, at(expected));
    return;
  }
  assert.ok(answer instanceof Error, `expected a failure, got ${answer}`);
  assert.equal(answer.kind, expected.kind);
  if (expected.message) {
    assert.ok(
      answer.message.startsWith(`Resolve '${request}' failed in '${dir}': `),
      answer.message,
    );
    assert.ok(answer.message.includes(at(expected.message)), answer.message);
  }
}

for (const mode of [{}, { fileSystemCache: true }]) {
  describe(`roots and restrictions (${mode.fileSystemCache ? 'facts kept' : 'live'})`, () => {
    for (const row of rows) {
      const [name, options, request, expected] = row;
      if (expected === null) continue;
      test(name, { skip: needsLinks(row) || noPatterns(options) }, () =>
        check(ours({ ...fill(options), ...mode }, at(request)), expected, at(request)),
      );
    }
  });
}

// A drive letter names the same drive in either case (editors give `c:`, final paths `C:`): a
// directory restriction holds whichever case its drive, the base's and the answer's have.
test(
  "a restriction's drive letter in either case",
  { skip: process.platform !== 'win32' && "drive letters are Windows's" },
  () => {
    const flip = (p) =>
      (p[0] === p[0].toUpperCase() ? p[0].toLowerCase() : p[0].toUpperCase()) + p.slice(1);
    for (const mode of [{}, { fileSystemCache: true }, { symlinks: false }]) {
      for (const restriction of [at('@/src'), flip(at('@/src'))]) {
        for (const base of [dir, flip(dir)]) {
          const resolver = new modpath.Resolver({ ...mode, restrictions: [restriction] });
          const answer = attempt(() => resolver.resolve(base, './src/c.js'));
          const where = `${JSON.stringify(mode)} ${restriction} from ${base}`;
          assert.equal(typeof answer, 'string', `${where}: ${answer}`);
          assert.equal(answer.toLowerCase(), at('@/src/c.js').toLowerCase(), where);
          const refused = attempt(() => resolver.resolve(base, './real/r.js'));
          assert.equal(refused.kind, 'Restricted', `${where}: ${refused}`);
        }
      }
    }
  },
);

test('a relative request is never looked for under the roots', () => {
  const answer = ours({ roots: [at('@/root2')] }, './src/b');
  assert.ok(answer instanceof Error && answer.kind === 'NotFound', String(answer));
});

describe('restrictions that cannot be used are refused when the resolver is made', () => {
  for (const [name, restrictions, message, code = 'InvalidArg'] of [
    ['a relative path', ['src'], /must be an absolute path or a pattern, got 'src'/],
    ['a number', [1], /must be an absolute path, a RegExp or \{source, flags\}/],
    ['an object without source', [{ flags: 'i' }], /a RegExp or \{source, flags\}/],
    ['a source of the wrong type', [{ source: 1 }], /field `source`/, 'StringExpected'],
    ['an unknown flag', [{ source: 'x', flags: 'v' }], /has the unknown flag 'v'/],
    ['lookbehind', [/(?<=a)b/], /Restriction \/\(\?<=a\)b\/ cannot be used/],
    ['a back-reference', [/(a)\1/], /cannot be used/],
    ['not an array', '/x', /not an array/],
  ]) {
    test(name, () => {
      assert.throws(
        () => new modpath.Resolver({ restrictions }),
        (err) => {
          assert.equal(err.code, code);
          assert.equal(err.option, 'restrictions');
          assert.match(err.message, message);
          return true;
        },
      );
    });
  }
  test('a root that is no absolute path', () => {
    assert.throws(() => new modpath.Resolver({ roots: ['src'] }), {
      code: 'InvalidArg',
      option: 'roots',
    });
  });
});

test('the WebAssembly build refuses a pattern, saying why', { skip: !wasmBuild }, () => {
  for (const restrictions of [[/\.js$/], [{ source: 'x', flags: 'i' }]]) {
    assert.throws(() => new modpath.Resolver({ restrictions }), {
      code: 'InvalidArg',
      option: 'restrictions',
      message: /cannot be used: patterns need a build with C\+\+ exceptions/,
    });
  }
});

test(
  'a pattern that backtracks without end on other engines ends here',
  { skip: noPatterns({ restrictions: [/(a*)*b$/] }) },
  () => {
    // Tested on a path with a run of 200 `a`s, where a backtracking matcher tries 2^200 ways.
    // Anchored at the end: the fixture's random directory name may hold a `b`.
    const resolver = new modpath.Resolver({ restrictions: [/(a*)*b$/] });
    const answer = attempt(() => resolver.resolve(dir, `./long/${'a'.repeat(200)}`));
    assert.ok(answer instanceof Error && answer.kind === 'Restricted', String(answer));
  },
);

// enhanced-resolve as a black box on the same tree: the same answer for every row, and a
// failure where ours fails (its messages are its own).
let peer = null;
try {
  peer = require(path.join(root, 'bench', 'node_modules', 'enhanced-resolve'));
} catch {
  // Not installed: bench/'s own npm install brings it.
}

describe(
  'enhanced-resolve answers the same',
  { skip: peer ? false : 'enhanced-resolve not installed in bench/' },
  () => {
    for (const row of rows) {
      const [name, options, request, expected, differs] = row;
      test(name, { skip: needsLinks(row) || noPatterns(options) }, () => {
        const o = fill(options);
        const resolver = peer.ResolverFactory.createResolver({
          fileSystem: new peer.CachedInputFileSystem(require('node:fs'), 0),
          useSyncFileSystemCalls: true,
          extensions: ['.js'],
          ...o,
          alias: o.alias && Object.fromEntries(o.alias.map((e) => [e.key, e.value])),
          restrictions: o.restrictions?.map((r) =>
            typeof r === 'string' || r instanceof RegExp ? r : new RegExp(r.source, r.flags),
          ),
        });
        const theirs = attempt(() => resolver.resolveSync({}, dir, at(request)));
        const mine = ours(o, at(request));
        if (differs === 'fails') {
          assert.ok(theirs instanceof Error && typeof mine === 'string', `${theirs} / ${mine}`);
        } else if (expected === null || typeof expected !== 'string') {
          assert.ok(theirs instanceof Error && mine instanceof Error, `${theirs} / ${mine}`);
        } else {
          assert.equal(theirs, mine);
        }
      });
    }
  },
);

test("a trace's summary says what was refused, once", () => {
  for (const mode of [{}, { fileSystemCache: true }]) {
    const resolver = new modpath.Resolver({ ...mode, restrictions: [at('@/src')] });
    const { summary } = resolver.resolveWithTrace(dir, './real/r');
    assert.equal(summary, at("refused: '@/real/r.js' lies outside the restriction '@/src'"));
  }
});
