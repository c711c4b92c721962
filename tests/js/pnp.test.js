// `pnp`: bare requests through a project's Plug'n'Play data, with the packages inside real zip
// archives (made here with fflate, as Yarn's cache holds them) read, listed and stat'ed through
// the package's archive reader; undeclared dependencies with their own kind; both modes, and
// the cache purged with the data file and the archives.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const { zipSync, strToU8 } = require('fflate');

const { makeTree } = require('./helpers');
const modpath = require('../../index.js');
const { archiveFileSystem } = require('../../lib/pnp_archives.js');

function zip(files) {
  const entries = {};
  for (const [name, text] of Object.entries(files)) entries[name] = strToU8(text);
  return Buffer.from(zipSync(entries));
}

function data(appDeps) {
  return {
    dependencyTreeRoots: [{ name: 'app', reference: 'workspace:.' }],
    enableTopLevelFallback: true,
    fallbackExclusionList: [['app', ['workspace:.']]],
    fallbackPool: [],
    packageRegistryData: [
      [null, [[null, { packageLocation: './', packageDependencies: appDeps }]]],
      ['app', [['workspace:.', { packageLocation: './', packageDependencies: appDeps }]]],
      [
        '@s/a',
        [
          [
            'npm:1.0.0',
            {
              packageLocation: './.yarn/cache/@s-a-npm-1.0.0-x.zip/node_modules/@s/a/',
              packageDependencies: [['@s/a', 'npm:1.0.0']],
            },
          ],
        ],
      ],
      [
        'b',
        [
          [
            'npm:2.0.0',
            {
              packageLocation: './.yarn/cache/b-npm-2.0.0-x.zip/node_modules/b/',
              packageDependencies: [],
            },
          ],
        ],
      ],
    ],
  };
}

function project() {
  return makeTree({
    'package.json': { name: 'app' },
    'src/index.js': '',
    '.pnp.data.json': data([['@s/a', 'npm:1.0.0']]),
    '.yarn/cache/@s-a-npm-1.0.0-x.zip': zip({
      'node_modules/@s/a/package.json': JSON.stringify({
        name: '@s/a',
        exports: { '.': './lib/main.js', './feature': './lib/feature.js' },
      }),
      'node_modules/@s/a/lib/main.js': 'module.exports = 1;',
      'node_modules/@s/a/lib/feature.js': 'module.exports = 2;',
    }),
    '.yarn/cache/b-npm-2.0.0-x.zip': zip({ 'node_modules/b/index.js': '' }),
  });
}

describe('pnp', () => {
  test('the archive reader lists, stats and reads what a zip holds', () => {
    const dir = project();
    const archives = archiveFileSystem();
    const inside = path.join(dir, '.yarn/cache/@s-a-npm-1.0.0-x.zip/node_modules/@s/a');
    assert.deepEqual(archives.readdirSync(inside).sort(), ['lib', 'package.json']);
    assert.deepEqual(archives.readdirSync(path.join(inside, 'lib')).sort(), [
      'feature.js',
      'main.js',
    ]);
    assert.ok(archives.statSync(path.join(inside, 'lib')).isDirectory());
    const file = archives.statSync(path.join(inside, 'lib/main.js'));
    assert.ok(file.isFile());
    assert.equal(file.size, 'module.exports = 1;'.length);
    assert.equal(
      archives.readFileSync(path.join(inside, 'lib/feature.js')).toString(),
      'module.exports = 2;',
    );
    assert.equal(
      archives.statSync(path.join(inside, 'none'), { throwIfNoEntry: false }),
      undefined,
    );
    assert.throws(() => archives.readFileSync(path.join(inside, 'none')), { code: 'ENOENT' });
    // `..` inside an archive: Windows takes it out of the path before looking; elsewhere the
    // system would look for it in a directory, which an archive's entries are not.
    const up = `${inside}${path.sep}lib${path.sep}..${path.sep}package.json`;
    if (process.platform === 'win32') {
      assert.ok(archives.statSync(up).isFile());
      assert.equal(archives.realpathSync(up), path.join(inside, 'package.json'));
      assert.ok(archives.statSync(up.replaceAll('\\', '/')).isFile());
    } else {
      assert.equal(archives.statSync(up, { throwIfNoEntry: false }), undefined);
    }
    assert.throws(() => archives.readdirSync(path.join(inside, 'lib/main.js')), {
      code: 'ENOTDIR',
    });
  });

  for (const fileSystemCache of [false, true]) {
    const mode = fileSystemCache ? 'fileSystemCache' : 'default';
    test(`${mode}: declared packages inside archives, undeclared ones refused`, () => {
      const dir = project();
      const src = path.join(dir, 'src');
      const r = new modpath.Resolver({ pnp: true, fileSystemCache });
      const a = path.join(dir, '.yarn/cache/@s-a-npm-1.0.0-x.zip/node_modules/@s/a');
      assert.equal(r.resolve(src, '@s/a'), path.join(a, 'lib/main.js'));
      assert.equal(r.resolve(src, '@s/a/feature'), path.join(a, 'lib/feature.js'));
      // Relative requests inside the archive, from a file there, `..` too.
      assert.equal(r.resolve(path.join(a, 'lib'), './feature'), path.join(a, 'lib/feature.js'));
      assert.equal(r.resolve(path.join(a, 'lib'), '../package.json'), path.join(a, 'package.json'));
      assert.throws(() => r.resolve(src, 'b'), {
        kind: 'UndeclaredDependency',
        message:
          "Your application tried to access b, but it isn't declared in your dependencies; " +
          'this makes the require call ambiguous and unsound.\n\nRequired package: b\n' +
          `Required by: ${src}${path.sep}`,
      });
      if (process.platform === 'win32') {
        // A base as an editor gives it (the drive in lower case) and with '/': the package
        // found by its location all the same, the answer and the message in Windows form.
        const lower = src[0].toLowerCase() + src.slice(1);
        const drive = (p) => (fileSystemCache ? p[0].toLowerCase() + p.slice(1) : p);
        for (const base of [lower, lower.replaceAll('\\', '/'), src.replaceAll('\\', '/') + '/']) {
          const want = (base[0] === 'c' ? lower : src).slice(0, -'src'.length);
          assert.equal(
            drive(r.resolve(base, '@s/a')),
            drive(
              path.join(want, '.yarn/cache/@s-a-npm-1.0.0-x.zip/node_modules/@s/a/lib/main.js'),
            ),
            base,
          );
          assert.throws(() => r.resolve(base, '@s/b/x'), {
            kind: 'UndeclaredDependency',
            message:
              "Your application tried to access @s/b, but it isn't declared in your " +
              'dependencies; this makes the require call ambiguous and unsound.\n\nRequired ' +
              `package: @s/b (via "@s\\b\\x")\nRequired by: ${path.join(want, 'src')}\\`,
          });
        }
      }
      // "auto" in a directory without data: node_modules lookup.
      const plain = makeTree({ 'node_modules/b/index.js': '' });
      const auto = new modpath.Resolver({ pnp: 'auto', fileSystemCache });
      assert.equal(auto.resolve(plain, 'b'), path.join(plain, 'node_modules/b/index.js'));
      assert.throws(() => r.resolve(plain, 'b'), { kind: 'InvalidPnpData' });
    });

    test(`${mode}: the data file and the archives when they change`, () => {
      const dir = project();
      const src = path.join(dir, 'src');
      const r = new modpath.Resolver({ pnp: true, fileSystemCache });
      assert.throws(() => r.resolve(src, 'b'), { kind: 'UndeclaredDependency' });
      const a = path.join(dir, '.yarn/cache/@s-a-npm-1.0.0-x.zip');
      assert.equal(r.resolve(src, '@s/a'), path.join(a, 'node_modules/@s/a/lib/main.js'));
      // b declared; @s/a's archive replaced by one whose main file is another.
      const later = new Date(Date.now() - 60_000);
      fs.writeFileSync(
        path.join(dir, '.pnp.data.json'),
        JSON.stringify(
          data([
            ['@s/a', 'npm:1.0.0'],
            ['b', 'npm:2.0.0'],
          ]),
        ),
      );
      fs.utimesSync(path.join(dir, '.pnp.data.json'), later, later);
      fs.writeFileSync(
        a,
        zip({
          'node_modules/@s/a/package.json': JSON.stringify({ name: '@s/a', main: 'other.js' }),
          'node_modules/@s/a/other.js': '',
        }),
      );
      fs.utimesSync(a, later, later);
      const b = path.join(dir, '.yarn/cache/b-npm-2.0.0-x.zip/node_modules/b/index.js');
      if (fileSystemCache) {
        // Kept until purged: the data file, then the archive.
        assert.throws(() => r.resolve(src, 'b'), { kind: 'UndeclaredDependency' });
        r.purge([path.join(dir, '.pnp.data.json')]);
        assert.equal(r.resolve(src, 'b'), b);
        r.purge([a]);
      } else {
        assert.equal(r.resolve(src, 'b'), b);
      }
      assert.equal(r.resolve(src, '@s/a'), path.join(a, 'node_modules/@s/a/other.js'));
    });
  }

  test('a pnp value other than true, false and "auto" is refused', () => {
    assert.throws(() => new modpath.Resolver({ pnp: 'yes' }), {
      code: 'BooleanExpected',
      option: 'pnp',
    });
    for (const pnp of [true, false, 'auto']) assert.ok(new modpath.Resolver({ pnp }));
  });
});
