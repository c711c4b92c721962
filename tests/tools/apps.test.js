// Two real projects through several adapters, each against the tool's own resolver: the same
// modules and output bytes, and every import answered by modpath (a plugin after modpath's sees
// what it passes over). The TypeScript project is comment-parser's own source (`.js` written for
// `.ts`, as TypeScript's node16 mode wants) with tsconfig `paths` added for an entry of ours; the
// ES module app imports packages installed here (yargs, minimatch, nanoid, comment-parser), and
// goes through Vite too (an SSR build bundling every package).
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const { makeTree } = require('../js/helpers');

const root = path.resolve(__dirname, '..', '..');
const esbuild = require('esbuild');
const webpack = require('webpack');
const { rollup } = require('rollup');
const nodeResolve = require('@rollup/plugin-node-resolve').default;
const commonjs = require('@rollup/plugin-commonjs').default;
const modpathEsbuild = require(path.join(root, 'lib', 'adapters', 'esbuild.js'));
const modpathRollup = require(path.join(root, 'lib', 'adapters', 'rollup.js'));
const ModpathWebpackPlugin = require(path.join(root, 'lib', 'adapters', 'webpack.js'));

const installed = path.join(__dirname, 'node_modules');

function tsApp() {
  const dir = makeTree({
    'package.json': { name: 'ts-app', private: true, type: 'module' },
    'tsconfig.json': {
      compilerOptions: {
        target: 'es2019',
        module: 'node16',
        strict: true,
        baseUrl: '.',
        paths: { 'comment-parser': ['src/index.ts'], '@cp/*': ['src/*'] },
      },
      include: ['src', 'app'],
    },
    'app/main.ts': [
      "import { parse, stringify, tokenizers } from 'comment-parser';",
      "import { splitLines } from '@cp/util.js';",
      "import getParser from '@cp/parser/index.js';",
      "import { describe } from './describe.js';",
      "const blocks = parse('/** @param {string} a the text */');",
      'console.log(stringify(blocks[0]), splitLines, getParser, tokenizers, describe(blocks));',
    ].join('\n'),
    'app/describe.ts': 'export const describe = (b: unknown[]): string => `${b.length} blocks`;',
  });
  fs.cpSync(path.join(installed, 'comment-parser', 'src'), path.join(dir, 'src'), {
    recursive: true,
  });
  return { dir, entry: 'app/main.ts' };
}

function esmApp() {
  const dir = makeTree({
    'package.json': { name: 'esm-app', private: true, type: 'module' },
    'src/cli.js': [
      "import yargs from 'yargs';",
      "import { hideBin } from 'yargs/helpers';",
      "import { minimatch } from 'minimatch';",
      "import { nanoid } from 'nanoid';",
      "import { parse } from 'comment-parser';",
      "import { format } from './format.js';",
      'const argv = yargs(hideBin(process.argv)).parse();',
      "console.log(format(argv), minimatch('a.js', '*.js'), nanoid(), parse('/** @x */'));",
    ].join('\n'),
    'src/format.js': 'export const format = (v) => JSON.stringify(v);',
    node_modules: { symlink: installed },
  });
  return { dir, entry: 'src/cli.js' };
}

const JS_KINDS = new Set(['entry-point', 'import-statement', 'require-call', 'dynamic-import']);

async function esbuildBuild({ dir, entry }, platform, withModpath) {
  const passed = [];
  const result = await esbuild.build({
    entryPoints: [path.join(dir, entry)],
    absWorkingDir: dir,
    bundle: true,
    write: false,
    metafile: true,
    format: 'esm',
    platform,
    logLevel: 'silent',
    plugins: withModpath
      ? [
          modpathEsbuild(),
          {
            name: 'passed-over',
            setup(build) {
              build.onResolve({ filter: /.*/ }, (args) => {
                if (JS_KINDS.has(args.kind)) passed.push(args.path);
              });
            },
          },
        ]
      : [],
  });
  return {
    inputs: Object.keys(result.metafile.inputs).sort(),
    code: result.outputFiles[0].text,
    passed,
  };
}

function webpackBuild({ dir, entry }, target, withModpath) {
  const out = path.join(dir, withModpath ? 'out-modpath' : 'out-own');
  const passed = [];
  const probe = {
    apply(compiler) {
      for (const kind of ['normal', 'context'])
        compiler.resolverFactory.hooks.resolver.for(kind).tap('passed-over', (resolver) => {
          resolver
            .getHook('resolve')
            .tapAsync({ name: 'passed-over', before: 'ParsePlugin' }, (request, _c, callback) => {
              passed.push(request.request);
              callback();
            });
        });
    },
  };
  return new Promise((resolve, reject) => {
    const compiler = webpack({
      mode: 'production',
      context: dir,
      entry: `./${entry}`,
      target,
      output: { path: out, filename: 'bundle.js' },
      // webpack's own TypeScript is strip-only: comment-parser's enums fail to parse with either
      // resolver, and the bundle is still written, to be compared.
      optimization: { minimize: false, emitOnErrors: true },
      cache: false,
      infrastructureLogging: { level: 'error' },
      plugins: withModpath ? [new ModpathWebpackPlugin(), probe] : [],
    });
    compiler.run((err, stats) => {
      compiler.close(() => {});
      if (err) return reject(err);
      const json = stats.toJson({ modules: true, source: false });
      const bundle = path.join(out, 'bundle.js');
      resolve({
        modules: json.modules.flatMap((m) => (m.modules ?? [m]).map((x) => x.identifier)).sort(),
        errors: json.errors.map((e) => e.message),
        code: fs.existsSync(bundle) ? fs.readFileSync(bundle, 'utf8') : null,
        passed,
      });
    });
  });
}

async function rollupBuild({ dir, entry }, withModpath) {
  const passed = [];
  const options = { exportConditions: ['node'], preferBuiltins: true };
  const bundle = await rollup({
    input: path.join(dir, entry),
    plugins: [
      withModpath ? modpathRollup(options) : nodeResolve(options),
      {
        name: 'passed-over',
        resolveId(source) {
          if (withModpath && !source.startsWith('\0')) passed.push(source);
          return null;
        },
      },
      commonjs(),
    ],
    onwarn() {},
  });
  const { output } = await bundle.generate({ format: 'esm', inlineDynamicImports: true });
  await bundle.close();
  return { modules: bundle.cache.modules.map((m) => m.id).sort(), code: output[0].code, passed };
}

// Vite's SSR build with every package bundled (`ssr.noExternal: true`), so that each bare import
// is resolved rather than left external.
async function viteSsrBuild({ dir, entry }, withModpath) {
  const vite = await import('vite');
  const modules = new Set();
  const passed = [];
  const out = await vite.build({
    root: dir,
    configFile: false,
    logLevel: 'silent',
    ssr: { noExternal: true },
    plugins: [
      ...(withModpath ? [modpathRollup()] : []),
      {
        name: 'passed-over',
        enforce: 'pre',
        resolveId(source) {
          if (withModpath && !source.startsWith('\0') && !source.startsWith('/@'))
            passed.push(source);
          return null;
        },
      },
      { name: 'record', moduleParsed: (info) => modules.add(info.id) },
    ],
    build: { write: false, minify: false, ssr: entry },
  });
  const output = Array.isArray(out) ? out[0] : out;
  return { modules: [...modules].sort(), code: output.output[0].code, passed };
}

describe('a TypeScript project with paths and .js written for .ts', () => {
  test('esbuild: the same inputs and bytes with modpath/esbuild', async () => {
    const app = tsApp();
    const own = await esbuildBuild(app, 'browser', false);
    const ours = await esbuildBuild(app, 'browser', true);
    assert.ok(own.inputs.some((p) => p.startsWith('src/parser/')));
    assert.deepEqual(ours.inputs, own.inputs);
    assert.equal(ours.code, own.code);
    assert.deepEqual(ours.passed, []);
  });

  test('webpack: the same modules and bytes with modpath/webpack', async () => {
    const app = tsApp();
    const own = await webpackBuild(app, 'web', false);
    const ours = await webpackBuild(app, 'web', true);
    assert.ok(own.modules.some((p) => p.includes(`${path.sep}src${path.sep}parser${path.sep}`)));
    assert.ok(own.errors.every((e) => !/resolve/.test(e)));
    assert.deepEqual(ours.errors, own.errors);
    assert.deepEqual(ours.modules, own.modules);
    assert.equal(ours.code.replaceAll('out-modpath', 'out-own'), own.code);
    assert.deepEqual(ours.passed, []);
  });
});

describe('a "type": "module" app', () => {
  test('esbuild: the same inputs and bytes with modpath/esbuild', async () => {
    const app = esmApp();
    const own = await esbuildBuild(app, 'node', false);
    const ours = await esbuildBuild(app, 'node', true);
    assert.ok(own.inputs.some((p) => p.includes('yargs-parser')));
    assert.deepEqual(ours.inputs, own.inputs);
    assert.equal(ours.code, own.code);
    assert.deepEqual(ours.passed, []);
  });

  test('Rollup: the same modules and bytes as @rollup/plugin-node-resolve', async () => {
    const app = esmApp();
    const own = await rollupBuild(app, false);
    const ours = await rollupBuild(app, true);
    assert.ok(own.modules.some((p) => p.includes('yargs-parser')));
    assert.deepEqual(ours.modules, own.modules);
    assert.equal(ours.code, own.code);
    assert.deepEqual(ours.passed, []);
  });

  test("Vite (SSR, packages bundled): the same modules and bytes as Vite's resolver", async () => {
    const app = esmApp();
    const own = await viteSsrBuild(app, false);
    const ours = await viteSsrBuild(app, true);
    assert.ok(own.modules.some((p) => p.includes('yargs-parser')));
    assert.deepEqual(ours.modules, own.modules);
    assert.equal(ours.code, own.code);
    assert.deepEqual(ours.passed, []);
  });

  test('webpack: the same modules and bytes with modpath/webpack', async () => {
    const app = esmApp();
    const own = await webpackBuild(app, 'node', false);
    const ours = await webpackBuild(app, 'node', true);
    assert.ok(own.modules.some((p) => p.includes('yargs-parser')));
    assert.deepEqual(ours.errors, own.errors);
    assert.deepEqual(ours.modules, own.modules);
    assert.equal(ours.code.replaceAll('out-modpath', 'out-own'), own.code);
    assert.deepEqual(ours.passed, []);
  });
});
