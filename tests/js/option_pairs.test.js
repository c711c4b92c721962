// Options that meet on one request: fullySpecified with restrictions, roots and directory
// answers, and extensionAlias with restrictions, in both cache modes.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers');

const dir = makeTree({
  'src/a.js': '',
  'src/t.ts': '',
  'out/b.js': '',
  'out/u.ts': '',
  'src/sub/index.js': '',
});

// `@` stands for the fixture's directory; a path that starts with it is spelled with the
// system's separator, as answers are.
const at = (text) => {
  const written = text.replaceAll('@', dir);
  return text.startsWith('@') && path.sep === '\\' ? written.replaceAll('/', '\\') : written;
};

// [name, options, request, answer (`@` the tree) or failure kind]
const ROWS = [
  ['fullySpecified: the exact file', { fullySpecified: true }, './src/a.js', '@/src/a.js'],
  ['fullySpecified: no extension added', { fullySpecified: true }, './src/a', 'NotFound'],
  [
    'fullySpecified with restrictions: the exact file outside is refused',
    { fullySpecified: true, restrictions: ['@/src'] },
    './out/b.js',
    'Restricted',
  ],
  [
    'fullySpecified with restrictions: the exact file inside',
    { fullySpecified: true, restrictions: ['@/src'] },
    './src/a.js',
    '@/src/a.js',
  ],
  [
    'fullySpecified with extensionAlias and restrictions',
    { fullySpecified: true, extensionAlias: { '.js': ['.ts'] }, restrictions: ['@/src'] },
    './out/u.js',
    'Restricted',
  ],
  [
    'fullySpecified under a root: no extension added',
    { fullySpecified: true, roots: ['@'] },
    '/src/a',
    'NotFound',
  ],
  [
    'fullySpecified under a root: the exact file',
    { fullySpecified: true, roots: ['@'] },
    '/src/a.js',
    '@/src/a.js',
  ],
  [
    'fullySpecified with directory answers: the directory',
    { fullySpecified: true, resolveToContext: true },
    './src/sub',
    '@/src/sub',
  ],
];

for (const fileSystemCache of [false, true]) {
  test(`options that meet on one request (fileSystemCache ${fileSystemCache})`, () => {
    for (const [name, options, request, want] of ROWS) {
      // The lists' paths (roots, restrictions) with `@` filled in.
      const given = Object.fromEntries(
        Object.entries(options).map(([key, value]) => [
          key,
          Array.isArray(value) ? value.map((v) => (typeof v === 'string' ? at(v) : v)) : value,
        ]),
      );
      const r = modpath.create({ ...given, fileSystemCache });
      // Twice: the second may come from what the first kept.
      for (let round = 0; round < 2; round++) {
        const got = modpath.tryResolve(r, dir, request);
        assert.equal(typeof got === 'string' ? got : got.kind, at(want), `${name} (${round})`);
      }
    }
  });
}
