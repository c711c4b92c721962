// modpath-build's command line as a checkout and an installed package see it: the C++ tests
// are offered only where their sources are.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const { root } = require('./helpers');

// The script as it stands in a checkout, and a copy placed as npm installs it.
function copyInstalled() {
  const dir = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-build-')), 'node_modules');
  const scripts = path.join(dir, 'modpath', 'scripts');
  fs.mkdirSync(scripts, { recursive: true });
  fs.copyFileSync(path.join(root, 'scripts', 'build.js'), path.join(scripts, 'build.js'));
  return path.join(scripts, 'build.js');
}

const checkout = path.join(root, 'scripts', 'build.js');
const installed = copyInstalled();

for (const c of [
  {
    name: 'checkout: --help offers --tests',
    script: checkout,
    args: ['--help'],
    status: 0,
    out: /--tests/,
  },
  {
    name: 'installed: --help does not',
    script: installed,
    args: ['--help'],
    status: 0,
    out: /^(?![\s\S]*--tests)/,
  },
  {
    name: 'installed: --tests is refused, saying why',
    script: installed,
    args: ['--tests'],
    status: 2,
    err: /^modpath build: --tests builds the C\+\+ tests of a checkout; an installed package ships none\n$/,
  },
]) {
  test(c.name, () => {
    const r = spawnSync(process.execPath, [c.script, ...c.args], { encoding: 'utf8' });
    assert.equal(r.status, c.status, r.stderr);
    if (c.out) assert.match(r.stdout, c.out);
    if (c.err) assert.match(r.stderr, c.err);
    if (c.out) assert.match(r.stdout, /--if-needed/);
  });
}
