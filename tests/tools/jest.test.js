// modpath/jest as Jest's `resolver`: Jest runs each suite with it, and every answer equals the
// one of Jest's own resolver for the same call; misses, built-ins and what modpath does not take
// go to Jest's defaultResolver.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const { makeTree } = require('../js/helpers');

const root = path.resolve(__dirname, '..', '..');
const { checkingResolver, runJestChecked } = require('./jest_run');
const adapter = path.join(root, 'lib', 'adapters', 'jest.js');

// Answers with modpath/jest and records Jest's own answer (or error) beside it.
const CHECKING_RESOLVER = checkingResolver(adapter, { errors: true });

async function runJest(dir, config = {}) {
  return (await runJestChecked(dir, config)).map((a) => a.request);
}

const suite = (body) => ({
  'package.json': { name: 'suite' },
  'check-resolver.js': CHECKING_RESOLVER,
  'x.test.js': body,
});

describe('modpath/jest answers as Jest does', () => {
  const rows = [
    [
      'exports conditions of the node environment, built-ins, an optional require',
      {
        ...suite(
          [
            "const dual = require('dual');",
            "const { join } = require('node:path');",
            "const fs = require('fs');",
            "let opt = 'none'; try { opt = require('not-installed'); } catch {}",
            "test('t', () => { expect(dual + opt).toBe('cjsnone'); expect(join && fs).toBeTruthy(); });",
          ].join('\n'),
        ),
        'node_modules/dual/package.json': {
          name: 'dual',
          exports: { node: { import: './m.mjs', require: './c.js' }, default: './d.js' },
        },
        'node_modules/dual/c.js': 'module.exports = "cjs";',
        'node_modules/dual/d.js': 'module.exports = "default";',
        'node_modules/dual/m.mjs': 'export default "esm";',
      },
      {},
      ['dual', 'not-installed'],
    ],
    [
      'custom export conditions of the test environment',
      {
        ...suite("test('t', () => { expect(require('dual')).toBe('custom'); });"),
        'node_modules/dual/package.json': {
          name: 'dual',
          exports: { custom: './x.js', default: './d.js' },
        },
        'node_modules/dual/x.js': 'module.exports = "custom";',
        'node_modules/dual/d.js': 'module.exports = "default";',
      },
      { testEnvironmentOptions: JSON.stringify({ customExportConditions: ['custom', 'node'] }) },
      ['dual'],
    ],
    [
      'moduleFileExtensions, moduleDirectories and modulePaths',
      {
        ...suite(
          [
            "const all = [require('lvl'), require('wlib'), require('own'), require('shared'),",
            "  require('./lib/ts')].join(' ');",
            "test('t', () => { expect(all).toBe('lvl wlib own shared ts'); });",
          ].join('\n'),
        ),
        'node_modules/lvl/index.js': 'module.exports = "lvl";',
        'web_modules/wlib/package.json': { name: 'wlib', exports: { require: './cjs.js' } },
        'web_modules/wlib/cjs.js': 'module.exports = "wlib";',
        'src/own/index.js': 'module.exports = "own";',
        'vendor/shared.js': 'module.exports = "shared";',
        'lib/ts.cjs': 'module.exports = "ts";',
      },
      {
        moduleFileExtensions: ['js', 'cjs', 'json'],
        moduleDirectories: ['node_modules', 'web_modules', '<rootDir>/src'],
        modulePaths: ['<rootDir>/vendor'],
      },
      ['lvl', 'wlib', 'own', 'shared', './lib/ts'],
    ],
  ];
  for (const [name, tree, config, requests] of rows) {
    test(name, async () => {
      const dir = makeTree(tree);
      const asked = await runJest(dir, config);
      for (const r of requests) assert.ok(asked.includes(r), `${r} in ${asked}`);
    });
  }
});

test('modpath/jest hands a miss and a built-in to defaultResolver', () => {
  const jestResolver = require(adapter);
  const dir = makeTree({ 'a.js': '' });
  const asked = [];
  const defaultResolver = (request) => {
    asked.push(request);
    return `default:${request}`;
  };
  const options = { basedir: dir, defaultResolver };
  assert.equal(jestResolver('./a', options), path.join(dir, 'a.js'));
  assert.equal(jestResolver('./nope', options), 'default:./nope');
  assert.equal(jestResolver('fs', options), 'default:fs');
  assert.equal(jestResolver('./a', { ...options, packageFilter: (p) => p }), 'default:./a');
  assert.deepEqual(asked, ['./nope', 'fs', './a']);
});
