// The WebAssembly build under node:wasi: when the loader takes it, that it answers as the native
// addon does where the two builds differ most (the final path of a file reached through links,
// walked by hand under WASI), and that dropped resolvers neither end the process nor pile up.
// Skipped where there is no WebAssembly build (node scripts/build.js --target wasm32-wasi).
'use strict';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { root, makeTree, noLinks } = require('./helpers');

const wasmFile = [
  path.join(root, 'wasm', 'modpath.wasm'),
  path.join(root, 'build-wasm32-wasi', 'modpath.wasm'),
].find((f) => fs.existsSync(f));
const skip = !wasmFile && 'no WebAssembly build (node scripts/build.js --target wasm32-wasi)';
const native = path.resolve(
  process.env.MODPATH_ADDON_PATH || path.join(root, 'build', 'modpath.node'),
);
const version = require('../../package.json').version;

// The environment of a child that chooses for itself.
function cleanEnv() {
  const env = { ...process.env };
  delete env.MODPATH_ADDON_PATH;
  delete env.MODPATH_FORCE_WASM;
  return env;
}

describe('addon.js: when the WebAssembly build is taken', { skip }, () => {
  const whole = skip ? null : fs.readFileSync(native);
  const pkg = 'node_modules/modpath-linux-x64-gnu';
  const tree = ({ binary, wasm = true } = {}) => ({
    'package.json': { name: 'modpath', version },
    ...(binary === undefined
      ? {}
      : {
          [`${pkg}/package.json`]: { name: 'modpath-linux-x64-gnu', version },
          [`${pkg}/modpath.node`]: binary,
        }),
    ...(wasm ? { 'wasm/modpath.wasm': fs.readFileSync(wasmFile) } : {}),
  });
  const rows = [
    // [case, tree, options given to load, what loads ('native', 'wasm' or the error's words),
    //  the words of the one warning (null: none)]
    ['no binary for the machine', tree(), {}, 'wasm', null],
    ['the platform binary whole', tree({ binary: whole }), {}, 'native', null],
    [
      'the platform binary cut to half',
      tree({ binary: whole && whole.subarray(0, whole.length >> 1) }),
      {},
      'wasm',
      ['modpath-linux-x64-gnu', 'cut short', 'the WebAssembly build is used instead'],
    ],
    [
      'the platform binary does not load',
      tree({ binary: whole }),
      { loadBinary: '() => { throw new Error("wrong ELF class") }' },
      'wasm',
      ['it did not load (wrong ELF class)', 'the WebAssembly build is used instead'],
    ],
    [
      'the platform package of another version',
      {
        ...tree({ binary: whole }),
        [`${pkg}/package.json`]: { name: 'modpath-linux-x64-gnu', version: '0.0.0-other' },
      },
      {},
      'wasm',
      ['found modpath-linux-x64-gnu 0.0.0-other', 'the WebAssembly build is used instead'],
    ],
    // WASI's paths are POSIX ones: Windows paths cannot be given to it.
    [
      'no binary for Windows',
      tree(),
      { platform: 'win32' },
      ['no native addon for win32-x64'],
      null,
    ],
    [
      'MODPATH_FORCE_WASM=1 beside a whole binary',
      tree({ binary: whole }),
      { force: true },
      'wasm',
      null,
    ],
    [
      'MODPATH_FORCE_WASM=1 with no WebAssembly build',
      tree({ binary: whole, wasm: false }),
      { force: true },
      ['MODPATH_FORCE_WASM=1 asks for the WebAssembly build, and there is none'],
      null,
    ],
    [
      'a MODPATH_ADDON_PATH that cannot be used is not replaced',
      { ...tree(), 'a.node': 'not a library' },
      { envPath: 'a.node' },
      ['from MODPATH_ADDON_PATH', 'cannot be used'],
      null,
    ],
    [
      'a WebAssembly build that is not one',
      { ...tree(), 'wasm/modpath.wasm': 'not a module' },
      {},
      ['the WebAssembly build', 'did not load'],
      null,
    ],
  ];
  for (const [name, files, given, expected, warning] of rows) {
    test(name, () => {
      const dir = makeTree(files);
      const options = {
        platform: given.platform || 'linux',
        arch: 'x64',
        libc: given.platform ? '' : 'gnu',
        root: dir,
        version,
        envPath: given.envPath ? path.join(dir, given.envPath) : '',
      };
      const code =
        `const { load } = require(${JSON.stringify(path.join(root, 'addon.js'))});` +
        `const wasm = require(${JSON.stringify(path.join(root, 'lib', 'wasm', 'node.js'))});` +
        `const options = ${JSON.stringify(options)};` +
        (given.loadBinary ? `options.loadBinary = ${given.loadBinary};` : '') +
        'try { const a = load(options);' +
        "console.log(JSON.stringify({ loaded: wasm.memory ? 'wasm' : 'native', " +
        'answer: a.resolve(a.create({}), process.cwd(), "./package.json") }));' +
        '} catch (e) { console.log(JSON.stringify({ code: e.code, message: e.message })); }';
      const env = cleanEnv();
      if (given.force) env.MODPATH_FORCE_WASM = '1';
      const r = spawnSync(process.execPath, ['-e', code], { cwd: dir, env, encoding: 'utf8' });
      assert.equal(r.signal, null, `ended by ${r.signal}`);
      assert.equal(r.status, 0, r.stderr);
      const got = JSON.parse(r.stdout.trim().split('\n').pop());
      if (typeof expected === 'string') {
        assert.equal(got.loaded, expected, JSON.stringify(got));
        assert.equal(got.answer, path.join(dir, 'package.json'));
      } else {
        assert.equal(got.code, 'MODPATH_ADDON_NOT_FOUND', JSON.stringify(got));
        for (const words of expected) assert.ok(got.message.includes(words), got.message);
      }
      const warnings = r.stderr.split('\n').filter((l) => l.includes('Warning'));
      if (warning === null) {
        assert.deepEqual(warnings, []);
      } else {
        assert.equal(warnings.length, 1, r.stderr);
        for (const words of warning) assert.ok(warnings[0].includes(words), warnings[0]);
      }
    });
  }
});

// Both builds in one process over one tree of links: the WebAssembly build finds final paths by
// walking the components itself, where the native one asks the kernel.
test("answers through links are the native build's", { skip: skip || noLinks }, () => {
  const dir = makeTree({
    'store/a-1/package.json': { main: 'lib/index.js' },
    'store/a-1/lib/index.js': '',
    'store/a-1/lib/util.js': '',
    'app/src/index.js': '',
    'app/node_modules/a': { symlink: '../../store/a-1' },
    'app/node_modules/chain': { symlink: 'a' },
    'app/node_modules/dangling': { symlink: '../../nowhere' },
    'app/node_modules/loop': { symlink: 'loop2' },
    'app/node_modules/loop2': { symlink: 'loop' },
    'app/node_modules/up/package.json': { main: '../a/lib/util.js' },
    'app/src/here': { symlink: '.' },
    'app/src/file-link.js': { symlink: 'index.js' },
  });
  fs.symlinkSync(path.join(dir, 'store', 'a-1'), path.join(dir, 'app/node_modules/abs'));
  const requests = [
    'a',
    'abs',
    'chain',
    'chain/lib/util',
    'a/../a/lib/util.js',
    'dangling',
    'loop',
    'up',
    './here/here/index.js',
    './file-link.js',
    './file-link.js/x',
    './here/../src/index',
    '../node_modules/chain/lib/../package.json',
    '../src/../src/./index',
    './here/../index.js/',
    '../node_modules/dangling/../a',
  ];
  const code = `
    const api = require(${JSON.stringify(path.join(root, 'lib', 'api.js'))});
    const wasm = require(${JSON.stringify(path.join(root, 'lib', 'wasm', 'node.js'))});
    const builds = [require(${JSON.stringify(native)}), wasm.load(${JSON.stringify(wasmFile)})];
    const out = builds.map((addon) => {
      const modpath = api(addon);
      const resolvers = [{}, { fileSystemCache: true }].map((o) => new modpath.Resolver(o));
      return ${JSON.stringify(requests)}.map((request) => resolvers.map((r) => {
        try { return r.resolve(${JSON.stringify(path.join(dir, 'app', 'src'))}, request); }
        catch (e) { return { kind: e.kind, message: e.message }; }
      }));
    });
    console.log(JSON.stringify(out));`;
  const r = spawnSync(process.execPath, ['-e', code], { env: cleanEnv(), encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const [fromNative, fromWasm] = JSON.parse(r.stdout);
  const rows = requests.map((request, i) => [request, fromWasm[i]]);
  assert.deepEqual(
    rows,
    requests.map((request, i) => [request, fromNative[i]]),
  );
  // The links were followed: the store's files are among the answers.
  assert.ok(
    fromNative.flat().filter((a) => typeof a === 'string' && a.includes('/store/')).length >= 10,
  );
});

// Under an address-space cap below what V8 reserves for a WebAssembly memory the module cannot
// be made (on the Node.js lines whose V8 reserves that much): the failure says so and what to do;
// with V8's guard pages off it loads.
test(
  'an 8 GiB address-space limit: the failure says why and what helps',
  { skip: skip || (process.platform !== 'linux' && 'ulimit -v is a Linux shell limit') },
  () => {
    const env = { ...cleanEnv(), MODPATH_FORCE_WASM: '1' };
    const run = (...flags) =>
      spawnSync(
        'bash',
        [
          '-c',
          'ulimit -v 8388608 && exec "$@"',
          'bash',
          process.execPath,
          ...flags,
          '-e',
          `console.log(typeof require(${JSON.stringify(root)}).create({}))`,
        ],
        { env, encoding: 'utf8' },
      );
    const capped = run();
    // Newer V8 lines (Node.js 26) reserve less and load under the cap: then it must work.
    if (capped.status === 0) assert.equal(capped.stdout.trim(), 'object', capped.stderr);
    else
      assert.match(
        capped.stderr,
        /did not load .*raise the address-space limit \(ulimit -v\), or run Node\.js with --disable-wasm-trap-handler/,
      );
    const flagged = run('--disable-wasm-trap-handler');
    if (!/bad option/.test(flagged.stderr))
      assert.equal(flagged.stdout.trim(), 'object', flagged.stderr);
  },
);

// 1,000 fileSystemCache resolvers made and dropped in the WebAssembly build: under Node.js 20
// the module's memory had to grow on the way, and that ended the process (SIGSEGV inside V8);
// and with V8 unaware of the memory behind each handle, the dropped ones piled up.
test('1,000 dropped resolvers: no crash, peak RSS under 400 MB', { skip, timeout: 300_000 }, () => {
  const env = { ...cleanEnv(), MODPATH_FORCE_WASM: '1' };
  const r = spawnSync(
    process.execPath,
    [path.join(__dirname, 'dropped_resolvers.js'), '1000', '300'],
    { env, encoding: 'utf8' },
  );
  assert.equal(r.signal, null, `ended by ${r.signal}`);
  assert.equal(r.status, 0, r.stderr.slice(0, 2000));
  const got = JSON.parse(r.stdout);
  assert.equal(got.answered, got.expected);
  assert.ok(
    got.maxRssBytes < 400 * 2 ** 20,
    `peak RSS ${(got.maxRssBytes / 2 ** 20).toFixed(0)} MB`,
  );
});
