// modpath/esbuild inside esbuild: on each fixture the same inputs and the same output bytes as
// esbuild's own resolver, its misses left to esbuild (optional requires stay tolerated), errors
// placed at the importing file, and watch mode rebuilding on what the answers rest on.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const { makeTree } = require('../js/helpers');
const { nextBuild, watchSteps, watchTree } = require('./watch_case');

const root = path.resolve(__dirname, '..', '..');
const esbuild = require('esbuild');
const modpathEsbuild = require(path.join(root, 'lib', 'adapters', 'esbuild.js'));

const server = {
  'package.json': { name: 'server' },
  'src/server.js': [
    "const fs = require('fs');",
    "const { join } = require('node:path');",
    "const events = require('events');",
    'let bufferutil = null;',
    "try { bufferutil = require('bufferutil'); } catch {}",
    "try { require('pg-native'); } catch {}",
    "const name = process.env.P || 'a';",
    "const plugin = require('./plugins/' + name + '.js');",
    "const dual = require('dual');",
    "const later = import('dual');",
    "const cfg = require('./config');",
    'module.exports = { fs, join, events, bufferutil, plugin, dual, later, cfg };',
  ].join('\n'),
  'src/plugins/a.js': 'module.exports = "a";',
  'src/plugins/b.js': 'module.exports = "b";',
  'src/config.json': '{"port": 1}',
  'node_modules/dual/package.json': {
    name: 'dual',
    exports: { import: './m.mjs', require: './c.js' },
  },
  'node_modules/dual/c.js': 'module.exports = "cjs";',
  'node_modules/dual/m.mjs': 'export default "esm";',
};

const tsProject = {
  'package.json': { name: 'ts', type: 'module' },
  'tsconfig.json': { compilerOptions: { baseUrl: '.', paths: { '@lib/*': ['src/lib/*'] } } },
  'src/main.ts': [
    "import { util } from '@lib/util.js';",
    "import { other } from './other.js';",
    "import pure from 'pure';",
    "import 'pure/used.js';",
    'console.log(util, other);',
  ].join('\n'),
  'src/lib/util.ts': 'export const util: number = 1;',
  'src/other.ts': 'export const other = 2;',
  'node_modules/pure/package.json': {
    name: 'pure',
    type: 'module',
    sideEffects: ['./used.js'],
    exports: { '.': { import: './i.js' }, './used.js': './used.js' },
  },
  'node_modules/pure/i.js': 'console.log("DROPPED"); export default 1;',
  'node_modules/pure/used.js': 'console.log("KEPT");',
};

const browserApp = {
  'package.json': { name: 'app' },
  'src/main.jsx': [
    "import { dual } from 'dual';",
    "import { helper } from './helper';",
    "import lib from 'lib';",
    'console.log(<div>{dual}{helper}{lib}</div>);',
  ].join('\n'),
  'src/helper.js': 'export const helper = 1;',
  'node_modules/dual/package.json': {
    name: 'dual',
    exports: { browser: './browser.js', import: './module.js', default: './main.js' },
  },
  'node_modules/dual/browser.js': 'export const dual = "browser";',
  'node_modules/dual/module.js': 'export const dual = "module";',
  'node_modules/dual/main.js': 'export const dual = "main";',
  'node_modules/lib/package.json': { name: 'lib', main: 'main.js', module: 'module.js' },
  'node_modules/lib/main.js': 'module.exports = "main";',
  'node_modules/lib/module.js': 'export default "module";',
};

async function build(dir, entry, extra, plugins) {
  const result = await esbuild.build({
    entryPoints: [path.join(dir, entry)],
    absWorkingDir: dir,
    bundle: true,
    write: false,
    metafile: true,
    logLevel: 'silent',
    plugins,
    ...extra,
  });
  return {
    code: result.outputFiles[0].text,
    inputs: Object.keys(result.metafile.inputs).sort(),
    warnings: result.warnings.map((w) => w.text),
  };
}

describe('modpath/esbuild gives what esbuild gives with its own resolver', () => {
  const rows = [
    [
      'a CommonJS server with optional requires and require(expr)',
      server,
      'src/server.js',
      { platform: 'node' },
    ],
    ['the same server as ESM output', server, 'src/server.js', { platform: 'node', format: 'esm' }],
    [
      'TypeScript with paths, .js for .ts and sideEffects',
      tsProject,
      'src/main.ts',
      { platform: 'neutral', mainFields: ['main'] },
    ],
    [
      'a browser bundle with exports and module fields',
      browserApp,
      'src/main.jsx',
      { platform: 'browser' },
    ],
    ['the same for node, where main comes first', browserApp, 'src/main.jsx', { platform: 'node' }],
  ];
  for (const [name, tree, entry, extra] of rows) {
    test(name, async () => {
      const dir = makeTree(tree);
      const own = await build(dir, entry, extra, []);
      const ours = await build(dir, entry, extra, [modpathEsbuild()]);
      assert.deepEqual(ours.inputs, own.inputs);
      assert.deepEqual(ours.warnings, own.warnings);
      assert.equal(ours.code, own.code);
    });
  }

  test('built-ins stay as written', async () => {
    const dir = makeTree(server);
    const ours = await build(dir, 'src/server.js', { platform: 'node' }, [modpathEsbuild()]);
    assert.match(ours.code, /require\("fs"\)/);
    assert.match(ours.code, /require\("node:path"\)/);
    assert.doesNotMatch(ours.code, /node:fs|node:events/);
  });
});

describe('modpath/esbuild errors', () => {
  const rows = [
    // [what, the import, the error esbuild reports at the importing file]
    ['a subpath the package does not export', "import 'pkg/private';", /not exported/],
    ['a missing file, left to esbuild', "import './missing';", /Could not resolve "\.\/missing"/],
  ];
  for (const [name, source, message] of rows) {
    test(name, async () => {
      const dir = makeTree({
        'src/main.js': `console.log(1);\n${source}`,
        'node_modules/pkg/package.json': { name: 'pkg', exports: { '.': './i.js' } },
        'node_modules/pkg/i.js': '',
        'node_modules/pkg/private.js': '',
      });
      await assert.rejects(build(dir, 'src/main.js', {}, [modpathEsbuild()]), (err) => {
        assert.equal(err.errors.length, 1);
        const [e] = err.errors;
        assert.match(e.text, message);
        assert.equal(e.location?.file, path.join('src', 'main.js'));
        assert.equal(e.location?.line, 2);
        return true;
      });
    });
  }
});

test('modpath/esbuild watch mode picks up main, a created file and a deleted one', async () => {
  const dir = watchTree();
  const ends = { next: null };
  const ctx = await esbuild.context({
    entryPoints: [path.join(dir, 'src', 'main.js')],
    absWorkingDir: dir,
    bundle: true,
    write: false,
    platform: 'node',
    logLevel: 'silent',
    plugins: [
      modpathEsbuild(),
      {
        name: 'record',
        setup(b) {
          b.onEnd((r) => ends.next?.(r.outputFiles?.[0]?.text ?? ''));
        },
      },
    ],
  });
  try {
    assert.match(await nextBuild(ends, () => ctx.watch()), /MAIN_A/);
    await watchSteps(dir, ends);
  } finally {
    await ctx.dispose();
  }
});
