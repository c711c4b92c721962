// resolveTypes: the declaration file TypeScript takes for a request, through the function and the
// Resolver method, in both modes; its options checked; a failure as a value.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree, writeTree } = require('./helpers');

const dir = makeTree({
  'package.json': { name: 'app', version: '1.0.0', type: 'module' },
  'tsconfig.json': '{ "compilerOptions": { "paths": { "~/*": ["./src/*"] } } } // jsonc',
  'src/a.ts': '',
  'src/b.d.ts': '',
  'src/plain.js': '',
  'node_modules/dual/package.json': {
    name: 'dual',
    version: '2.0.0',
    exports: {
      '.': {
        import: { types: './index.d.mts', default: './index.mjs' },
        require: { types: './index.d.cts', default: './index.cjs' },
      },
    },
  },
  'node_modules/dual/index.d.mts': '',
  'node_modules/dual/index.d.cts': '',
  'node_modules/old/package.json': {
    name: 'old',
    version: '3.0.0',
    types: 'index.d.ts',
    typesVersions: { '<4.0': { '*': ['ts3/*'] } },
  },
  'node_modules/old/index.d.ts': '',
  'node_modules/old/ts3/index.d.ts': '',
  'node_modules/@types/scoped__name/package.json': {
    name: '@types/scoped__name',
    version: '1.1.0',
  },
  'node_modules/@types/scoped__name/index.d.ts': '',
});
const at = (rel) => path.join(dir, rel);
// The walk spells paths with forward slashes; Windows paths are not read yet.
const skip = process.platform === 'win32' && 'declaration resolution reads POSIX paths only';
const src = at('src');

const rows = [
  ['.js names the .ts source', './a.js', { moduleResolution: 'nodenext' }, 'src/a.ts', false],
  ['.js names a declaration', './b.js', { moduleResolution: 'node16' }, 'src/b.d.ts', false],
  ['no extension in ESM', './a', { moduleResolution: 'nodenext' }, null],
  ['bundler adds it', './a', { moduleResolution: 'bundler' }, 'src/a.ts', false],
  ['an untyped file', './plain', { moduleResolution: 'Bundler' }, 'src/plain.js', false],
  [
    'types under import',
    'dual',
    { moduleResolution: 'nodenext' },
    'node_modules/dual/index.d.mts',
    true,
    { name: 'dual', subModuleName: 'index.d.mts', version: '2.0.0' },
  ],
  [
    'types under require',
    'dual',
    { moduleResolution: 'nodenext', resolutionMode: 'require' },
    'node_modules/dual/index.d.cts',
    true,
  ],
  [
    'typesVersions unmatched',
    'old',
    { moduleResolution: 'bundler' },
    'node_modules/old/index.d.ts',
  ],
  [
    'typesVersions for 3.9',
    'old',
    { moduleResolution: 'bundler', typescriptVersion: '3.9' },
    'node_modules/old/ts3/index.d.ts',
  ],
  [
    '@types of a scoped name',
    '@scoped/name',
    { moduleResolution: 'node16' },
    'node_modules/@types/scoped__name/index.d.ts',
    true,
    { name: '@types/scoped__name', subModuleName: 'index.d.ts', version: '1.1.0' },
  ],
  ['paths without tsconfig', '~/a', { moduleResolution: 'bundler' }, null],
  [
    'paths from tsconfig',
    '~/a',
    { moduleResolution: 'bundler', tsconfig: at('tsconfig.json') },
    'src/a.ts',
    false,
  ],
];

for (const fileSystemCache of [false, true]) {
  describe(`resolveTypes, fileSystemCache ${fileSystemCache}`, { skip }, () => {
    const resolver = new modpath.Resolver({ fileSystemCache });
    const handle = modpath.create({ fileSystemCache });
    for (const [name, request, options, want, external, packageId] of rows) {
      test(name, () => {
        const method = resolver.resolveTypes(src, request, options);
        const plain = modpath.resolveTypes(handle, src, request, options);
        assert.deepEqual(plain, method);
        assert.ok(Array.isArray(method.failedLookupLocations));
        assert.ok(Array.isArray(method.affectingLocations));
        if (want === null) {
          assert.equal(method.kind, 'NotFound');
          assert.equal(method.request, request);
          assert.equal(method.baseDir, src);
          assert.equal(method.resolvedFileName, undefined);
          return;
        }
        assert.equal(method.resolvedFileName, at(want));
        assert.equal(method.extension, path.basename(want).replace(/^[^.]*/, ''));
        if (external !== undefined) assert.equal(method.isExternalLibraryImport, external);
        if (packageId !== undefined) assert.deepEqual(method.packageId, packageId);
      });
    }

    test('lookups and the package.json files read', () => {
      const answer = resolver.resolveTypes(src, 'dual', { moduleResolution: 'nodenext' });
      assert.ok(answer.affectingLocations.includes(at('node_modules/dual/package.json')));
      assert.ok(answer.failedLookupLocations.includes(at('src/node_modules/dual/package.json')));
      const relative = resolver.resolveTypes(src, './plain', { moduleResolution: 'bundler' });
      assert.deepEqual(
        ['plain.ts', 'plain.tsx', 'plain.d.ts'].map((f) => path.join(src, f)),
        relative.failedLookupLocations,
      );
    });

    test('a declaration file written later', () => {
      const here = makeTree({ 'node_modules/late/package.json': { name: 'late', main: 'i.js' } });
      writeTree(here, { 'node_modules/late/i.js': '' });
      const r = new modpath.Resolver({ fileSystemCache });
      const opts = { moduleResolution: 'bundler' };
      assert.equal(r.resolveTypes(here, 'late', opts).extension, '.js');
      writeTree(here, { 'node_modules/late/i.d.ts': '' });
      if (fileSystemCache) r.purge([path.join(here, 'node_modules/late/i.d.ts')]);
      assert.equal(r.resolveTypes(here, 'late', opts).extension, '.d.ts');
    });
  });
}

describe('resolveTypes options', () => {
  const resolver = new modpath.Resolver({});
  const bad = [
    [undefined, /options object/],
    [{}, /moduleResolution/],
    [{ moduleResolution: 'node10' }, /moduleResolution/],
    [{ moduleResolution: 'bundler', resolutionMode: 'esm' }, /resolutionMode/],
    [{ moduleResolution: 'bundler', typescriptVersion: 'latest' }, /typescriptVersion/],
    [{ moduleResolution: 'bundler', tsconfig: 3 }, /tsconfig/],
  ];
  for (const [options, message] of bad) {
    test(`refuses ${JSON.stringify(options)}`, () => {
      assert.throws(() => resolver.resolveTypes(src, './a', options), message);
    });
  }
  test('a tsconfig that cannot be read is thrown', () => {
    assert.throws(
      () =>
        resolver.resolveTypes(src, './a', {
          moduleResolution: 'bundler',
          tsconfig: at('missing.json'),
        }),
      /cannot read tsconfig/,
    );
  });
});
