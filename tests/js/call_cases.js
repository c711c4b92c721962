// The fixture and cases of options given with a call, shared by tests/js/call_options.test.js
// and bench/compare-call-options.js (which puts them to enhanced-resolve and oxc-resolver).
'use strict';

const path = require('node:path');
const { pathToFileURL } = require('node:url');

const tree = {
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
};

// One object per set, made once, as a tool would keep them.
const BROWSER = { conditionNames: ['browser'] };
const WORKER = { conditionNames: ['worker', 'import'] };
const TS = { extensions: ['.ts', '.js'] };
const MODULE_FIRST = { mainFields: ['module', 'main'] };
const FULLY = { fullySpecified: true };
const NOT_FULLY = { fullySpecified: false };
const FROM_FILE = { baseIsFile: true };
const FROM_FILE_BROWSER = { baseIsFile: true, conditionNames: ['browser'] };

// The cases for the fixture written at `dir`.
function callCases(dir) {
  const at = (...parts) => path.join(dir, ...parts);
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
  return cases;
}

module.exports = { tree, callCases, BROWSER, WORKER, FROM_FILE, FROM_FILE_BROWSER };
