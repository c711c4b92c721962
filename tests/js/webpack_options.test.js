// The option forms webpack, Vite and oxc-resolver users bring, through the JavaScript API in
// both cache modes: each case's requests and modpath's answers (bench/compare-options.js puts
// the same requests to enhanced-resolve and oxc-resolver).
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fileURLToPath, pathToFileURL } = require('node:url');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers');
const cases = require('./webpack_cases');

// What a resolve answers, as the tables write it. A base is relative to the fixture, or a file:
// URL taken as it is.
function answer(resolver, dir, base, request) {
  const from = /^file:/i.test(base) ? base : path.join(dir, base);
  try {
    // {dirUrl}: the fixture's path as a URL's path (`/C:/...` on Windows).
    const written = request
      .replaceAll('{dirUrl}', pathToFileURL(dir).pathname)
      .replaceAll('{dir}', dir);
    const found = modpath.resolve(resolver, from, written);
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
runTable('URLs: file: decoded, other schemes their own kind', cases.urlCases);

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

// file: URLs as requests and bases, each decoded as url.fileURLToPath decodes it; a URL of any
// other scheme that nothing maps fails with a kind of its own.
describe('file: URLs and other schemes', () => {
  const tree = {
    'a b.js': '',
    'é.js': '',
    'hash#.js': '',
    'pct%.js': '',
    'q.js': '',
    'dir/x.js': '',
    'sp ace/x.js': '',
  };
  // Each request as a function of the fixture's path (with no trailing separator).
  const requests = [
    (d) => pathToFileURL(path.join(d, 'a b.js')).href,
    (d) => `file://${d}/a b.js`,
    (d) => `file://localhost${d}/q.js`,
    (d) => `FILE://${d}/q.js`,
    (d) => `file:${d}/q.js`,
    (d) => `file://${d}/dir/../q.js`,
    (d) => `file://${d}/dir/%2e%2E/q.js`,
    (d) => `file://${d}/dir\\x.js`,
    (d) => `file://${d}/q.js?x=1#top`,
    (d) => pathToFileURL(path.join(d, 'hash#.js')).href,
    (d) => pathToFileURL(path.join(d, 'pct%.js')).href,
    (d) => pathToFileURL(path.join(d, 'é.js')).href,
    (d) => `file://host${d}/q.js`,
    (d) => `file://${d}/dir%2Fx.js`,
    (d) => `file://${d}/%zz.js`,
    (d) => `file://${d}/%ff.js`,
    (d) => `file://${d}/missing.js`,
  ];
  // What Node makes of the URL: the path relative to the fixture with the URL's query and
  // fragment, InvalidRequest where fileURLToPath throws, NotFound where no file is.
  function nodeAnswer(dir, url) {
    let file;
    try {
      file = fileURLToPath(url);
    } catch {
      return 'InvalidRequest';
    }
    if (!fs.existsSync(file)) return 'NotFound';
    const { search, hash } = new URL(url);
    return path.relative(dir, file).split(path.sep).join('/') + search + hash;
  }
  for (const fileSystemCache of [false, true]) {
    const mode = fileSystemCache ? ', fileSystemCache' : '';
    test(`requests, as url.fileURLToPath reads them${mode}`, () => {
      const dir = makeTree(tree);
      const resolver = modpath.create({ fileSystemCache });
      const urls = requests.map((make) => make(dir));
      assert.deepEqual(
        urls.map((url) => [url, answer(resolver, dir, '.', url)]),
        urls.map((url) => [url, nodeAnswer(dir, url)]),
      );
    });
    test(`bases${mode}`, () => {
      const dir = makeTree(tree);
      const resolver = modpath.create({ fileSystemCache });
      const cases = [
        [pathToFileURL(path.join(dir, 'sp ace')).href + '/', './x.js', 'sp ace/x.js'],
        [pathToFileURL(path.join(dir, 'sp ace')).href, './x.js', 'sp ace/x.js'],
        [`file://localhost${pathToFileURL(dir).pathname}/dir/`, '../q.js', 'q.js'],
        [`file://host${dir}/dir/`, '../q.js', 'InvalidRequest'],
      ];
      assert.deepEqual(
        cases.map(([base, request]) => answer(resolver, dir, base, request)),
        cases.map(([, , want]) => want),
      );
    });
    test(`other schemes${mode}`, () => {
      const dir = makeTree({ ...tree, 'polyfill/fs.js': '' });
      const plain = modpath.create({ fileSystemCache });
      const mapped = modpath.create({
        fileSystemCache,
        alias: { 'node:path': false },
        fallback: { 'node:fs': path.join(dir, 'polyfill/fs.js') },
      });
      const rows = [
        [plain, 'http://example.com/x.js', 'UnsupportedScheme'],
        [plain, 'https://example.com/x.js', 'UnsupportedScheme'],
        [plain, 'data:text/javascript,export default 1', 'UnsupportedScheme'],
        [plain, 'node:fs', 'UnsupportedScheme'],
        [plain, 'virtual:module', 'UnsupportedScheme'],
        [plain, 'fs', 'NotFound'], // a bare name
        [mapped, 'node:path', false], // an alias still maps a URL
        [mapped, 'node:fs', 'polyfill/fs.js'], // and so does a fallback
      ];
      assert.deepEqual(
        rows.map(([resolver, request]) => [request, answer(resolver, dir, '.', request)]),
        rows.map(([, request, want]) => [request, want]),
      );
    });
  }
  test('the message of a scheme no file answers says so', () => {
    assert.throws(() => modpath.resolve(modpath.create({}), '/', 'http://x/y.js'), {
      kind: 'UnsupportedScheme',
      message: "Resolve 'http://x/y.js' failed in '/': a URL of the scheme 'http:' names no file",
    });
  });
});

test('the command line takes a file: URL for the base as it is', () => {
  const { spawnSync } = require('node:child_process');
  const dir = makeTree({ 'sp ace/x.js': '' });
  const base = pathToFileURL(path.join(dir, 'sp ace')).href + '/';
  const bin = path.join(__dirname, '..', '..', 'bin', 'modpath.js');
  const r = spawnSync(process.execPath, [bin, 'resolve', base, './x.js'], { encoding: 'utf8' });
  assert.equal(r.stderr, '');
  assert.equal(r.stdout, `${path.join(dir, 'sp ace', 'x.js')}\n`);
});
