// The properties of thrown errors that callers branch on: `kind`, `request` and `baseDir` of a
// failed resolve, `path` of a failed side-effects query, `option` of a rejected option value.
// Message and code stay what they always were.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree, noLinks } = require('./helpers');

// Asserts that `fn` throws an Error with exactly these own properties besides the stack (and a
// `cause`, when one is given).
function assertError(fn, expected) {
  assert.throws(fn, (err) => {
    assert.ok(err instanceof Error, `expected an Error, got ${err}`);
    const got = { message: err.message };
    for (const key of Object.keys(err)) if (key !== 'cause') got[key] = err[key];
    assert.deepEqual(got, expected);
    return true;
  });
}

// One package or file per failure.
const deepImports = {};
for (let i = 0; i < 300; i++) deepImports[`#i${i}`] = `#i${i + 1}`;
deepImports['#end'] = './x.js';

const dir = makeTree({
  'package.json': {
    name: 'root',
    imports: {
      '#gone': './gone.js',
      '#a': '#b',
      '#b': '#a',
      '#bad': '../out.js',
      '#folder/': './lib/',
      '#up/*': './lib/*/',
    },
  },
  'lib/x.js': '',
  'node_modules/closed/package.json': { exports: { './open': './open.js' } },
  'node_modules/closed/open.js': '',
  'node_modules/relative/package.json': { exports: { '.': '../x.js' } },
  'node_modules/folder/package.json': { exports: { './dir': './dir/' } },
  'node_modules/folder/dir/a.js': '',
  'node_modules/notfolder/package.json': { exports: { './d/': './d' } },
  'node_modules/notfile/package.json': { exports: { './*': './lib/*/' } },
  'node_modules/default/package.json': { exports: { default: './a.js', node: './b.js' } },
  'node_modules/mixed/package.json': { exports: { './a': './a.js', node: './b.js' } },
  'node_modules/unrooted/package.json': { exports: { '/a': './a.js' } },
  'node_modules/nested/package.json': { exports: [['./a.js']] },
  'node_modules/hash/package.json': { imports: { x: './a.js' } },
  'node_modules/short/package.json': { imports: { '#': './a.js' } },
  'node_modules/slash/package.json': { imports: { '#/x': './a.js' } },
  'node_modules/broken/package.json': '{',
  'node_modules/effects/package.json': { sideEffects: 1 },
  'node_modules/files/package.json': { exports: { './dir/': './dir/' } },
  'node_modules/files/dir/a.js': '',
  'deep/package.json': { imports: deepImports },
  'ts/bad.json': '{',
  'ts/cycle-a.json': { extends: './cycle-b.json' },
  'ts/cycle-b.json': { extends: './cycle-a.json' },
  'ts/ignored.json': { extends: 'ignored-base' },
  'links/target.js': '',
  'side/bad-json/package.json': '{',
  'side/bad-value/package.json': { sideEffects: '*.css' },
});
const at = (rel) => path.join(dir, rel);
// Text that is not UTF-8, which the strings of makeTree cannot hold.
fs.mkdirSync(at('node_modules/latin1'));
fs.writeFileSync(
  at('node_modules/latin1/package.json'),
  Buffer.concat([Buffer.from('{"name": "'), Buffer.from([0xff]), Buffer.from('"}')]),
);
fs.writeFileSync(
  at('ts/latin1.json'),
  Buffer.concat([Buffer.from('{"x": "'), Buffer.from([0xff]), Buffer.from('"}')]),
);

const tsconfig = (file) => ({ tsconfigPath: at(`ts/${file}`), alias: [{ key: 'ignored-base' }] });

describe('every failure a resolve can end in', () => {
  const rows = [
    // [what, base (relative to the tree), request, options, kind, message]
    ['nothing found', '', './missing', {}, 'NotFound', `Resolve './missing' failed in '${dir}'`],
    [
      'no package',
      'lib',
      'absent/x?q',
      {},
      'NotFound',
      `Resolve 'absent/x?q' failed in '${at('lib')}'`,
    ],
    [
      'no such base directory',
      'gone',
      './x',
      {},
      'NotFound',
      `Resolve './x' failed in '${at('gone')}'`,
    ],
    [
      'subpath not exported',
      '',
      'closed/shut',
      {},
      'NotExported',
      'Package path closed/shut is not exported',
    ],
    ['import not mapped', '', '#none', {}, 'NotExported', 'Package path #none is not exported'],
    ['import target missing', '', '#gone', {}, 'NotExported', 'Package path #gone is not exported'],
    [
      'export target outside',
      '',
      'relative',
      {},
      'InvalidPackageTarget',
      'Export should be relative path and start with "./", but got ../x.js',
    ],
    [
      'exact key, folder target',
      '',
      'folder/dir',
      {},
      'InvalidPackageTarget',
      './dir/ had some wrong',
    ],
    [
      'folder key, file target',
      '',
      'notfolder/d/x',
      {},
      'InvalidPackageTarget',
      'Expected ./d is folder mapping',
    ],
    [
      'pattern key, folder target',
      '',
      'notfile/x',
      {},
      'InvalidPackageTarget',
      'Expected ./lib/*/ is file mapping',
    ],
    [
      'default not last',
      '',
      'default',
      {},
      'InvalidPackageConfig',
      'Default condition should be last one',
    ],
    [
      'mixed exports keys',
      '',
      'mixed/a',
      {},
      'InvalidPackageConfig',
      "Export field key can't mixed relative path and conditional object",
    ],
    [
      'exports key without ./',
      '',
      'unrooted/a',
      {},
      'InvalidPackageConfig',
      'Export field key should be relative path and start with "./", but got /a',
    ],
    [
      'nested array',
      '',
      'nested',
      {},
      'InvalidPackageConfig',
      'Array mapping is not allowed nested in exports field',
    ],
    [
      'imports key without #',
      '',
      'hash',
      {},
      'InvalidPackageConfig',
      'Imports field key should start with #, but got x',
    ],
    [
      'imports key too short',
      '',
      'short',
      {},
      'InvalidPackageConfig',
      'Imports field key should have at least 2 characters, but got #',
    ],
    [
      'imports key with #/',
      '',
      'slash',
      {},
      'InvalidPackageConfig',
      'Import field key should not start with #/, but got #/x',
    ],
    [
      'package.json not JSON',
      '',
      'broken',
      {},
      'InvalidPackageConfig',
      `Parse ${at('node_modules/broken/package.json')} failed`,
    ],
    [
      'package.json not UTF-8',
      '',
      'latin1',
      {},
      'InvalidPackageConfig',
      `Open ${at('node_modules/latin1/package.json')} failed`,
    ],
    [
      'bad sideEffects',
      '',
      'effects',
      {},
      'InvalidPackageConfig',
      `sideEffects in ${at('node_modules/effects/package.json')} had unexpected value 1`,
    ],
    ['export of a folder', '', 'files/dir/', {}, 'InvalidRequest', 'Only requesting file allowed'],
    ['import of a folder', '', '#folder/', {}, 'InvalidRequest', 'Only requesting file allowed'],
    ['lone #', '', '#', {}, 'InvalidRequest', 'Request should have at least 2 characters'],
    [
      'import with #/',
      '',
      '#/x',
      {},
      'InvalidRequest',
      'Import field key should not start with #/, but got #/x',
    ],
    [
      'alias loop',
      '',
      'a/x',
      {
        alias: [
          { key: 'a', value: 'b' },
          { key: 'b', value: 'a' },
        ],
      },
      'RewriteCycle',
      `Resolve 'a/x' failed in '${dir}': rewrite cycle`,
    ],
    [
      'imports loop',
      '',
      '#a',
      {},
      'RewriteCycle',
      `Resolve '#a' failed in '${dir}': rewrite cycle`,
    ],
    [
      'endless imports',
      'deep',
      '#i0',
      {},
      'TooManyRewrites',
      `Resolve '#i0' failed in '${at('deep')}': too many rewrites`,
    ],
    [
      'tsconfig missing',
      '',
      './lib/x',
      tsconfig('none.json'),
      'Io',
      `Open ${at('ts/none.json')} failed`,
    ],
    [
      'tsconfig not UTF-8',
      '',
      './lib/x',
      tsconfig('latin1.json'),
      'InvalidTsconfig',
      `${at('ts/latin1.json')} is not valid UTF-8: byte 0xFF at line 1, column 8 (offset 7)`,
    ],
    [
      'tsconfig not JSON',
      '',
      './lib/x',
      tsconfig('bad.json'),
      'InvalidTsconfig',
      `Parse ${at('ts/bad.json')} failed. Error: Missing a name for object member at line 1, ` +
        'column 2',
    ],
    [
      'extends cycle',
      '',
      './lib/x',
      tsconfig('cycle-a.json'),
      'InvalidTsconfig',
      `Extends cycle in ${at('ts/cycle-b.json')}: ./cycle-a.json leads back to a file already ` +
        'being loaded',
    ],
    [
      'extends ignored',
      '',
      './lib/x',
      tsconfig('ignored.json'),
      'InvalidTsconfig',
      `ignored-base had been ignored in ${at('ts/ignored.json')}`,
    ],
    [
      'outside the restrictions',
      '',
      './links/target',
      { restrictions: [at('lib')] },
      'Restricted',
      `Resolve './links/target' failed in '${dir}': '${at('links/target.js')}' lies outside ` +
        `the restriction '${at('lib')}'`,
    ],
    [
      'an http: URL',
      '',
      'http://example.com/x.js',
      {},
      'UnsupportedScheme',
      `Resolve 'http://example.com/x.js' failed in '${dir}': a URL of the scheme 'http:' names ` +
        'no file',
    ],
    [
      'node: without built-ins',
      '',
      'node:fs',
      {},
      'UnsupportedScheme',
      `Resolve 'node:fs' failed in '${dir}': a URL of the scheme 'node:' names no file`,
    ],
    [
      'a file: URL with a port',
      '',
      'file://host:8/x',
      {},
      'InvalidRequest',
      "File URL 'file://host:8/x' names no path: its host is malformed",
    ],
  ];
  // The description file a failure names as packageJsonPath; the other rows name none.
  const packageJsonOf = {
    'subpath not exported': 'node_modules/closed',
    'import not mapped': '',
    'import target missing': '',
    'export target outside': 'node_modules/relative',
    'exact key, folder target': 'node_modules/folder',
    'folder key, file target': 'node_modules/notfolder',
    'pattern key, folder target': 'node_modules/notfile',
    'default not last': 'node_modules/default',
    'mixed exports keys': 'node_modules/mixed',
    'exports key without ./': 'node_modules/unrooted',
    'nested array': 'node_modules/nested',
    'imports key without #': 'node_modules/hash',
    'imports key too short': 'node_modules/short',
    'imports key with #/': 'node_modules/slash',
    'package.json not JSON': 'node_modules/broken',
    'package.json not UTF-8': 'node_modules/latin1',
    'bad sideEffects': 'node_modules/effects',
  };
  // Why each failed, as the trace's summary says it; <dir> is the tree, its paths as written here.
  const reasonOf = {
    'nothing found':
      'no file among: <dir>/missing, <dir>/missing.js, <dir>/missing.json, <dir>/missing.node',
    'no package': "no package 'absent' in: <dir>/node_modules",
    'no such base directory':
      'no file among: <dir>/gone/x, <dir>/gone/x.js, <dir>/gone/x.json, <dir>/gone/x.node',
    'subpath not exported': "not exported: the key was './open'",
    'import not mapped':
      "not imported: the keys were '#gone', '#a', '#b', '#bad', '#folder/', '#up/*'",
    'import target missing': "not imported: no file among the targets of '#gone': <dir>/gone.js",
    'export target outside':
      'invalid package target: Export should be relative path and start with "./", but got ../x.js',
    'exact key, folder target': 'invalid package target: ./dir/ had some wrong',
    'folder key, file target': 'invalid package target: Expected ./d is folder mapping',
    'pattern key, folder target': 'invalid package target: Expected ./lib/*/ is file mapping',
    'default not last': 'invalid package config: Default condition should be last one',
    'mixed exports keys':
      "invalid package config: Export field key can't mixed relative path and conditional object",
    'exports key without ./':
      'invalid package config: Export field key should be relative path and start with "./", but got /a',
    'nested array': 'invalid package config: Array mapping is not allowed nested in exports field',
    'imports key without #':
      'invalid package config: Imports field key should start with #, but got x',
    'imports key too short':
      'invalid package config: Imports field key should have at least 2 characters, but got #',
    'imports key with #/':
      'invalid package config: Import field key should not start with #/, but got #/x',
    'package.json not JSON':
      'invalid package config: Parse <dir>/node_modules/broken/package.json failed',
    'package.json not UTF-8':
      'invalid package config: Open <dir>/node_modules/latin1/package.json failed',
    'bad sideEffects':
      'invalid package config: sideEffects in <dir>/node_modules/effects/package.json had unexpected value 1',
    'export of a folder': 'invalid request: Only requesting file allowed',
    'import of a folder': 'invalid request: Only requesting file allowed',
    'lone #': 'invalid request: Request should have at least 2 characters',
    'import with #/': 'invalid request: Import field key should not start with #/, but got #/x',
    'alias loop': 'rewrite cycle: a/x -> b/x -> a/x',
    'imports loop': "rewrite cycle: Resolve '#a' failed in '<dir>': rewrite cycle",
    'endless imports': "too many rewrites: Resolve '#i0' failed in '<dir>/deep': too many rewrites",
    'tsconfig missing': 'file system: Open <dir>/ts/none.json failed',
    'tsconfig not UTF-8':
      'invalid tsconfig: <dir>/ts/latin1.json is not valid UTF-8: byte 0xFF at line 1, column 8 (offset 7)',
    'tsconfig not JSON':
      'invalid tsconfig: Parse <dir>/ts/bad.json failed. Error: Missing a name for object member at line 1, column 2',
    'extends cycle':
      'invalid tsconfig: Extends cycle in <dir>/ts/cycle-b.json: ./cycle-a.json leads back to a file already being loaded',
    'extends ignored': 'invalid tsconfig: ignored-base had been ignored in <dir>/ts/ignored.json',
    'outside the restrictions':
      "refused: '<dir>/links/target.js' lies outside the restriction '<dir>/lib'",
    'an http: URL': "unsupported scheme: a URL of the scheme 'http:' names no file",
    'node: without built-ins': "unsupported scheme: a URL of the scheme 'node:' names no file",
    'a file: URL with a port':
      "invalid request: File URL 'file://host:8/x' names no path: its host is malformed",
  };
  const reasonText = (text) =>
    text.replace(/<dir>([^\s,']*)/g, (_, rest) => dir + rest.split('/').join(path.sep));
  for (const [what, base, request, options, kind, message] of rows) {
    test(`${what}: ${kind}`, async () => {
      const baseDir = at(base);
      const expected = { message, code: 'GenericFailure', kind, request, baseDir };
      expected.reason = reasonText(reasonOf[what]);
      if (what in packageJsonOf) {
        expected.packageJsonPath = path.join(at(packageJsonOf[what]), 'package.json');
      }
      assertError(() => modpath.resolve(modpath.create(options), baseDir, request), expected);
      assertError(() => new modpath.Resolver(options).resolve(baseDir, request), expected);
      // The same from kept answers, which the third ask with the cache is.
      const kept = modpath.create({ ...options, fileSystemCache: true });
      for (let ask = 1; ask <= 3; ask++) {
        assertError(() => modpath.resolve(kept, baseDir, request), expected);
      }
      // The same reason from every call that reports a failure, in both modes, asked twice (the
      // second from kept answers with the cache): the summary a trace of the call ends with.
      const { reason } = expected;
      const why = (got, call) => assert.equal(got?.reason, reason, call);
      for (const fileSystemCache of [false, true]) {
        const r = modpath.create({ ...options, fileSystemCache });
        for (let ask = 1; ask <= 2; ask++) {
          const traced = modpath.resolveWithTrace(r, baseDir, request);
          assert.equal(traced.summary, reason);
          why(traced.error, 'resolveWithTrace');
          why(modpath.tryResolve(r, baseDir, request), 'tryResolve');
          why(modpath.resolveForBundler(r, baseDir, request), 'resolveForBundler');
          assert.throws(
            () => modpath.resolveDetailed(r, baseDir, request),
            (e) => e.reason === reason,
          );
          why(
            modpath.resolveWithDependencies(r, baseDir, request).error,
            'resolveWithDependencies',
          );
          why(modpath.resolveMany(r, baseDir, [request])[0], 'resolveMany');
          why(
            modpath.resolveMany(r, [baseDir], [`${request}`], { plainFailures: false })[0],
            'Errors',
          );
          why(modpath.resolveBatch(r, [[baseDir, request]], { threads: 2 })[0], 'resolveBatch');
          why(modpath.resolveBatch(r, [[baseDir, request]], { plainFailures: true })[0], 'plain');
          why(await modpath.resolveAsync(r, baseDir, request, { plainFailures: true }), 'async');
          await assert.rejects(
            modpath.resolveAsync(r, baseDir, request),
            (e) => e.reason === reason,
          );
        }
      }
    });
  }

  test('final path gone: NotFound', { skip: noLinks }, () => {
    // A link that the shared facts know, removed since: the kept facts find the file, its final
    // path is gone, as missing as any path.
    fs.symlinkSync(at('links/target.js'), at('links/l.js'));
    const cache = modpath.createExternalCache();
    const first = modpath.createWithExternalCache({ fileSystemCache: true }, cache);
    const second = modpath.Resolver.withCache({ fileSystemCache: true }, cache);
    assert.equal(modpath.resolve(first, at('links'), './l'), at('links/target.js'));
    fs.rmSync(at('links/l.js'));
    assertError(() => second.resolve(at('links'), './l'), {
      message: 'Path normalized failed',
      code: 'GenericFailure',
      kind: 'NotFound',
      request: './l',
      baseDir: at('links'),
      // What a trace of the call says: the link's candidates, whose final path is gone.
      reason: `no file among: ${at('links/l')}, ${at('links/l.js')}`,
    });
  });

  test('a fileSystem that throws: FileSystem', () => {
    const boom = () => {
      throw new TypeError('boom');
    };
    for (const fileSystemCache of [false, true]) {
      const fileSystem = { ...fs, statSync: boom, lstatSync: boom };
      const r = modpath.create({ fileSystemCache, fileSystem });
      // Live facts are asked with statSync, kept ones with lstatSync.
      const method = fileSystemCache ? 'lstatSync' : 'statSync';
      const reason = `fileSystem failed: ${method}('${at('lib/x')}') threw TypeError: boom`;
      for (const call of [
        'resolve',
        'tryResolve',
        'resolveDetailed',
        'resolveForBundler',
        'resolveWithDependencies',
        'resolveWithTrace',
      ]) {
        assert.throws(
          () => modpath[call](r, dir, './lib/x'),
          (e) => e.kind === 'FileSystem' && e.reason === reason,
          call,
        );
      }
    }
  });

  test('request and baseDir are the arguments as given, NUL bytes and all', () => {
    const rows = [
      // [base, request]
      [dir, './nul\0byte?q#f'],
      [`${dir}\0x`, './a'],
      [dir, `./${'z'.repeat(700)}`],
      ['relative/base', './a'],
      ['', ''],
    ];
    for (const [baseDir, request] of rows) {
      const resolver = modpath.create({});
      assertError(() => modpath.resolve(resolver, baseDir, request), {
        message: `Resolve '${request}' failed in '${baseDir}'`,
        code: 'GenericFailure',
        kind: 'NotFound',
        request,
        baseDir,
        reason: modpath.resolveWithTrace(resolver, baseDir, request).summary,
      });
    }
  });
});

// A package renamed away and back while it is resolved, over and over: each answer is the path
// or the failure of a missing path, never an Io failure for a file that merely vanished between
// the stat that saw it and the read or the final path that followed. Under through_memfs.js the
// renames, made on disk from another thread, are not seen by the tree's copy in memory.
const onlyOnDisk = process.env.MODPATH_TEST_THROUGH_MEMFS === '1' && 'renames are made on disk';
test('renames during a resolve give NotFound, not Io', { skip: onlyOnDisk }, async () => {
  const dir = makeTree({
    'package.json': {},
    'node_modules/pkg/package.json': { name: 'pkg', main: 'main.js' },
    'node_modules/pkg/main.js': '',
  });
  const modules = path.join(dir, 'node_modules');
  const RUN_MS = 1500;
  const mover = spawn(
    process.execPath,
    [
      '-e',
      `
    const fs = require('node:fs');
    const [a, b] = ${JSON.stringify([path.join(modules, 'pkg'), path.join(modules, 'pkg2')])};
    fs.renameSync(a, b);
    fs.renameSync(b, a);
    process.stdout.write('renaming\\n');
    const end = Date.now() + ${RUN_MS + 2000};
    while (Date.now() < end) {
      try { fs.renameSync(a, b); fs.renameSync(b, a); } catch {}
    }`,
    ],
    { stdio: ['ignore', 'pipe', 'ignore'] },
  );
  const exited = new Promise((done) => mover.on('exit', done));
  // The resolves start once the renames have: a slow start (Node.js under qemu takes over a
  // second) would otherwise leave them nothing to meet.
  await Promise.race([new Promise((done) => mover.stdout.once('data', done)), exited]);
  const kinds = {};
  const end = Date.now() + RUN_MS;
  try {
    while (Date.now() < end) {
      for (const options of [{}, { fileSystemCache: true }]) {
        const r = modpath.create(options);
        for (const request of ['pkg', './node_modules/pkg', './node_modules/pkg/main.js']) {
          try {
            modpath.resolve(r, dir, request);
            kinds.found = (kinds.found || 0) + 1;
          } catch (err) {
            const key = `${err.kind}: ${err.message.split(dir).join('')}`;
            kinds[key] = (kinds[key] || 0) + 1;
          }
        }
      }
    }
  } finally {
    mover.kill();
    await exited;
  }
  const io = Object.keys(kinds).filter((k) => !k.startsWith('NotFound:') && k !== 'found');
  assert.deepEqual(io, [], JSON.stringify(kinds));
  // The renames did meet the resolves.
  assert.ok(Object.keys(kinds).length > 1, JSON.stringify(kinds));
});

// Without kept answers, the reason of a failure on the JavaScript thread is made when it is first
// read: from what the disk says then, by the resolver the failure came from.
describe('a reason made when read', () => {
  const made = (rel) => {
    fs.writeFileSync(at(rel), '');
    return () => fs.rmSync(at(rel));
  };
  test('it is there for every reader: keys, spread, JSON', () => {
    const r = modpath.create({});
    const failure = modpath.tryResolve(r, dir, './unread');
    const reason = modpath.resolveWithTrace(r, dir, './unread').summary;
    assert.ok(Object.keys(failure).includes('reason'));
    assert.equal({ ...failure }.reason, reason);
    assert.equal(JSON.parse(JSON.stringify(failure)).reason, reason);
    assert.throws(
      () => modpath.resolve(r, dir, './unread'),
      (e) => Object.keys(e).includes('reason') && e.reason === reason,
    );
  });
  test('the resolver outlives its failures', () => {
    const failures = [];
    for (let i = 0; i < 50; i++) {
      failures.push(modpath.tryResolve(modpath.create({}), dir, `./dropped${i}`));
    }
    require('node:v8').setFlagsFromString('--expose-gc');
    require('node:vm').runInNewContext('gc')();
    failures.forEach((f, i) => assert.match(f.reason, new RegExp(`^no file among: .*dropped${i}`)));
  });
  test("once read, it is a property like the failure's others, as a kept one is", () => {
    const shape = ({ writable, enumerable, configurable }) => ({
      writable,
      enumerable,
      configurable,
    });
    const live = modpath.tryResolve(modpath.create({}), dir, './read');
    void live.reason;
    const cached = modpath.create({ fileSystemCache: true });
    modpath.tryResolve(cached, dir, './read');
    const kept = modpath.tryResolve(cached, dir, './read');
    for (const f of [live, kept]) {
      assert.deepEqual(
        shape(Object.getOwnPropertyDescriptor(f, 'reason')),
        shape(Object.getOwnPropertyDescriptor(f, 'kind')),
      );
    }
  });
  test('the getter answers only on its own object', () => {
    const failure = modpath.tryResolve(modpath.create({}), dir, './other');
    const { get } = Object.getOwnPropertyDescriptor(failure, 'reason');
    assert.equal(get.call({}), undefined);
    assert.equal(get.call(failure), failure.reason);
  });
  test('a failure that would no longer be one says its kind and message', () => {
    // Live facts: kept ones would not see the file made.
    const r = modpath.create({ fileSystemCache: false });
    const failure = modpath.tryResolve(r, dir, './later');
    let thrown;
    try {
      modpath.resolve(r, dir, './later');
    } catch (e) {
      thrown = e;
    }
    const undo = made('later.js');
    try {
      for (const f of [failure, thrown]) {
        assert.equal(f.reason, `not found: Resolve './later' failed in '${dir}'`);
      }
    } finally {
      undo();
    }
  });
});

// A call given its own options fails as the resolver for that set fails: its reason is that
// resolver's, and from the importer's directory for a call whose base is the importing file.
describe("a failure's reason is its own call's", () => {
  const tree = makeTree({
    'node_modules/conds/package.json': { exports: { '.': { worker: './w.js', import: './i.js' } } },
    'node_modules/conds/i.js': '',
    'src/app.js': '',
  });
  const within = (rel) => path.join(tree, rel);
  const rows = [
    // [what, resolver options, call options, base, request, reason]
    [
      'its extensions',
      { extensions: ['.js'] },
      { extensions: ['.ts'] },
      tree,
      './none',
      `no file among: ${within('none')}, ${within('none.ts')}`,
    ],
    [
      'its conditions',
      { conditionNames: ['node'] },
      { conditionNames: ['worker'] },
      tree,
      'conds',
      `not exported: no file among the targets of '.': ${within('node_modules/conds/w.js')}`,
    ],
    [
      'the importer as its base',
      { extensions: ['.js'] },
      { baseIsFile: true },
      within('src/app.js'),
      './none',
      `no file among: ${within('src/none')}, ${within('src/none.js')}`,
    ],
  ];
  for (const [what, own, options, base, request, reason] of rows) {
    test(what, async () => {
      for (const fileSystemCache of [false, true]) {
        const r = new modpath.Resolver({ ...own, fileSystemCache });
        const h = modpath.create({ ...own, fileSystemCache });
        const call = `${what}, fileSystemCache ${fileSystemCache}`;
        for (let ask = 1; ask <= 3; ask++) {
          assert.equal(r.resolveWithTrace(base, request, options).summary, reason, call);
          for (const [name, got] of [
            ['tryResolve', r.tryResolve(base, request, options)],
            ['tryResolve, handle', modpath.tryResolve(h, base, request, options)],
            ['resolveForBundler', r.resolveForBundler(base, request, options)],
            ['resolveForBundler, handle', modpath.resolveForBundler(h, base, request, options)],
            ['resolveWithDependencies', r.resolveWithDependencies(base, request, options).error],
            ['async', await r.resolveAsync(base, request, { ...options, plainFailures: true })],
          ]) {
            assert.equal(got.reason, reason, `${name}, ${call}`);
          }
          const thrown = (e) => e.reason === reason;
          assert.throws(() => r.resolve(base, request, options), thrown, call);
          assert.throws(() => modpath.resolve(h, base, request, options), thrown, call);
          assert.throws(() => r.resolveDetailed(base, request, options), thrown, call);
          await assert.rejects(r.resolveAsync(base, request, options), thrown, call);
        }
      }
    });
  }
});

describe('side-effects failures', () => {
  const rows = [
    // [what, path (relative ones as they are), kind, message, the package.json named]
    [
      'no directory on the way up',
      'no/such/relative',
      'NotFound',
      "Load side effects of 'no/such/relative' failed: no directory on its way up exists",
      null,
    ],
    [
      'package.json not JSON',
      at('side/bad-json/x.js'),
      'InvalidPackageConfig',
      `Parse ${at('side/bad-json/package.json')} failed`,
      at('side/bad-json/package.json'),
    ],
    [
      'sideEffects a string',
      at('side/bad-value'),
      'InvalidPackageConfig',
      `sideEffects in ${at('side/bad-value/package.json')} had unexpected value "*.css"`,
      at('side/bad-value/package.json'),
    ],
  ];
  for (const [what, file, kind, message, packageJsonPath] of rows) {
    test(`${what}: ${kind}`, () => {
      const expected = { message, code: 'GenericFailure', kind, path: file };
      if (packageJsonPath) expected.packageJsonPath = packageJsonPath;
      assertError(() => modpath.loadSideEffects(modpath.create({}), file), expected);
      assertError(() => new modpath.Resolver().loadSideEffects(file), expected);
    });
  }
});

function throwingElement(index) {
  const list = ['.js', '.json'];
  Object.defineProperty(list, index, {
    get() {
      throw new Error('element getter');
    },
  });
  return list;
}

describe('option errors name the option', () => {
  const NOT_ARRAY = 'Given napi value is not an array';
  const rows = [
    // [options, message, code, option]
    [{ extensions: '.js' }, NOT_ARRAY, 'InvalidArg', 'extensions'],
    [
      { enforceExtension: 1 },
      'Failed to convert field `enforceExtension` to a boolean',
      'BooleanExpected',
      'enforceExtension',
    ],
    [{ alias: 'a' }, NOT_ARRAY, 'InvalidArg', 'alias'],
    [{ alias: [{ value: 'b' }] }, 'Missing field `key`', 'InvalidArg', 'alias'],
    [{ alias: [null] }, 'Failed to get property with field `key`', 'ObjectExpected', 'alias'],
    [
      { alias: [{ key: 'a', value: false }] },
      'Failed to convert field `value` to a string',
      'StringExpected',
      'alias',
    ],
    [
      { browserField: 'yes' },
      'Failed to convert field `browserField` to a boolean',
      'BooleanExpected',
      'browserField',
    ],
    [
      { conditionNames: ['node', 5] },
      'Failed to convert element with index `1` of field `conditionNames` to a string',
      'StringExpected',
      'conditionNames',
    ],
    [
      { symlinks: {} },
      'Failed to convert field `symlinks` to a boolean',
      'BooleanExpected',
      'symlinks',
    ],
    [
      { descriptionFile: 5 },
      'Failed to convert field `descriptionFile` to a string',
      'StringExpected',
      'descriptionFile',
    ],
    [
      { mainFiles: throwingElement(1) },
      'Failed to get element with index `1`',
      'GenericFailure',
      'mainFiles',
    ],
    [{ mainFields: { length: 1, 0: 'main' } }, NOT_ARRAY, 'InvalidArg', 'mainFields'],
    [{ modules: 'node_modules' }, NOT_ARRAY, 'InvalidArg', 'modules'],
    [
      { modules: ['node_modules', 'src/lib'] },
      'Element with index `1` of field `modules` must ' +
        "be a directory name or an absolute path, got 'src/lib'",
      'InvalidArg',
      'modules',
    ],
    [
      { preferRelative: 'true' },
      'Failed to convert field `preferRelative` to a boolean',
      'BooleanExpected',
      'preferRelative',
    ],
    [
      { tsconfigPath: ['tsconfig.json'] },
      'Failed to convert field `tsconfigPath` to a string',
      'StringExpected',
      'tsconfigPath',
    ],
    [
      { fileSystemCache: 1 },
      'Failed to convert field `fileSystemCache` to a boolean',
      'BooleanExpected',
      'fileSystemCache',
    ],
    [
      { aliasInNodeModules: 'yes' },
      'Failed to convert field `aliasInNodeModules` to a boolean',
      'BooleanExpected',
      'aliasInNodeModules',
    ],
    [
      { extensionAlias: ['.ts'] },
      'Field `extensionAlias` is not an object',
      'ObjectExpected',
      'extensionAlias',
    ],
    [
      { extensionAlias: { '.js': [1] } },
      'Failed to convert element with index `0` of field `extensionAlias..js` to a string',
      'StringExpected',
      'extensionAlias',
    ],
    [
      { fallback: [{ key: 1 }] },
      'Failed to convert field `key` to a string',
      'StringExpected',
      'fallback',
    ],
    [
      {
        get mainFields() {
          throw new Error('getter');
        },
      },
      'Failed to get property with field `mainFields`',
      'GenericFailure',
      'mainFields',
    ],
    // The first key read is the one named, whatever the object's order.
    [{ symlinks: 'x', extensions: 1 }, NOT_ARRAY, 'InvalidArg', 'extensions'],
  ];
  for (const [options, message, code, option] of rows) {
    const keys = Object.keys(Object.getOwnPropertyDescriptors(options)).join(', ');
    test(`${keys}: "${message}" names ${option}`, () => {
      const expected = { message, code, option };
      assertError(() => modpath.create(options), expected);
      assertError(
        () => modpath.createWithExternalCache(options, modpath.createExternalCache()),
        expected,
      );
      assertError(() => new modpath.Resolver(options), expected);
      assertError(
        () => modpath.Resolver.withCache(options, modpath.createExternalCache()),
        expected,
      );
    });
  }

  test('no options object at all names no option', () => {
    for (const options of [null, undefined]) {
      assertError(() => modpath.create(options), {
        message: 'Failed to get property with field `extensions`',
        code: 'ObjectExpected',
      });
    }
  });
});

describe('failures that are no resolution carry none of these properties', () => {
  const resolver = modpath.create({});
  const rows = [
    // [what, call, message, code]
    [
      'a number as baseDir',
      () => modpath.resolve(resolver, 1, './a'),
      'Failed to convert argument `baseDir` to a string',
      'StringExpected',
    ],
    [
      'a missing request',
      () => modpath.resolve(resolver, dir),
      'Failed to convert argument `request` to a string',
      'StringExpected',
    ],
    [
      'a number as path',
      () => modpath.loadSideEffects(resolver, 5),
      'Failed to convert argument `path` to a string',
      'StringExpected',
    ],
    [
      'a cache handle given to resolve',
      () => modpath.resolve(modpath.createExternalCache(), dir, './a'),
      'External value is not of the expected type: expected a resolver handle',
      'InvalidArg',
    ],
    [
      'purgeCache paths not a list',
      () => modpath.purgeCache(resolver, 'x'),
      'Given napi value is not an array',
      'InvalidArg',
    ],
  ];
  for (const [what, call, message, code] of rows) {
    test(what, () => assertError(call, { message, code }));
  }
});
