// modpath/webpack inside webpack 5: on each fixture the same modules and the same output bytes as
// enhanced-resolve gives, modpath's answers in use (an alias only modpath knows of), and watch
// mode rebuilding on an edited `main`, a created file and a deleted one.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const { makeTree } = require('../js/helpers');
const { nextBuild, watchSteps, watchTree } = require('./watch_case');

const root = path.resolve(__dirname, '..', '..');
const webpack = require('webpack');
const ModpathWebpackPlugin = require(path.join(root, 'lib', 'adapters', 'webpack.js'));

function config(dir, extra, plugins) {
  return {
    mode: 'production',
    context: dir,
    entry: './src/main.js',
    output: { path: path.join(dir, `out${plugins.length}`), filename: 'bundle.js' },
    optimization: { minimize: false },
    cache: false,
    infrastructureLogging: { level: 'error' },
    plugins,
    ...extra,
  };
}

function build(dir, extra, plugins) {
  return new Promise((resolve, reject) => {
    const compiler = webpack(config(dir, extra, plugins));
    compiler.run((err, stats) => {
      compiler.close(() => {});
      if (err) return reject(err);
      const json = stats.toJson({ modules: true, source: false });
      const ids = json.modules.flatMap((m) => (m.modules ?? [m]).map((x) => x.identifier));
      resolve({
        modules: ids.sort(),
        errors: json.errors.map((e) => e.message),
        warnings: json.warnings.length,
        code: fs.readFileSync(path.join(dir, `out${plugins.length}`, 'bundle.js'), 'utf8'),
      });
    });
  });
}

const app = {
  'package.json': { name: 'app' },
  'src/main.js': [
    "import { dual } from 'dual';",
    "import { helper } from './helper';",
    "import 'pure';",
    "import 'pure/kept';",
    "const legacy = require('./legacy');",
    "let opt; try { opt = require('optional-missing'); } catch {}",
    "import('./lazy').then((m) => console.log(m));",
    'console.log(dual, helper, legacy, opt);',
  ].join('\n'),
  'src/helper.js': 'export const helper = 1;',
  'src/legacy.js': "module.exports = require('dual');",
  'src/lazy.js': 'export default "LAZY";',
  'node_modules/dual/package.json': {
    name: 'dual',
    exports: {
      browser: { import: './b.mjs', require: './b.cjs' },
      import: './m.mjs',
      require: './c.cjs',
    },
  },
  'node_modules/dual/m.mjs': 'export const dual = "ESM";',
  'node_modules/dual/c.cjs': 'module.exports = "CJS";',
  'node_modules/dual/b.mjs': 'export const dual = "BROWSER ESM";',
  'node_modules/dual/b.cjs': 'module.exports = "BROWSER CJS";',
  'node_modules/pure/package.json': {
    name: 'pure',
    sideEffects: ['./kept.js'],
    main: 'index.js',
    browser: { './node.js': false },
  },
  'node_modules/pure/index.js': 'require("./node.js"); console.log("DROPPED");',
  'node_modules/pure/node.js': 'console.log("NODE ONLY");',
  'node_modules/pure/kept.js': 'console.log("KEPT");',
};

describe('modpath/webpack gives what enhanced-resolve gives', () => {
  const rows = [
    ['for the web', {}],
    ['for node', { target: 'node' }],
    [
      'with byDependency and an extra condition',
      {
        resolve: { byDependency: { commonjs: { conditionNames: ['require', 'node', 'default'] } } },
      },
    ],
  ];
  for (const [name, extra] of rows) {
    test(name, async () => {
      const dir = makeTree(app);
      const own = await build(dir, extra, []);
      const ours = await build(dir, extra, [new ModpathWebpackPlugin()]);
      assert.deepEqual(ours.errors, own.errors);
      assert.equal(ours.warnings, own.warnings);
      assert.deepEqual(ours.modules, own.modules);
      assert.equal(ours.code.replaceAll('out1', 'out0'), own.code);
      assert.match(ours.code, /KEPT/);
    });
  }

  test("modpath answers: an alias only modpath's options know", async () => {
    const dir = makeTree({
      'src/main.js': "import v from 'only-modpath'; console.log(v);",
      'src/real.js': 'export default "REAL";',
    });
    const plugin = new ModpathWebpackPlugin({
      alias: [{ key: 'only-modpath', value: './real.js' }],
    });
    const ours = await build(dir, {}, [plugin]);
    assert.deepEqual(ours.errors, []);
    assert.match(ours.code, /REAL/);
  });
});

test('modpath/webpack watch mode picks up main, a created file and a deleted one', async () => {
  const dir = watchTree();
  const compiler = webpack(config(dir, { target: 'node' }, [new ModpathWebpackPlugin()]));
  const out = path.join(dir, 'out1', 'bundle.js');
  const slot = { next: null };
  const watching = compiler.watch({ aggregateTimeout: 50, poll: 100 }, (err) => {
    if (err) throw err;
    slot.next?.(fs.readFileSync(out, 'utf8'));
  });
  try {
    assert.match(await nextBuild(slot, () => {}), /MAIN_A/);
    await watchSteps(dir, slot);
  } finally {
    await new Promise((r) => watching.close(r));
  }
});
