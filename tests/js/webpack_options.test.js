// The option forms webpack, Vite and oxc-resolver users bring, through the JavaScript API in
// both cache modes: each case's requests and modpath's answers (bench/compare-options.js puts
// the same requests to enhanced-resolve and oxc-resolver).
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers');
const cases = require('./webpack_cases');

// What a resolve answers, as the tables write it.
function answer(resolver, dir, base, request) {
  try {
    const found = modpath.resolve(resolver, path.join(dir, base), request.replaceAll('{dir}', dir));
    return found === 'false' ? false : path.relative(dir, found).split(path.sep).join('/');
  } catch (err) {
    if (!err.kind) throw err;
    return err.kind;
  }
}

function runTable(title, table) {
  describe(title, () => {
    for (const c of table) {
      for (const fileSystemCache of [false, true]) {
        test(`${c.name}${fileSystemCache ? ', fileSystemCache' : ''}`, () => {
          const dir = makeTree(c.tree);
          const resolver = modpath.create({ ...c.options(dir), fileSystemCache });
          const got = c.requests.map(([request]) => [
            request,
            answer(resolver, dir, c.base, request),
          ]);
          assert.deepEqual(
            got,
            c.requests.map(([request, want]) => [request, want]),
          );
        });
      }
    }
  });
}

runTable(
  'alias and fallback: keys with $ and *, the object form, several values',
  cases.aliasCases,
);
runTable('fullySpecified: a path request names its file', cases.fullyCases);
runTable(
  'field names: aliasFields, exportsFields, importsFields, descriptionFiles',
  cases.fieldsCases,
);

describe('alias: values the object form refuses', () => {
  for (const [value, message] of [
    [{ a: true }, 'Field `alias.a` must be a string, false or an array of them'],
    [{ a: 1 }, 'Field `alias.a` must be a string, false or an array of them'],
    [{ a: ['x', null] }, 'Field `alias.a[1]` must be a string, false or an array of them'],
  ]) {
    test(JSON.stringify(value), () => {
      assert.throws(() => modpath.create({ alias: value }), {
        message,
        code: 'InvalidArg',
        option: 'alias',
      });
    });
  }
});

// The description file a record came from is named as found, not by the first name listed.
describe('descriptionFiles: the file found is the one named', () => {
  for (const fileSystemCache of [false, true]) {
    test(`loadSideEffects and resolveDetailed${fileSystemCache ? ', fileSystemCache' : ''}`, () => {
      const dir = makeTree({
        'node_modules/alt/pkg.json': { name: 'alt', main: 'alt.js', sideEffects: false },
        'node_modules/alt/alt.js': '',
        'node_modules/plain/package.json': { name: 'plain', main: 'plain.js', sideEffects: true },
        'node_modules/plain/plain.js': '',
      });
      const resolver = modpath.create({
        descriptionFiles: ['pkg.json', 'package.json'],
        fileSystemCache,
      });
      for (const [pkg, file] of [
        ['alt', 'pkg.json'],
        ['plain', 'package.json'],
      ]) {
        const found = modpath.resolveDetailed(resolver, dir, pkg);
        const want = path.join(dir, 'node_modules', pkg, file);
        assert.equal(found.packageJsonPath, want);
        assert.equal(modpath.loadSideEffects(resolver, found.path).pkgFilePath, want);
      }
    });
  }
});
