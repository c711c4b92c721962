// Without fileSystemCache an answer reflects the disk as it is at the call: a package.json
// edited twice within one second, deleted, or replaced by another file is seen on the next call.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { makeTree } = require('./helpers');
const modpath = require('../..');

// Each change rewrites node_modules/pkg/package.json after a first resolve of 'pkg' answered
// a.js; `then` is the file the next resolve must answer. "./a.js" and "./b.js" are of one
// length, so a same-size edit with the time put back is invisible to a time-and-size check
// only where the file is not the same one.
const pinned = new Date('2026-06-01T12:00:00.250Z');
const changes = [
  [
    'rewritten at once, same size',
    (pj) => fs.writeFileSync(pj, JSON.stringify({ main: './b.js' })),
    'b.js',
  ],
  [
    'rewritten with the same time, other size',
    (pj) => {
      fs.writeFileSync(pj, JSON.stringify({ main: './b.js', x: 1 }));
      fs.utimesSync(pj, pinned, pinned);
    },
    'b.js',
  ],
  [
    'rewritten 1 ms later in the same second, same size',
    (pj) => {
      fs.writeFileSync(pj, JSON.stringify({ main: './b.js' }));
      const later = new Date(pinned.getTime() + 1);
      fs.utimesSync(pj, later, later);
    },
    'b.js',
  ],
  [
    'replaced by another file with the same time and size',
    (pj) => {
      const next = `${pj}.next`;
      fs.writeFileSync(next, JSON.stringify({ main: './b.js' }));
      fs.utimesSync(next, pinned, pinned);
      fs.renameSync(next, pj);
    },
    'b.js',
  ],
  ['deleted', (pj) => fs.rmSync(pj), 'index.js'],
];

// A stat by name on Windows tells no file index, and NTFS gives a file renamed over another
// within 15 s the creation time of the one it replaced: there a replacement with the same time
// and size is one no stat can tell.
const noIdentity =
  process.platform === 'win32' &&
  'a stat by name on Windows gives no file identity (the creation time is tunnelled on a rename)';
const identityRow = 'replaced by another file with the same time and size';

function seenAfter(rows) {
  const seen = [];
  for (const [what, change] of rows) {
    const dir = makeTree({
      'node_modules/pkg/a.js': '',
      'node_modules/pkg/b.js': '',
      'node_modules/pkg/index.js': '',
    });
    const pj = path.join(dir, 'node_modules', 'pkg', 'package.json');
    fs.writeFileSync(pj, JSON.stringify({ main: './a.js' }));
    fs.utimesSync(pj, pinned, pinned);
    const resolver = modpath.create({});
    const pkg = path.join(dir, 'node_modules', 'pkg');
    assert.equal(modpath.resolve(resolver, dir, 'pkg'), path.join(pkg, 'a.js'), what);
    change(pj);
    const answer = path.relative(pkg, modpath.resolve(resolver, dir, 'pkg'));
    // The dependencies of the answer say the same as the answer.
    const deps = modpath.resolveWithDependencies(resolver, dir, 'pkg');
    seen.push([
      what,
      answer,
      path.relative(pkg, deps.path),
      deps.fileDependencies.includes(pj) === fs.existsSync(pj),
    ]);
  }
  assert.deepEqual(
    seen,
    rows.map(([what, , then]) => [what, then, then, true]),
  );
}

test('each change of a package.json is seen on the next call (default mode)', () => {
  seenAfter(changes.filter(([what]) => what !== identityRow));
});

test('a package.json replaced with the same time and size is seen', { skip: noIdentity }, () => {
  seenAfter(changes.filter(([what]) => what === identityRow));
});
