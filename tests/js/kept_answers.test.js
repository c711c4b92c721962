// Answers asked again: with fileSystemCache they come from the answer memo, made into strings
// from its bytes; every call gives the answer a fresh resolver gives, also after a purge.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers');

const dir = makeTree({
  'a.js': '',
  'gone.js': '',
  'ünï/ç.js': '',
  'node_modules/dep/package.json': { exports: { '.': './main.js' } },
  'node_modules/dep/main.js': '',
});
const at = (rel) => path.join(dir, rel);

const rows = [
  // [baseDir, request]
  [dir, './a'],
  [dir, './a?query#fragment'],
  [dir, './a#only-fragment'],
  [at('ünï'), './ç'],
  [at('ünï'), './ç?ü'],
  [dir, 'dep'],
  [dir, 'ignored'],
  [dir, 'fs'],
  [dir, './gone'],
  [dir, './missing'],
];
const options = { alias: [{ key: 'ignored' }], builtins: ['fs'] };

// Each call's answer, or its failure's kind and message, by the same names.
function answers(resolver) {
  const viaResolve = rows.map(([b, q]) => {
    try {
      return modpath.resolve(resolver, b, q);
    } catch (e) {
      return `${e.kind}: ${e.message}`;
    }
  });
  const viaTry = rows.map(([b, q]) => {
    const got = modpath.tryResolve(resolver, b, q);
    return typeof got === 'string' ? got : `${got.kind}: ${got.message}`;
  });
  const viaBatch = modpath
    .resolveBatch(resolver, rows, { threads: 2 })
    .map((got) => (typeof got === 'string' ? got : `${got.kind}: ${got.message}`));
  const detailed = rows.map(([b, q]) => {
    try {
      const d = modpath.resolveDetailed(resolver, b, q);
      return d.ignored ? 'false' : d.path + d.query + d.fragment;
    } catch (e) {
      return `${e.kind}: ${e.message}`;
    }
  });
  return { viaResolve, viaTry, viaBatch, detailed };
}

for (const fileSystemCache of [false, true]) {
  test(`answers asked again are a fresh resolver's (fileSystemCache: ${fileSystemCache})`, () => {
    const opts = { ...options, fileSystemCache };
    const fresh = () => answers(modpath.create(opts)).viaResolve;
    const want = fresh();
    assert.equal(want[0], at('a.js'));
    assert.equal(want[1], `${at('a.js')}?query#fragment`);
    assert.equal(want[4], `${at('ünï/ç.js')}?ü`);
    assert.equal(want[6], 'false');
    assert.equal(want[7], 'node:fs');
    const resolver = modpath.create(opts);
    for (let pass = 0; pass < 3; pass++) {
      const got = answers(resolver);
      for (const [call, list] of Object.entries(got))
        assert.deepEqual(list, want, `${call} ${pass}`);
    }
    fs.rmSync(at('gone.js'));
    try {
      modpath.purgeCache(resolver, [at('gone.js')]);
      const now = fresh();
      assert.match(now[8], /^NotFound/);
      for (let pass = 0; pass < 3; pass++) {
        const got = answers(resolver);
        for (const [call, list] of Object.entries(got)) {
          assert.deepEqual(list, now, `${call} after the purge, ${pass}`);
        }
      }
    } finally {
      fs.writeFileSync(at('gone.js'), '');
    }
  });
}
