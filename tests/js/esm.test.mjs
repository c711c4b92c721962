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
  resolveForBundler,
  loadSideEffects,
  purgeCache,
  resolve,
  resolveAsync,
  resolveBatch,
  resolveMany,
  resolveDetailed,
  resolveWithDependencies,
  resolveWithTrace,
  tryResolve,
} from 'modpath';

const require = createRequire(import.meta.url);

const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-esm-')));
after(() => fs.rmSync(dir, { recursive: true, force: true }));
fs.writeFileSync(path.join(dir, 'a.js'), '');
fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ sideEffects: false }));
const a = path.join(dir, 'a.js');

test('every named export works', async () => {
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
    ['resolveDetailed', () => resolveDetailed(create({}), dir, './a?q').query, '?q'],
    ['resolveWithTrace', () => resolveWithTrace(create({}), dir, './a').path, a],
    ['tryResolve', () => tryResolve(create({}), dir, './a'), a],
    ['resolveBatch', () => resolveBatch(create({}), [[dir, './a']]), [a]],
    ['resolveMany', () => resolveMany(create({}), dir, ['./a']), [a]],
    ['resolveAsync', () => resolveAsync(create({}), dir, './a'), a],
    ['hasSideEffects', () => hasSideEffects(create({}), a), false],
    ['resolveForBundler', () => resolveForBundler(create({}), dir, './a').path, a],
    ['IGNORED', () => IGNORED, 'false'],
  ];
  for (const [name, use, expected] of uses) assert.deepEqual(await use(), expected, name);
});

// The names imported at the top are bindings of this namespace, so checking the namespace checks
// each of them.
test('the module namespace has every export of require, as the same objects, and the default', async () => {
  const cjs = require('modpath');
  const ns = await import('modpath');
  assert.deepEqual(Object.keys(ns).sort(), [...Object.keys(cjs), 'default'].sort());
  for (const name of Object.keys(cjs)) assert.equal(ns[name], cjs[name], name);
  assert.equal(resolve, cjs.resolve);
  // The default export is the CommonJS exports object, as before the named ones existed.
  assert.equal(modpath, cjs);
  assert.equal(ns.default, cjs);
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
