// The fileSystem option: a tree held in memfs answers every request as the same tree on disk
// does, in both cache modes and through every way of calling; kept facts purge as on disk.
'use strict';

const assert = require('node:assert/strict');
const nodeFs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const { Volume, createFsFromVolume } = require('memfs');

const modpath = require('../..');
const { makeTree, noLinks } = require('./helpers');

const links = {
  'src/link.js': { symlink: 'real/t.js' },
  'src/linkdir': { symlink: 'real' },
  'node_modules/linked': { symlink: '../packages/linked' },
};
const tree = {
  'package.json': {
    name: 'app',
    exports: { '.': './src/a.js', './feature': './src/b.json' },
    imports: { '#int': './src/a.js', '#p/*': './src/real/*.js', '#loop': '#loop2' },
  },
  'tsconfig.json': { compilerOptions: { baseUrl: '.', paths: { '@app/*': ['src/*'] } } },
  'src/a.js': '',
  'src/b.json': '{}',
  'src/c.ts': '',
  'src/x.mjs': '',
  'src/dir/index.js': '',
  'src/main-dir/package.json': { main: './lib/m.js' },
  'src/main-dir/lib/m.js': '',
  'src/empty-dir': { dir: true },
  'src/real/t.js': '',
  'node_modules/pkg/package.json': {
    name: 'pkg',
    main: 'main.js',
    browser: { './main.js': './browser.js', fs: false },
  },
  'node_modules/pkg/main.js': '',
  'node_modules/pkg/browser.js': '',
  'node_modules/pkg/sub/file.js': '',
  'node_modules/exp/package.json': {
    name: 'exp',
    exports: {
      '.': { import: './esm.mjs', require: './cjs.js', node: './node.js', default: './d.js' },
      './feat/*': './features/*.js',
      './hidden': null,
      './package.json': './package.json',
    },
  },
  'node_modules/exp/cjs.js': '',
  'node_modules/exp/node.js': '',
  'node_modules/exp/d.js': '',
  'node_modules/exp/esm.mjs': '',
  'node_modules/exp/features/one.js': '',
  'node_modules/@scope/name/package.json': { name: '@scope/name', main: './dist/index' },
  'node_modules/@scope/name/dist/index.js': '',
  'node_modules/broken/package.json': '{ not json',
  'node_modules/nomain/index.js': '',
  'packages/linked/package.json': { name: 'linked', main: 'i.js' },
  'packages/linked/i.js': '',
  ...(noLinks ? {} : links),
};
const dir = makeTree(tree);
// The same tree in memory, where nothing is on disk: an answer found there came from memfs.
const vdir = path.join(path.parse(dir).root, 'modpath-memfs-only', path.basename(dir));
assert.ok(!nodeFs.existsSync(vdir));
const onDisk = (rel) => path.join(dir, rel);
const inMemory = (rel) => path.join(vdir, rel);
// A disk answer as the tree in memory gives it (in each string: JSON's text would spell a
// Windows path's backslashes doubled).
const movedFrom = (from, to) => (value) =>
  JSON.parse(JSON.stringify(value), (_, v) => (typeof v === 'string' ? v.replaceAll(from, to) : v));
const moved = movedFrom(dir, vdir);

function memoryTree() {
  const vol = new Volume();
  for (const [rel, content] of Object.entries(tree)) {
    const file = inMemory(rel);
    vol.mkdirSync(path.dirname(file), { recursive: true });
    if (content !== null && typeof content === 'object' && 'symlink' in content) {
      vol.symlinkSync(content.symlink, file);
    } else if (content !== null && typeof content === 'object' && content.dir === true) {
      vol.mkdirSync(file, { recursive: true });
    } else {
      vol.writeFileSync(file, typeof content === 'string' ? content : JSON.stringify(content));
    }
  }
  return { vol, fs: createFsFromVolume(vol) };
}

// Rows made for a tree at `at`.
const rowsAt = (at) => [
  // [options, base (relative), request]
  [{}, 'src', './a'],
  [{}, 'src', './a.js'],
  [{}, 'src', './b'],
  [{}, 'src', './x.mjs'],
  [{}, 'src', './dir'],
  [{}, 'src', './dir/'],
  [{}, 'src', './main-dir'],
  [{}, 'src', './c'],
  [{}, 'src', './missing'],
  [{}, 'src', './a.js/'],
  [{}, 'src', './empty-dir'],
  [{}, 'src', './real/../a'],
  [{}, 'src', './nowhere/../a'],
  [{}, 'src', '../package.json'],
  [{}, 'src', './a?q=1#frag'],
  [{}, 'src', at('src/a')],
  [{}, 'src', './link'],
  [{}, 'src', './linkdir/t'],
  [{}, 'src', './linkdir/../a'],
  [{}, 'src', 'pkg'],
  [{}, 'src', 'pkg/sub/file'],
  [{}, 'src', 'pkg/nope'],
  [{}, 'src', 'exp'],
  [{}, 'src', 'exp/feat/one'],
  [{}, 'src', 'exp/feat/two'],
  [{}, 'src', 'exp/hidden'],
  [{}, 'src', 'exp/package.json'],
  [{}, 'src', '@scope/name'],
  [{}, 'src', 'broken'],
  [{}, 'src', 'nomain'],
  [{}, 'src', 'linked'],
  [{}, 'src', 'nothing-installed'],
  [{}, 'src', 'app'],
  [{}, 'src', 'app/feature'],
  [{}, 'src', '#int'],
  [{}, 'src', '#p/t'],
  [{}, 'src', '#missing'],
  [{}, 'src', '#loop'],
  [{}, 'node_modules/pkg/sub', '../main'],
  [{ conditionNames: ['import'] }, 'src', 'exp'],
  [{ conditionNames: ['require'] }, 'src', 'exp'],
  [{ conditionNames: [] }, 'src', 'exp'],
  [{ browserField: true }, 'src', 'pkg'],
  [{ browserField: true }, 'node_modules/pkg', 'fs'],
  [{ extensions: ['.ts', '.js'] }, 'src', './c'],
  [{ extensions: ['', '.js'] }, 'src', './a'],
  [{ enforceExtension: true }, 'src', './a.js'],
  [{ mainFiles: ['main', 'index'] }, 'node_modules', './pkg'],
  [{ mainFields: ['browser', 'main'] }, 'src', 'pkg'],
  [{ alias: [{ key: '@a', value: at('src') }] }, 'src', '@a/a'],
  [{ alias: [{ key: 'pkg' }] }, 'src', 'pkg'],
  [{ aliasInNodeModules: true, alias: [{ key: 'exp', value: 'pkg' }] }, 'node_modules/x', 'exp'],
  [{ fallback: [{ key: 'gone', value: at('src/a') }] }, 'src', 'gone'],
  [{ tsconfigPath: 'auto' }, 'src', '@app/a'],
  [{ tsconfigPath: at('tsconfig.json') }, 'src', '@app/dir'],
  [{ tsconfigPath: at('missing.json') }, 'src', './a'],
  [{ symlinks: false }, 'src', './link'],
  [{ symlinks: false }, 'src', 'linked'],
  [{ extensionAlias: { '.js': ['.ts', '.js'] } }, 'src', './c.js'],
  [{ extensionAlias: { '.js': ['.ts'] } }, 'src', './a.js'],
  [{ modules: ['node_modules', at('src')] }, 'node_modules', 'a'],
  [{ preferRelative: true }, 'src', 'a'],
  [{ descriptionFile: 'nothing.json' }, 'src', 'exp'],
  [{ builtins: ['fs'] }, 'src', 'fs'],
];
// Where no link can be made (Wine), the tree has none: the rows that ask for one are skipped,
// saying why, and left out of the all-rows calls.
const needsLink = ([, , request]) => noLinks && /link/.test(request);
const allRows = rowsAt(onDisk);
const allMemoryRows = rowsAt(inMemory);
const rows = allRows.filter((row) => !needsLink(row));
const memoryRows = allMemoryRows.filter((row) => !needsLink(row));

// What a call gives, as a value to compare: the answer, or the Error's kind and message.
function outcome(fn) {
  try {
    const value = fn();
    return { value };
  } catch (err) {
    return { kind: err.kind, message: err.message };
  }
}

function errorOf(value) {
  return value instanceof Error ? { kind: value.kind, message: value.message } : { value };
}

const label = ([options, base, request]) =>
  `${JSON.stringify(options).replaceAll(dir, '<dir>').slice(0, 60)} ${base}: ${request
    .replaceAll(dir, '<dir>')
    .slice(0, 40)}`;

for (const fileSystemCache of [false, true]) {
  describe(`memfs answers as the disk, fileSystemCache ${fileSystemCache}`, () => {
    const { fs } = memoryTree();
    const make = (options, fileSystem) =>
      modpath.create({ ...options, fileSystemCache, ...(fileSystem ? { fileSystem } : {}) });
    allRows.forEach((row, i) => {
      const [options, base, request] = row;
      const [memoryOptions, , memoryRequest] = allMemoryRows[i];
      test(label(row), { skip: needsLink(row) && noLinks }, async () => {
        const disk = make(options);
        const memory = make(memoryOptions, fs);
        // What the tree in memory gives, and what the disk gives moved there.
        const onBoth = (fn) => [
          fn(memory, inMemory(base), memoryRequest),
          moved(fn(disk, onDisk(base), request)),
        ];
        // Twice on each: the second call may come from what the first kept.
        for (let round = 0; round < 2; round++) {
          assert.deepEqual(...onBoth((r, b, q) => outcome(() => modpath.resolve(r, b, q))));
          // The paths inside the tree: the two trees' parents differ (/tmp, /modpath-memfs-only).
          const deps = (r, b, q, root) => {
            const d = modpath.resolveWithDependencies(r, b, q);
            const inside = (list) =>
              [...list]
                .filter((p) => p.startsWith(root + path.sep))
                .map((p) => p.slice(root.length));
            return {
              path: d.path && d.path.replace(root, '<root>'),
              files: inside(d.fileDependencies).sort(),
              missing: inside(d.missingDependencies).sort(),
            };
          };
          assert.deepEqual(
            deps(memory, inMemory(base), memoryRequest, vdir),
            deps(disk, onDisk(base), request, dir),
          );
          const detailed = (r, b, q) => outcome(() => modpath.resolveDetailed(r, b, q));
          assert.deepEqual(...onBoth(detailed));
          const async = (r, b, q) =>
            modpath.resolveAsync(r, b, q).then(
              (value) => ({ value }),
              (err) => ({ kind: err.kind, message: err.message }),
            );
          const memoryAsync = async(memory, inMemory(base), memoryRequest);
          const diskAsync = async(disk, onDisk(base), request);
          assert.deepEqual(await memoryAsync, moved(await diskAsync));
        }
      });
    });
    test('resolveBatch with threads, all rows at once', () => {
      const pairsOf = (list, at) => list.map(([, base, request]) => [at(base), request]);
      const batch = (r, pairs) => modpath.resolveBatch(r, pairs, { threads: 4 }).map(errorOf);
      // One batch per distinct options object, with every row's pair.
      rows.forEach(([options], i) => {
        const disk = batch(make(options), pairsOf(rows, onDisk));
        const memory = batch(make(memoryRows[i][0], fs), pairsOf(memoryRows, inMemory));
        assert.deepEqual(memory, moved(disk));
      });
    });
    // The calls that answer failures as plain objects, and resolveMany, which would otherwise
    // start threads: the object is asked on this thread only.
    test('resolveMany, tryResolve and plain failures, all rows at once', async () => {
      const plain = (v) =>
        typeof v === 'string' ? { value: v } : { kind: v.kind, message: v.message };
      const calls = async (r, list, at) => {
        const bases = list.map(([, base]) => at(base));
        const requests = list.map(([, , request]) => request);
        const pairs = bases.map((base, i) => [base, requests[i]]);
        return {
          many: modpath.resolveMany(r, bases, requests, { threads: 4 }).map(plain),
          batch: modpath.resolveBatch(r, pairs, { threads: 4, plainFailures: true }).map(plain),
          tried: pairs.map(([base, request]) => plain(modpath.tryResolve(r, base, request))),
          async: (
            await Promise.all(
              pairs.map(([base, request]) =>
                modpath.resolveAsync(r, base, request, { plainFailures: true }),
              ),
            )
          ).map(plain),
        };
      };
      for (const [i, [options]] of rows.entries()) {
        const disk = await calls(make(options), rows, onDisk);
        const memory = await calls(make(memoryRows[i][0], fs), memoryRows, inMemory);
        assert.deepEqual(memory, moved(disk));
      }
    });
  });
}

describe('kept facts purge as on disk', () => {
  const rows = [
    // [fileSystemCache, purge argument]: after the file goes, the answer stays until purged
    [true, undefined],
    [true, ['gone.js']],
    [false, null],
  ];
  for (const [fileSystemCache, purged] of rows) {
    test(`fileSystemCache ${fileSystemCache}, purge(${JSON.stringify(purged)})`, () => {
      const real = makeTree({ 'gone.js': '' });
      const virtual = path.join(vdir, 'purge');
      const { vol, fs } = memoryTree();
      vol.mkdirSync(virtual, { recursive: true });
      vol.writeFileSync(path.join(virtual, 'gone.js'), '');
      const disk = new modpath.Resolver({ fileSystemCache });
      const memory = new modpath.Resolver({ fileSystemCache, fileSystem: fs });
      const step = () => [
        movedFrom(real, virtual)(outcome(() => disk.resolve(real, './gone'))),
        outcome(() => memory.resolve(virtual, './gone')),
      ];
      const first = step();
      assert.deepEqual(first[1], first[0]);
      assert.equal(first[1].value, path.join(virtual, 'gone.js'));
      nodeFs.unlinkSync(path.join(real, 'gone.js'));
      vol.unlinkSync(path.join(virtual, 'gone.js'));
      const kept = step();
      assert.deepEqual(kept[1], kept[0]);
      assert.equal(kept[1].value !== undefined, fileSystemCache);
      disk.purge(purged && purged.map((p) => path.join(real, p)));
      memory.purge(purged && purged.map((p) => path.join(virtual, p)));
      const after = step();
      assert.deepEqual(after[1], after[0]);
      assert.equal(after[1].kind, 'NotFound');
    });
  }
});
