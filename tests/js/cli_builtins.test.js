// The command line's --builtins flag: Node.js's own list of built-in modules, or none.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');

const { root, makeTree } = require('./helpers');

const bin = path.join(root, 'bin', 'modpath.js');
const dir = makeTree({ 'node_modules/events/index.js': '' });

function run(...args) {
  const r = spawnSync(process.execPath, [bin, ...args], { encoding: 'utf8' });
  return { status: r.status, stdout: r.stdout };
}

test('--builtins', () => {
  const rows = [
    // [args, status, stdout]
    [['fs', '--builtins'], 0, 'node:fs\n'],
    [['fs/promises', '--builtins'], 0, 'node:fs/promises\n'],
    [['node:test', '--builtins'], 0, 'node:test\n'],
    [['events', '--builtins'], 0, 'node:events\n'],
    [['events'], 0, `${path.join(dir, 'node_modules/events/index.js')}\n`],
    [
      ['events', '--builtins', '--no-builtins'],
      0,
      `${path.join(dir, 'node_modules/events/index.js')}\n`,
    ],
    [['fs'], 1, ''],
    [['fs', '--builtins=yes'], 2, ''],
  ];
  for (const [args, status, stdout] of rows) {
    assert.deepEqual(run('resolve', dir, ...args), { status, stdout }, args.join(' '));
  }
  assert.ok(run('--help').stdout.includes('  --builtins '));
});
