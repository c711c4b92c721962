// resolveWithDependencies: exactness of the paths it reports, checked on generated fixture trees
// (seeded, so a failure can be replayed with MODPATH_DEPS_SEED), and a watcher built on it.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const os = require('node:os');

const modpath = require('../..');
const { makeTree, writeTree } = require('./helpers');

const TREES = Number(process.env.MODPATH_DEPS_TREES || 200);
const SEED = Number(process.env.MODPATH_DEPS_SEED || 20261225);
// Paths created per tree and mode outside the missing set.
const CREATIONS = 40;

function rng(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.chance = (p) => next() < p;
  next.pick = (list) => list[Math.floor(next() * list.length)];
  next.some = (list, p) => list.filter(() => next() < p);
  return next;
}

// ---------------------------------------------------------------------------------------------
// The trees: a project with sources, a package.json and a tsconfig (sometimes), node_modules at
// one or two levels holding packages (some of them links into pkgs/), each with a package.json
// of main, exports, imports, browser and type fields picked at random, and some of its files.

const PACKAGES = ['foo', 'bar', '@s/baz'];
const PACKAGE_FILES = [
  'index.js',
  'lib/main.js',
  'lib/main.json',
  'lib/sub.js',
  'lib/browser.js',
  'lib/index.js',
  'dist/x.mjs',
  'dist/index.js',
  'index.ts',
];

function packageJson(r, name) {
  const pkg = {};
  if (r.chance(0.6)) pkg.name = name;
  if (r.chance(0.6))
    pkg.main = r.pick(['lib/main', './lib/main.js', 'index', 'missing.js', 'dist', 'lib']);
  if (r.chance(0.4)) pkg.module = r.pick(['dist/x.mjs', 'dist/index.js']);
  if (r.chance(0.4)) {
    pkg.exports = r.pick([
      './lib/main.js',
      { '.': './lib/main.js', './sub': './lib/sub.js' },
      { '.': { import: './dist/x.mjs', node: './lib/main.js', default: './index.js' } },
      { './*': './lib/*.js', '.': './index.js' },
      { '.': ['./missing.js', './lib/main.js'] },
    ]);
  }
  if (r.chance(0.3)) pkg.browser = { './lib/main.js': './lib/browser.js' };
  if (r.chance(0.2)) pkg.type = 'module';
  if (r.chance(0.3)) pkg.imports = { '#int': r.pick(['./lib/main.js', './src/a.js', 'foo']) };
  return pkg;
}

function tsconfig(r) {
  const paths = { '@app/*': r.pick([['src/*'], ['missing/*', 'src/*']]) };
  if (r.chance(0.5)) paths.lib = ['node_modules/foo/lib/main.js'];
  return { compilerOptions: { baseUrl: r.pick(['.', './src']), paths } };
}

function generate(r) {
  const tree = {};
  if (r.chance(0.7)) tree['package.json'] = packageJson(r, 'app');
  for (const f of r.some(
    [
      'src/a.js',
      'src/a.ts',
      'src/b.json',
      'src/util/index.js',
      'src/util/u.js',
      'src/x/index.ts',
      'src/sub/c.js',
      'src/index.js',
    ],
    0.5,
  ))
    tree[f] = '';
  if (r.chance(0.3)) tree['src/util/package.json'] = { main: r.pick(['u.js', 'missing']) };
  if (r.chance(0.2)) tree['src/package.json'] = packageJson(r, 'src');
  let usesTsconfig = false;
  if (r.chance(0.35)) {
    usesTsconfig = true;
    if (r.chance(0.5)) {
      tree['tsconfig.json'] = { extends: './tsconfig.base.json' };
      tree['tsconfig.base.json'] = tsconfig(r);
    } else {
      tree['tsconfig.json'] = tsconfig(r);
    }
    if (r.chance(0.2)) tree['src/sub/tsconfig.json'] = { compilerOptions: {} };
  }
  const levels = r.some(['node_modules', 'src/node_modules', 'src/sub/node_modules'], 0.5);
  if (levels.length === 0 && r.chance(0.8)) levels.push('node_modules');
  let linkCount = 0;
  for (const nm of levels) {
    for (const name of r.some(PACKAGES, 0.6)) {
      let dir = `${nm}/${name}`;
      if (r.chance(0.3)) {
        const target = `pkgs/${name.replace('/', '-')}-${linkCount++}`;
        tree[dir] = { symlink: path.relative(path.dirname(dir), target) };
        dir = target;
      }
      if (r.chance(0.8)) tree[`${dir}/package.json`] = packageJson(r, name);
      // Sometimes lib/ is a link, which the resolve passes through without asking about it.
      const libLink = r.chance(0.25);
      if (libLink) tree[`${dir}/lib`] = { symlink: 'lib-real' };
      for (const f of r.some(PACKAGE_FILES, 0.4)) {
        tree[`${dir}/${libLink ? f.replace(/^lib\//, 'lib-real/') : f}`] = '';
      }
      if (!Object.keys(tree).some((k) => k.startsWith(`${dir}/`))) tree[`${dir}/.keep`] = '';
    }
  }
  // A spare package a link may be pointed at instead.
  tree['pkgs/spare/package.json'] = { main: 'index.js' };
  tree['pkgs/spare/index.js'] = '';
  if (r.chance(0.15)) tree['src/linked.js'] = { symlink: 'a.js' };

  const options = {
    extensions: r.pick([['.js', '.json'], ['.ts', '.js', '.json'], ['.js']]),
    conditionNames: r.pick([
      ['node', 'require'],
      ['import', 'node'],
    ]),
    mainFields: r.pick([['main'], ['module', 'main']]),
    browserField: r.chance(0.3),
  };
  if (usesTsconfig && r.chance(0.5)) options.tsconfigPath = '<root>/tsconfig.json';
  else if (usesTsconfig || r.chance(0.1)) options.tsconfigPath = 'auto';
  const base = r.pick(['src', 'src', 'src/sub', '']);
  const requests = [
    './a',
    './b',
    './util',
    './x',
    './sub/../a',
    '../a',
    'foo',
    'foo/lib/main',
    'foo/sub',
    'bar',
    '@s/baz',
    '@s/baz/lib/index',
    '@app/a',
    '@app/util',
    'lib',
    '#int',
    'nope',
    './missing',
    './linked',
    '..',
    './index',
  ];
  return { tree, options, base, request: r.pick(requests), others: r.some(requests, 0.15) };
}

// ---------------------------------------------------------------------------------------------
// Answers and the fixture's paths.

const MODES = [
  { name: 'default', extra: {} },
  { name: 'fileSystemCache', extra: { fileSystemCache: true } },
];

function answerOf(resolver, dir, request) {
  try {
    return modpath.resolve(resolver, dir, request);
  } catch (e) {
    return `${e.kind}: ${e.message}`;
  }
}

function textOf(result) {
  return result.error ? `${result.error.kind}: ${result.error.message}` : result.path;
}

const lexists = (p) => {
  try {
    fs.lstatSync(p);
    return true;
  } catch {
    return false;
  }
};

// Paths are compared by components of either separator: Windows takes both.
const parts = (p) => p.split(/[\\/]/);

function inside(root, p) {
  return p === root || p.startsWith(`${root}/`) || p.startsWith(`${root}${path.sep}`);
}

// Every path below `root`, for `root` itself first: directories, files and links (not followed).
function walk(root) {
  const out = { dirs: [root], files: [] };
  const visit = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) {
        out.dirs.push(p);
        visit(p);
      } else {
        out.files.push(p);
      }
    }
  };
  visit(root);
  return out;
}

// Texts that change most answers that read them: a package.json whose every field leads
// elsewhere, a tsconfig that maps every request to the spare package.
const PACKAGE_JSON = JSON.stringify({
  name: 'x',
  main: 'index.js',
  exports: './index.js',
  imports: { '#int': './index.js' },
  browser: { './lib/main.js': false },
});
const TSCONFIG = JSON.stringify({
  compilerOptions: { baseUrl: '.', paths: { '*': ['pkgs/spare/index.js'] } },
});

function textFor(p) {
  const name = path.basename(p);
  if (name === 'package.json') return PACKAGE_JSON;
  if (name.startsWith('tsconfig')) return TSCONFIG;
  return name.endsWith('.json') ? '{}' : '';
}

// Makes `p` (a file, or a directory) and the directories above it that are missing; returns a
// function that removes what it made.
function make(p, kind) {
  const made = [];
  for (let d = path.dirname(p); !fs.existsSync(d); d = path.dirname(d)) made.unshift(d);
  for (const d of made) fs.mkdirSync(d);
  if (kind === 'dir') fs.mkdirSync(p);
  else fs.writeFileSync(p, textFor(p));
  return () => {
    fs.rmSync(p, { recursive: true, force: true });
    for (const d of made.reverse()) fs.rmdirSync(d);
  };
}

const NAMES = [
  'package.json',
  'tsconfig.json',
  'tsconfig.base.json',
  'node_modules',
  'index',
  'index.js',
  'index.ts',
  'index.json',
  'index.mjs',
  'a',
  'a.js',
  'a.ts',
  'b',
  'b.js',
  'b.json',
  'util',
  'util.js',
  'u.js',
  'x',
  'x.js',
  'x.ts',
  'main',
  'main.js',
  'main.json',
  'sub',
  'sub.js',
  'lib',
  'lib.js',
  'foo',
  'foo.js',
  'foo.json',
  'bar',
  'bar.js',
  '@s',
  'baz',
  'baz.js',
  'dist',
  'missing',
  'missing.js',
  'missing.ts',
  'linked.js',
  'nope',
  'nope.js',
  'x.mjs',
  'browser.js',
  'src',
  'src.js',
];

function kindsFor(p) {
  return path.basename(p).includes('.') && !/^(node_modules|@s)$/.test(path.basename(p))
    ? ['file']
    : ['file', 'dir'];
}

// ---------------------------------------------------------------------------------------------
// One tree in one mode.

function checkTree(r, plan, root, mode, stats) {
  const dir = path.join(root, plan.base);
  const options = { ...plan.options, ...mode.extra };
  if (options.tsconfigPath) options.tsconfigPath = options.tsconfigPath.replace('<root>', root);
  const fresh = () => modpath.create(options);
  const what = `${mode.name} ${JSON.stringify({ ...plan, tree: undefined })} in ${root}`;

  // The reporting resolver has answered other requests first, and in cache mode the request too
  // (its answer is then kept): what it reports must be what a new resolver reports.
  const cold = modpath.resolveWithDependencies(fresh(), dir, plan.request);
  const warm = fresh();
  for (const other of plan.others) answerOf(warm, dir, other);
  const plain = answerOf(warm, dir, plan.request);
  answerOf(warm, dir, plan.request);
  const reported = modpath.resolveWithDependencies(warm, dir, plan.request);
  const again = modpath.resolveWithDependencies(warm, dir, plan.request);
  const answer = textOf(reported);
  assert.equal(answer, plain, `the answer is resolve's: ${what}`);
  assert.equal(textOf(cold), answer, what);
  for (const key of ['fileDependencies', 'missingDependencies']) {
    assert.deepEqual(new Set(reported[key]), new Set(cold[key]), `${key}, warm and cold: ${what}`);
    assert.deepEqual(again[key], reported[key], `${key}, asked twice: ${what}`);
  }
  const files = new Set(reported.fileDependencies);
  const missing = new Set(reported.missingDependencies);
  for (const p of missing) assert.ok(!files.has(p) || fs.lstatSync(p).isSymbolicLink(), p);

  const answerNow = () => answerOf(fresh(), dir, plan.request);
  const { dirs, files: existing } = walk(root);

  // Creating a path outside the missing set changes nothing (a path whose missing parents would
  // be made with it counts as theirs).
  const candidates = new Set();
  const places = new Set(dirs);
  for (const p of [...files, ...missing]) {
    // (path.join would read a `..` in them lexically.)
    if (inside(root, p) && !parts(p).includes('..')) places.add(p).add(path.dirname(p));
  }
  // Only where something can be made: at or below a directory.
  const canHold = (place) => {
    let d = place;
    while (!lexists(d)) d = path.dirname(d);
    return fs.statSync(d, { throwIfNoEntry: false })?.isDirectory() ?? false;
  };
  const placeList = [...places].filter(canHold).sort();
  for (const place of placeList) for (const name of NAMES) candidates.add(path.join(place, name));
  // Where a path is, read as the system does (`a/b/..` is `a` only when `b` is no link).
  const where = (p) => {
    const name = path.basename(p);
    if (name === '..' || name === '.') return p;
    try {
      return path.join(fs.realpathSync(path.dirname(p)), name);
    } catch {
      return p;
    }
  };
  const missingPlaces = new Set([...missing].map(where));
  const inMissing = (p) => missing.has(p) || missingPlaces.has(where(p));
  const pool = [...candidates].filter((p) => !lexists(p) && !inMissing(p)).sort();
  for (let i = 0; i < CREATIONS && pool.length > 0; i++) {
    const p = pool.splice(Math.floor(r() * pool.length), 1)[0];
    let above = false;
    for (let d = path.dirname(p); !lexists(d); d = path.dirname(d)) above ||= inMissing(d);
    if (above) continue;
    for (const kind of kindsFor(p)) {
      const undo = make(p, kind);
      const now = answerNow();
      undo();
      stats.created++;
      assert.equal(now, answer, `made ${kind} ${p}, which is not in the missing set: ${what}`);
    }
  }

  // Changing a file (a link: pointing it elsewhere) outside the file set changes nothing. A file
  // reached through a link is in it under the name it was asked by.
  const same = (a, b) => a.dev === b.dev && a.ino === b.ino;
  const fileStats = [...files]
    .map((f) => fs.statSync(f, { throwIfNoEntry: false }))
    .filter(Boolean);
  for (const p of existing) {
    if (files.has(p)) continue;
    const st = fs.lstatSync(p);
    if (!st.isSymbolicLink() && fileStats.some((f) => same(f, st))) continue;
    let undo;
    if (st.isSymbolicLink()) {
      const target = fs.readlinkSync(p);
      fs.unlinkSync(p);
      fs.symlinkSync(path.relative(path.dirname(p), path.join(root, 'pkgs/spare')), p);
      undo = () => {
        fs.unlinkSync(p);
        fs.symlinkSync(target, p);
      };
    } else {
      const text = fs.readFileSync(p);
      fs.writeFileSync(p, p.endsWith('.json') ? textFor(p) : 'changed');
      undo = () => fs.writeFileSync(p, text);
    }
    const now = answerNow();
    undo();
    stats.changed++;
    assert.equal(now, answer, `changed ${p}, which is not in the file set: ${what}`);
  }

  // Each missing path, once made, is one the resolve looks at: it then rests on it, or answers
  // otherwise.
  for (const p of missing) {
    if (!inside(root, p) || p === root || !canHold(path.dirname(p))) continue;
    if (lexists(p)) {
      stats.missingThere++; // a link whose target is missing
      continue;
    }
    if (parts(p).includes('..')) {
      stats.missingDotted++; // made by making what comes before the `..`, which is listed too
      continue;
    }
    // Looked at under any name (through a link, or `sub/../package.json`).
    const looked = kindsFor(p).some((kind) => {
      const undo = make(p, kind);
      const made = fs.statSync(p);
      const now = modpath.resolveWithDependencies(fresh(), dir, plan.request);
      const seen = now.fileDependencies.some((f) => {
        const st = fs.statSync(f, { throwIfNoEntry: false });
        return st && same(st, made);
      });
      undo();
      return textOf(now) !== answer || seen;
    });
    stats.missing++;
    assert.ok(looked, `made ${p} of the missing set, and the resolve did not look at it: ${what}`);
  }
}

const scratch = fs.statSync('/dev/shm', { throwIfNoEntry: false })?.isDirectory()
  ? '/dev/shm'
  : os.tmpdir();

test(`reported dependencies are exact on ${TREES} generated trees, in both modes`, () => {
  const r = rng(SEED);
  const stats = Object.fromEntries(
    MODES.map((m) => [
      m.name,
      { trees: 0, created: 0, changed: 0, missing: 0, missingThere: 0, missingDotted: 0 },
    ]),
  );
  for (let i = 0; i < TREES; i++) {
    const plan = generate(r);
    // Every change is undone, so both modes see the same tree. In memory where the system has
    // such a directory: the trees are changed some 60,000 times.
    const root = fs.realpathSync(fs.mkdtempSync(path.join(scratch, 'modpath-deps-')));
    try {
      writeTree(root, plan.tree);
      for (const mode of MODES) {
        const s = stats[mode.name];
        checkTree(r, plan, root, mode, s);
        s.trees++;
      }
    } finally {
      fs.rmSync(root, { recursive: true, force: true });
    }
  }
  if (process.env.MODPATH_DEPS_STATS) console.log(JSON.stringify(stats));
  for (const s of Object.values(stats)) {
    assert.equal(s.trees, TREES);
    assert.ok(s.created > TREES * 20 && s.changed > TREES && s.missing > TREES, JSON.stringify(s));
  }
});

// A watcher built on the reported paths: each file watched, each missing path through the
// directory nearest above it that is there. Resolves with the first reported path it hears of.
function watchDependencies(result) {
  const watchers = [];
  let heard;
  const first = new Promise((resolve) => {
    heard = resolve;
  });
  const watch = (target, onEvent) => {
    const w = fs.watch(target, onEvent);
    w.on('error', () => {});
    watchers.push(w);
  };
  for (const file of result.fileDependencies) {
    if (!fs.statSync(file).isDirectory()) watch(file, () => heard(file));
  }
  const byDir = new Map();
  for (const p of result.missingDependencies) {
    let d = path.dirname(p);
    while (!fs.existsSync(d)) d = path.dirname(d);
    if (!byDir.has(d)) byDir.set(d, new Set());
    byDir.get(d).add(p);
  }
  for (const [d, paths] of byDir) {
    watch(d, (_event, name) => {
      const p = name && path.join(d, name.toString());
      // A path made below a missing directory shows as that directory being made.
      for (const m of paths) if (p && (m === p || inside(p, m))) heard(m);
    });
  }
  const timeout = new Promise((_, reject) => {
    const t = setTimeout(() => reject(new Error('no change was heard')), 10000);
    t.unref();
  });
  return { heard: Promise.race([first, timeout]), close: () => watchers.forEach((w) => w.close()) };
}

test('a watcher of the reported paths hears an edit and a new file, and purging them updates the answer', async () => {
  for (const mode of MODES) {
    const root = makeTree({
      'src/index.js': '',
      'src/util.json': '{}',
      'node_modules/foo/package.json': { main: 'a.js' },
      'node_modules/foo/a.js': '',
      'node_modules/foo/b.js': '',
    });
    const src = path.join(root, 'src');
    const resolver = new modpath.Resolver({ ...mode.extra });

    // An edit of a file the answer rests on.
    let result = resolver.resolveWithDependencies(src, 'foo');
    assert.equal(result.path, path.join(root, 'node_modules/foo/a.js'), mode.name);
    const pkg = path.join(root, 'node_modules/foo/package.json');
    assert.ok(result.fileDependencies.includes(pkg), mode.name);
    let watcher = watchDependencies(result);
    fs.writeFileSync(pkg, JSON.stringify({ main: 'b.js' }));
    let changed = await watcher.heard.finally(watcher.close);
    assert.equal(changed, pkg, mode.name);
    resolver.purge([changed]);
    assert.equal(resolver.resolve(src, 'foo'), path.join(root, 'node_modules/foo/b.js'), mode.name);

    // A file made where the resolve looked and found nothing.
    result = resolver.resolveWithDependencies(src, './util');
    assert.equal(result.path, path.join(src, 'util.json'), mode.name);
    const made = path.join(src, 'util.js');
    assert.ok(result.missingDependencies.includes(made), mode.name);
    watcher = watchDependencies(result);
    fs.writeFileSync(made, '');
    changed = await watcher.heard.finally(watcher.close);
    assert.equal(changed, made, mode.name);
    resolver.purge([changed]);
    assert.equal(resolver.resolve(src, './util'), made, mode.name);
  }
});

// A long request whose every parent is missing: each parent was listed, and the characters grew
// with the square of the request's length (32 KB of `a/` gave 269 million). Nothing can be made
// below a missing directory before it is, and no file lies at a path longer than the system
// takes, so the lists grow at most as the request does, below that length and beyond it.
test('a long request gives lists that grow at most as it does', () => {
  const dir = makeTree({ 'package.json': {} });
  const r = modpath.create({});
  const size = (out) =>
    [...out.fileDependencies, ...out.missingDependencies].reduce((sum, p) => sum + p.length, 0);
  const shapes = [
    // [what, request of about n characters]
    ['relative, many components', (n) => `./${'a/'.repeat(n / 2)}`],
    ['absolute, many components', (n) => `${dir}/${'a/'.repeat(n / 2)}`],
    ['relative, one component', (n) => `./${'a'.repeat(n)}`],
    ['bare, many components', (n) => `p/${'a/'.repeat(n / 2)}`],
  ];
  for (const [what, request] of shapes) {
    const sizes = [1024, 2048, 4096, 8192, 16384, 32768, 65536].map((n) => {
      const out = modpath.resolveWithDependencies(r, dir, request(n));
      assert.equal(out.path, null, what);
      return size(out);
    });
    // Twice the request, at most twice the text (and the sizes are not all nothing).
    assert.ok(sizes[0] > 0, `${what}: ${sizes}`);
    for (let i = 1; i < sizes.length; i++)
      assert.ok(sizes[i] <= 2 * sizes[i - 1], `${what}: ${sizes}`);
  }
});
