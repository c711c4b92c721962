// modpath/register in Node itself: with `--import modpath/register` a program imports through
// tsconfig `paths` and without extensions, `--conditions` reach the hook per call, and what Node
// resolves on its own it resolves the same with the hook.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { describe, test } = require('node:test');

const { makeTree } = require('../js/helpers');

const root = path.resolve(__dirname, '..', '..');
const hook = path.join(root, 'lib', 'adapters', 'register.js');
// NODE_FOR_REGISTER: another Node binary to run under (one with module.registerHooks).
const node = process.env.NODE_FOR_REGISTER || process.execPath;

function run(dir, args) {
  const r = spawnSync(node, args, { cwd: dir, encoding: 'utf8' });
  return { status: r.status, out: r.stdout.trim(), err: r.stderr };
}

const tree = {
  'package.json': { name: 'app', type: 'module' },
  'tsconfig.json': { compilerOptions: { baseUrl: '.', paths: { '@lib/*': ['lib/*'] } } },
  'lib/x.js': 'export const x = "X";',
  'util.cjs': 'module.exports = "U";',
  'lib/y.cjs': 'module.exports = "Y";',
  'aliased.cjs': "console.log(require('@lib/y.cjs'), require('./util'), require('dual'));",
  'node_modules/dual/package.json': {
    name: 'dual',
    exports: { custom: './c.mjs', import: './i.mjs', require: './r.cjs' },
  },
  'node_modules/dual/c.mjs': 'export default "custom";',
  'node_modules/dual/i.mjs': 'export default "import";',
  'node_modules/dual/r.cjs': 'module.exports = "require";',
  'node_modules/plain/package.json': { name: 'plain', main: 'lib/main.js' },
  'node_modules/plain/lib/main.js': 'module.exports = "plain";',
  'aliased.mjs': [
    "import { x } from '@lib/x.js';",
    "import u from './util';",
    "import d from 'dual';",
    'console.log(x, u, d);',
  ].join('\n'),
  // Only what Node resolves by itself, each answer printed as a URL.
  'check.mjs': [
    "const asked = ['dual', 'plain', './util.cjs', './lib/x.js', 'node:fs', 'fs',",
    "  import.meta.resolve('./lib/x.js')];",
    'console.log(JSON.stringify(asked.map((s) => import.meta.resolve(s))));',
    "await import('dual');",
  ].join('\n'),
};

describe('modpath/register in Node', () => {
  test('tsconfig paths, extensionless requests and the conditions of each call', () => {
    const dir = makeTree(tree);
    assert.notEqual(run(dir, ['aliased.mjs']).status, 0, 'Node alone resolves them');
    const plain = run(dir, ['--import', hook, 'aliased.mjs']);
    assert.equal(plain.out, 'X U import', plain.err);
    const custom = run(dir, ['--conditions=custom', '--import', hook, 'aliased.mjs']);
    assert.equal(custom.out, 'X U custom', custom.err);
  });

  test('what Node resolves by itself, the same answers with the hook', () => {
    const dir = makeTree(tree);
    const own = run(dir, ['check.mjs']);
    const ours = run(dir, ['--import', hook, 'check.mjs']);
    assert.equal(own.status, 0, own.err);
    assert.equal(ours.out, own.out, ours.err);
    assert.equal(JSON.parse(ours.out).length, 7);
  });

  const sync = spawnSync(node, ['-p', "typeof require('node:module').registerHooks"], {
    encoding: 'utf8',
  }).stdout.trim();
  test(
    'require() too, where Node has module.registerHooks',
    { skip: sync !== 'function' && `${node} has no module.registerHooks` },
    () => {
      const dir = makeTree(tree);
      const r = run(dir, ['--import', hook, 'aliased.cjs']);
      assert.equal(r.out, 'Y U require', r.err);
    },
  );
});
