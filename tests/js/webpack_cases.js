// Fixtures and requests for the options webpack, Vite and oxc-resolver users bring (alias forms,
// fullySpecified, field names, file: URLs), shared by webpack_options.test.js, which holds
// modpath's answers, and bench/compare-options.js, which puts the same requests to peer
// resolvers. A case's `options(dir)` builds the options for the fixture at `dir`; its `base`
// and an answer are relative to `dir`.
'use strict';

const path = require('node:path');

const exportsPkg = {
  'node_modules/pkg/package.json': {
    name: 'pkg',
    exports: { '.': './main.js', './feature/*': './dist/*.js' },
  },
  'node_modules/pkg/main.js': '',
  'node_modules/pkg/dist/a.js': '',
};

const aliasTree = {
  'src/app/util.js': '',
  'src/c/button.js': '',
  'src/ts/t.js': '',
  'alt/x.js': '',
  'alt/y.js': '',
  'node_modules/lib/package.json': { name: 'lib', main: 'index.js' },
  'node_modules/lib/index.js': '',
  'node_modules/lib/sub.js': '',
  'node_modules/polyfill/index.js': '',
  ...exportsPkg,
  'tsconfig.json': { compilerOptions: { baseUrl: '.', paths: { '@ts/*': ['src/ts/*'] } } },
};

const aliasObject = (dir) => ({
  '@app': path.join(dir, 'src/app'),
  lib$: path.join(dir, 'src/app/util.js'),
  '@c/*': path.join(dir, 'src/c/*'),
  '@p/*': 'pkg/feature/*',
  several: [path.join(dir, 'missing'), path.join(dir, 'alt/y.js')],
  gone: false,
  '@ts/*': path.join(dir, 'alt/*'),
});

// [request, answer]: a path relative to the fixture, false for "maps to nothing", or the kind
// of the failure.
const aliasRequests = [
  ['@app/util', 'src/app/util.js'],
  ['lib', 'src/app/util.js'], // lib$: exact
  ['lib/sub', 'node_modules/lib/sub.js'], // lib$ does not match: looked up as it is
  ['@c/button', 'src/c/button.js'],
  ['@c/button/more', 'NotFound'],
  ['@p/a', 'node_modules/pkg/dist/a.js'], // a wildcard into a package's exports
  ['several', 'alt/y.js'], // the first value is missing, the second is taken
  ['gone', false],
  ['gone/deeper', false], // a plain key is a prefix
  ['@ts/t', 'src/ts/t.js'], // tsconfig paths come first
  ['@ts/x', 'alt/x.js'], // and the alias where they find nothing
];

const aliasCases = [
  {
    name: 'the object form',
    tree: aliasTree,
    base: 'src',
    options: (dir) => ({
      alias: aliasObject(dir),
      tsconfigPath: path.join(dir, 'tsconfig.json'),
    }),
    requests: aliasRequests,
  },
  {
    name: 'the array form, with the same keys',
    tree: aliasTree,
    base: 'src',
    options: (dir) => ({
      alias: Object.entries(aliasObject(dir)).flatMap(([key, value]) =>
        [value].flat().map((v) => (v === false ? { key } : { key, value: v })),
      ),
      tsconfigPath: path.join(dir, 'tsconfig.json'),
    }),
    requests: aliasRequests,
  },
  {
    // enhanced-resolve refuses false among several values; oxc-resolver takes it.
    name: 'false among several values',
    tree: aliasTree,
    base: 'src',
    options: (dir) => ({
      alias: { multi: [path.join(dir, 'missing'), false, path.join(dir, 'alt/x.js')] },
    }),
    requests: [['multi', false]], // the first value is missing, the second maps to nothing
  },
  {
    name: 'fallback in the object form',
    tree: aliasTree,
    base: 'src',
    options: (dir) => ({
      fallback: {
        lib: path.join(dir, 'alt/x.js'),
        'poly*': path.join(dir, 'node_modules/polyfill'),
      },
    }),
    requests: [
      ['lib', 'node_modules/lib/index.js'], // found as it is: no fallback
      ['polyfill-me', 'node_modules/polyfill/index.js'],
      ['nothing', 'NotFound'],
    ],
  },
];

const fullyTree = {
  'src/a.js': '',
  'src/t.ts': '',
  'src/only.js': '',
  'src/dir/index.js': '',
  'src/dir2/package.json': { main: 'main.js' },
  'src/dir2/main.js': '',
  'node_modules/pkg/package.json': { name: 'pkg', main: 'lib/index' },
  'node_modules/pkg/lib/index.js': '',
  'node_modules/pkg/sub.js': '',
};

// [request, answer fully specified, answer otherwise]; {dir} stands for the fixture's path,
// {dirUrl} for it as a URL's path.
const fullyRequests = [
  ['./a.js', 'src/a.js', 'src/a.js'],
  ['./a', 'NotFound', 'src/a.js'],
  ['{dir}/src/a', 'NotFound', 'src/a.js'],
  ['{dir}/src/a.js', 'src/a.js', 'src/a.js'],
  ['./dir', 'NotFound', 'src/dir/index.js'],
  ['./dir/', 'NotFound', 'src/dir/index.js'],
  ['./dir/index.js', 'src/dir/index.js', 'src/dir/index.js'],
  ['./dir2', 'NotFound', 'src/dir2/main.js'],
  ['./t.js', 'src/t.ts', 'src/t.ts'], // extensionAlias still applies
  ['./only.js', 'src/only.js', 'src/only.js'],
  ['./t', 'NotFound', 'NotFound'],
  ['pkg', 'node_modules/pkg/lib/index.js', 'node_modules/pkg/lib/index.js'], // its main field
  ['pkg/sub', 'node_modules/pkg/sub.js', 'node_modules/pkg/sub.js'], // a bare request
  ['@s/a', 'src/a.js', 'src/a.js'], // what an alias leads to
];

const fullyCases = [true, false].map((fullySpecified) => ({
  name: `fullySpecified: ${fullySpecified}, with extensionAlias`,
  tree: fullyTree,
  base: 'src',
  options: (dir) => ({
    fullySpecified,
    extensionAlias: { '.js': ['.ts', '.js'] },
    alias: { '@s': path.join(dir, 'src') },
  }),
  requests: fullyRequests.map(([request, exact, usual]) => [
    request,
    fullySpecified ? exact : usual,
  ]),
}));

const fieldsTree = {
  'package.json': {
    name: 'app',
    imports: { '#a': './a-std.js' },
    'imports-dev': { '#a': './a-dev.js' },
    browser: { './b.js': './b-browser.js', './c.js': './c-browser.js' },
    'module-browser': { './b.js': './b-mb.js' },
  },
  'a-std.js': '',
  'a-dev.js': '',
  'b.js': '',
  'b-browser.js': '',
  'b-mb.js': '',
  'c.js': '',
  'c-browser.js': '',
  'node_modules/dual/package.json': {
    name: 'dual',
    main: 'main.js',
    exports: { '.': './std.js' },
    'exports-dev': { '.': './dev.js' },
  },
  'node_modules/dual/std.js': '',
  'node_modules/dual/dev.js': '',
  'node_modules/dual/main.js': '',
  'node_modules/nox/package.json': { name: 'nox', main: 'main.js', 'exports-dev': './dev.js' },
  'node_modules/nox/main.js': '',
  'node_modules/nox/dev.js': '',
  'node_modules/alt/package.json': { name: 'alt', main: 'index.js' },
  'node_modules/alt/pkg.json': { name: 'alt', main: 'alt.js' },
  'node_modules/alt/index.js': '',
  'node_modules/alt/alt.js': '',
  'node_modules/plain/package.json': { name: 'plain', main: 'plain.js' },
  'node_modules/plain/plain.js': '',
};

const fieldsRequests = ['dual', 'dual/main.js', 'nox', '#a', './b.js', './c.js', 'alt', 'plain'];

// Each case's answers in the order of fieldsRequests.
const fieldsCases = [
  [
    'the defaults',
    {},
    [
      'node_modules/dual/std.js',
      'NotExported',
      'node_modules/nox/main.js',
      'a-std.js',
      'b.js',
      'c.js',
      'node_modules/alt/index.js',
      'node_modules/plain/plain.js',
    ],
  ],
  [
    'other names first, the usual ones after',
    {
      exportsFields: ['exports-dev', 'exports'],
      importsFields: ['imports-dev', 'imports'],
      aliasFields: ['module-browser'],
      descriptionFiles: ['pkg.json', 'package.json'],
    },
    [
      'node_modules/dual/dev.js',
      'NotExported',
      'node_modules/nox/dev.js',
      'a-dev.js',
      'b-mb.js',
      'c.js',
      'node_modules/alt/alt.js',
      'node_modules/plain/plain.js',
    ],
  ],
  [
    'aliasFields with browserField: browser after them',
    { aliasFields: ['module-browser'], browserField: true },
    [
      'node_modules/dual/std.js',
      'NotExported',
      'node_modules/nox/main.js',
      'a-std.js',
      'b-mb.js',
      'c-browser.js',
      'node_modules/alt/index.js',
      'node_modules/plain/plain.js',
    ],
  ],
  [
    'no exports or imports field at all',
    { exportsFields: [], importsFields: [] },
    [
      'node_modules/dual/main.js',
      'node_modules/dual/main.js',
      'node_modules/nox/main.js',
      'NotFound',
      'b.js',
      'c.js',
      'node_modules/alt/index.js',
      'node_modules/plain/plain.js',
    ],
  ],
].map(([name, options, answers]) => ({
  name,
  tree: fieldsTree,
  base: '.',
  options: () => options,
  requests: fieldsRequests.map((request, i) => [request, answers[i]]),
}));

// URLs as requests; webpack_options.test.js holds the same decoding against url.fileURLToPath.
const urlCases = [
  {
    name: 'file: URLs and other schemes',
    tree: { 'a b.js': '', 'q.js': '', 'dir/x.js': '', 'hash#.js': '' },
    base: '.',
    options: () => ({}),
    requests: [
      ['file://{dir}/a%20b.js', 'a b.js'],
      ['file://{dir}/a b.js', 'a b.js'],
      ['file://localhost{dirUrl}/q.js', 'q.js'],
      ['file:{dir}/q.js', 'q.js'],
      ['file://{dir}/dir/../q.js', 'q.js'],
      ['file://{dir}/q.js?x=1#top', 'q.js?x=1#top'],
      ['file://{dir}/hash%23.js', 'hash#.js'],
      ['file://host{dir}/q.js', 'InvalidRequest'],
      ['file://{dir}/dir%2Fx.js', 'InvalidRequest'],
      ['http://example.com/x.js', 'UnsupportedScheme'],
      ['data:text/javascript,export default 1', 'UnsupportedScheme'],
      ['node:fs', 'UnsupportedScheme'],
    ],
  },
];

module.exports = { aliasCases, fullyCases, fieldsCases, urlCases };
