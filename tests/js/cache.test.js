// The file-system cache option and purgeCache, as a watcher would use them.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const modpath = require('../..');
const { makeTree, assertThrows } = require('./helpers');

const resolves = (r, dir, req) => {
  try {
    return modpath.resolve(r, dir, req);
  } catch {
    return null;
  }
};

test('a file created later is found at once without the cache, after a purge with it', () => {
  const cases = [
    { options: {}, purge: null, found: true },
    { options: { fileSystemCache: false }, purge: null, found: true },
    { options: { fileSystemCache: true }, purge: null, found: false },
    { options: { fileSystemCache: true }, purge: [], found: true },
    { options: { fileSystemCache: true }, purge: ['new.js'], found: true },
    { options: { fileSystemCache: true }, purge: ['elsewhere'], found: false },
  ];
  for (const c of cases) {
    const dir = makeTree({ 'a.js': '', 'elsewhere/x.js': '' });
    const r = modpath.create(c.options);
    assert.equal(resolves(r, dir, './new'), null);
    fs.writeFileSync(path.join(dir, 'new.js'), '');
    if (c.purge !== null) {
      if (c.purge.length === 0) modpath.purgeCache(r);
      else
        modpath.purgeCache(
          r,
          c.purge.map((p) => path.join(dir, p)),
        );
    }
    const got = resolves(r, dir, './new');
    assert.equal(got === path.join(dir, 'new.js'), c.found, JSON.stringify(c));
  }
});

test('purgeCache takes a shared cache handle and forgets for every resolver using it', () => {
  const dir = makeTree({ 'pkg/package.json': { main: 'a.js' }, 'pkg/a.js': '', 'pkg/b.js': '' });
  const cache = modpath.createExternalCache();
  const r = modpath.createWithExternalCache({ fileSystemCache: true }, cache);
  assert.equal(modpath.resolve(r, dir, './pkg'), path.join(dir, 'pkg/a.js'));
  fs.writeFileSync(path.join(dir, 'pkg/package.json'), JSON.stringify({ main: 'b.js' }));
  const later = new Date(Date.now() + 5000);
  fs.utimesSync(path.join(dir, 'pkg/package.json'), later, later);
  assert.equal(modpath.resolve(r, dir, './pkg'), path.join(dir, 'pkg/a.js'));
  assert.equal(modpath.purgeCache(cache, [path.join(dir, 'pkg/package.json')]), undefined);
  assert.equal(modpath.resolve(r, dir, './pkg'), path.join(dir, 'pkg/b.js'));
});

test('purgeCache argument errors', () => {
  const r = modpath.create({});
  assertThrows(() => modpath.purgeCache(42), 'Failed to get external value', 'InvalidArg');
  assertThrows(() => modpath.purgeCache(r, 'x'), 'Given napi value is not an array', 'InvalidArg');
  assertThrows(
    () => modpath.purgeCache(r, [1]),
    'Failed to convert element with index `0` of field `paths` to a string',
    'StringExpected',
  );
  assertThrows(
    () => modpath.create({ fileSystemCache: 1 }),
    'Failed to convert field `fileSystemCache` to a boolean',
    'BooleanExpected',
  );
});
