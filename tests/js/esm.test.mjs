// The package as an ES module: every export imported by name (through the package's own name, so
// its exports map is what answers) and used, and the same objects as `require` gives.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import modpath, {
  IGNORED,
  Resolver,
  create,
  createExternalCache,
  createWithExternalCache,
  hasSideEffects,
  loadSideEffects,
  purgeCache,
  resolve,
  resolveAsync,
  resolveBatch,
  resolveDetailed,
  resolveWithDependencies,
  resolveWithTrace,
} from 'modpath';

const require = createRequire(import.meta.url);

const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-esm-')));
after(() => fs.rmSync(dir, { recursive: true, force: true }));
fs.writeFileSync(path.join(dir, 'a.js'), '');
fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ sideEffects: false }));
const a = path.join(dir, 'a.js');

test('every named export works', () => {
  const uses = [
    // [export, a use of it, what it answers]
    ['create', () => resolve(create({}), dir, './a'), a],
    [
      'createWithExternalCache',
      () => resolve(createWithExternalCache({}, createExternalCache()), dir, './a'),
      a,
    ],
    ['resolve', () => resolve(create({ alias: [{ key: 'x' }] }), dir, 'x'), IGNORED],
    [
      'loadSideEffects',
      () => loadSideEffects(create({}), a),
      { boolVal: false, pkgFilePath: path.join(dir, 'package.json') },
    ],
    ['purgeCache', () => purgeCache(createExternalCache(), [a]), undefined],
    ['Resolver', () => new Resolver({ extensions: ['.js'] }).resolve(dir, './a'), a],
    [
      'Resolver.withCache',
      () => Resolver.withCache({}, createExternalCache()).resolve(dir, './a'),
      a,
    ],
    [
      'resolveWithDependencies',
      () => resolveWithDependencies(create({}), dir, './a').fileDependencies.includes(a),
      true,
    ],
    ['IGNORED', () => IGNORED, 'false'],
  ];
  for (const [name, use, expected] of uses) assert.deepEqual(use(), expected, name);
});

test('the named exports are those of require, and nothing is missing', () => {
  const cjs = require('modpath');
  const named = {
    create,
    createExternalCache,
    createWithExternalCache,
    resolve,
    loadSideEffects,
    purgeCache,
    resolveDetailed,
    hasSideEffects,
    resolveAsync,
    resolveBatch,
    resolveWithDependencies,
    resolveWithTrace,
    Resolver,
    IGNORED,
  };
  assert.deepEqual(Object.keys(named).sort(), Object.keys(cjs).sort());
  for (const [name, value] of Object.entries(named)) assert.equal(value, cjs[name], name);
  // The default export is the CommonJS exports object, as before the named ones existed.
  assert.equal(modpath, cjs);
});

test('the module namespace has every export of require, and the default', async () => {
  const ns = await import('modpath');
  assert.deepEqual(Object.keys(ns).sort(), [...Object.keys(require('modpath')), 'default'].sort());
});

test('errors thrown through the ES module carry their properties', () => {
  assert.throws(() => new Resolver().resolve(dir, './missing'), {
    message: `Resolve './missing' failed in '${dir}'`,
    code: 'GenericFailure',
    kind: 'NotFound',
    request: './missing',
    baseDir: dir,
  });
});
