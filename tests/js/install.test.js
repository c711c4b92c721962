// How an installed package finds its addon (addon.js), and what the source build says when a
// prerequisite is missing (scripts/build.js), each on a small tree made for the case.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const { root, makeTree } = require('./helpers');
const { locate, libcOf } = require('../../addon.js');

const VERSION = '1.2.3';

describe('addon.js: which binary is loaded', () => {
  const platformPackage = (name, version = VERSION) => ({
    [`node_modules/${name}/package.json`]: { name, version, main: 'modpath.node' },
    [`node_modules/${name}/modpath.node`]: '',
  });
  const rows = [
    // [case, tree, platform, arch, libc, MODPATH_ADDON_PATH, the binary, or the error's words]
    [
      'the platform package',
      platformPackage('modpath-linux-x64-gnu'),
      'linux',
      'x64',
      'gnu',
      undefined,
      'node_modules/modpath-linux-x64-gnu/modpath.node',
    ],
    [
      'the platform package before a source build',
      { ...platformPackage('modpath-linux-arm64-gnu'), 'build/modpath.node': '' },
      'linux',
      'arm64',
      'gnu',
      undefined,
      'node_modules/modpath-linux-arm64-gnu/modpath.node',
    ],
    [
      'Windows has no libc part',
      platformPackage('modpath-win32-x64'),
      'win32',
      'x64',
      '',
      undefined,
      'node_modules/modpath-win32-x64/modpath.node',
    ],
    [
      'a source build when no package is installed',
      { 'build/modpath.node': '' },
      'linux',
      'x64',
      'gnu',
      undefined,
      'build/modpath.node',
    ],
    [
      'MODPATH_ADDON_PATH before everything',
      platformPackage('modpath-linux-x64-gnu'),
      'linux',
      'x64',
      'gnu',
      'elsewhere/modpath.node',
      'elsewhere/modpath.node',
    ],
    [
      'musl is another platform: the glibc package is not taken',
      platformPackage('modpath-linux-x64-gnu'),
      'linux',
      'x64',
      'musl',
      undefined,
      [
        'linux-x64-musl',
        'optional dependency modpath-linux-x64-musl is not installed',
        'npx modpath-build',
        'build/modpath.node',
      ],
    ],
    [
      'the musl package on a musl system, beside a glibc one',
      { ...platformPackage('modpath-linux-x64-gnu'), ...platformPackage('modpath-linux-x64-musl') },
      'linux',
      'x64',
      'musl',
      undefined,
      'node_modules/modpath-linux-x64-musl/modpath.node',
    ],
    [
      'the arm64 musl package',
      platformPackage('modpath-linux-arm64-musl'),
      'linux',
      'arm64',
      'musl',
      undefined,
      'node_modules/modpath-linux-arm64-musl/modpath.node',
    ],
    [
      '32-bit Arm with glibc is the hard-float package',
      platformPackage('modpath-linux-arm-gnueabihf'),
      'linux',
      'arm',
      'gnu',
      undefined,
      'node_modules/modpath-linux-arm-gnueabihf/modpath.node',
    ],
    [
      'macOS on Apple silicon',
      platformPackage('modpath-darwin-arm64'),
      'darwin',
      'arm64',
      '',
      undefined,
      'node_modules/modpath-darwin-arm64/modpath.node',
    ],
    [
      'macOS on x64, with the arm64 package beside it',
      { ...platformPackage('modpath-darwin-arm64'), ...platformPackage('modpath-darwin-x64') },
      'darwin',
      'x64',
      '',
      undefined,
      'node_modules/modpath-darwin-x64/modpath.node',
    ],
    [
      'an unsupported platform',
      {},
      'freebsd',
      'riscv64',
      '',
      undefined,
      [
        'freebsd-riscv64',
        'there are for linux-x64-gnu, linux-arm64-gnu, win32-x64',
        'no package modpath-freebsd-riscv64',
        'CMake 3.20+',
        'RapidJSON',
      ],
    ],
    [
      'a supported platform whose package is missing',
      {},
      'linux',
      'arm64',
      'gnu',
      undefined,
      [
        'linux-arm64-gnu',
        'optional dependency modpath-linux-arm64-gnu is not installed',
        '--omit=optional',
        'npx modpath-build',
      ],
    ],
    [
      'a platform package of another version',
      platformPackage('modpath-linux-x64-gnu', '1.2.2'),
      'linux',
      'x64',
      'gnu',
      undefined,
      ['modpath 1.2.3 found modpath-linux-x64-gnu 1.2.2', 'modpath-linux-x64-gnu@1.2.3'],
    ],
  ];
  for (const [name, tree, platform, arch, libc, envPath, expected] of rows) {
    test(name, () => {
      const dir = makeTree({ 'package.json': { name: 'modpath', version: VERSION }, ...tree });
      const where = locate({
        platform,
        arch,
        libc,
        root: dir,
        version: VERSION,
        // '' rather than undefined: the CI run that sets MODPATH_ADDON_PATH must not reach here.
        envPath: envPath ? path.join(dir, envPath) : '',
      });
      if (typeof expected === 'string') {
        assert.ok(!(where instanceof Error), where.message);
        assert.equal(where.path, path.join(dir, expected));
      } else {
        assert.ok(where instanceof Error, `no error: ${JSON.stringify(where)}`);
        assert.equal(where.code, 'MODPATH_ADDON_NOT_FOUND');
        for (const words of expected) {
          assert.ok(
            where.message.includes(words.replace('build/', `${dir}/build/`)),
            `${JSON.stringify(words)} in ${where.message}`,
          );
        }
      }
    });
  }

  // [case, platform, the memory map (null: none to read), the report's glibc version, libc]
  const glibcMap = '7f00-7f10 r-xp 00026000 fe:00 3328  /usr/lib/x86_64-linux-gnu/libc.so.6\n';
  const muslMap = '7f00-7f10 r-xp 00014000 fe:00 4711  /lib/ld-musl-x86_64.so.1\n';
  const libcRows = [
    ['glibc mapped', 'linux', glibcMap, undefined, 'gnu'],
    ['musl mapped', 'linux', muslMap, '2.36', 'musl'],
    [
      'musl through its libc.musl- name',
      'linux',
      '7f00-7f10 r-xp 0 fe:00 1  /lib/libc.musl-aarch64.so.1\n',
      '2.36',
      'musl',
    ],
    [
      'a file merely named like glibc is not it',
      'linux',
      '7f00-7f10 r--p 0 fe:00 1  /tmp/libc.so.6.bak\n',
      undefined,
      'musl',
    ],
    ['no map: the report says glibc', 'linux', null, '2.36', 'gnu'],
    ['no map: the report has no glibc', 'linux', null, undefined, 'musl'],
    ['not Linux: no libc part', 'darwin', glibcMap, '2.36', ''],
  ];
  for (const [name, platform, map, glibc, want] of libcRows) {
    test(`libc: ${name}`, () => {
      const maps = () => {
        if (map === null) throw Object.assign(new Error('no /proc'), { code: 'ENOENT' });
        return map;
      };
      const report = () => ({ header: { glibcVersionRuntime: glibc } });
      assert.equal(libcOf(platform, report, maps), want);
    });
  }

  test(
    "libc: this machine's map and its report agree",
    { skip: process.platform !== 'linux' },
    () => {
      const report = () => process.report.getReport();
      assert.equal(
        libcOf('linux', report),
        libcOf('linux', report, () => ''),
      );
    },
  );

  test('require of the package on an unsupported machine throws that one error', () => {
    const dir = makeTree({});
    fs.mkdirSync(path.join(dir, 'lib'));
    for (const f of ['index.js', 'addon.js', 'package.json', 'lib/api.js']) {
      fs.copyFileSync(path.join(root, f), path.join(dir, f));
    }
    const code =
      "Object.defineProperty(process, 'arch', { value: 'riscv64' });" +
      "try { require('./index.js'); } catch (e) { console.log(e.code); console.log(e.message); }";
    const env = { ...process.env };
    delete env.MODPATH_ADDON_PATH;
    const r = spawnSync(process.execPath, ['-e', code], { cwd: dir, env, encoding: 'utf8' });
    assert.equal(r.stderr, '');
    const [code1, message] = r.stdout.trim().split('\n');
    assert.equal(code1, 'MODPATH_ADDON_NOT_FOUND');
    assert.match(message, /^modpath: no native addon for linux-riscv64-gnu \(Node\.js v[\d.]+\): /);
    assert.ok(message.includes('no package modpath-linux-riscv64-gnu'), message);
    assert.ok(
      message.includes(`source build at ${path.join(dir, 'build', 'modpath.node')}`),
      message,
    );
  });
});

// Each case loads in a child process: a binary cut short used to end the process with SIGBUS.
describe('addon.js: what is found is checked before and after it is loaded', () => {
  const built = path.resolve(
    process.env.MODPATH_ADDON_PATH || path.join(root, 'build', 'modpath.node'),
  );
  const whole = fs.readFileSync(built);
  const version = require('../../package.json').version;
  const cut = (fraction) => whole.subarray(0, Math.floor(whole.length * fraction));
  const pkg = 'node_modules/modpath-linux-x64-gnu';
  const platformTree = (binary, manifest = { name: 'modpath-linux-x64-gnu', version }) => ({
    'package.json': { name: 'modpath', version },
    [`${pkg}/package.json`]: manifest,
    [`${pkg}/modpath.node`]: binary,
  });
  const rows = [
    // [case, tree, options given to load (envPath relative to the tree), the error's words
    //  (null: it loads)]
    ['the whole binary of the platform package', platformTree(whole), {}, null],
    [
      'the platform binary cut to half',
      platformTree(cut(0.5)),
      {},
      ['modpath-linux-x64-gnu', 'cut short', 'reinstall modpath'],
    ],
    ['the platform binary cut to nine tenths', platformTree(cut(0.9)), {}, ['cut short']],
    ['the platform binary short of its last bytes', platformTree(cut(0.999)), {}, ['cut short']],
    ['the platform binary empty', platformTree(''), {}, ['too short to be a native library']],
    [
      'a platform package.json that is not JSON',
      platformTree(whole, '{"version": '),
      {},
      ['the package modpath-linux-x64-gnu is damaged', 'JSON'],
    ],
    [
      'MODPATH_ADDON_PATH naming a script',
      { 'a.node': `module.exports = {};\n${'// not a library\n'.repeat(8)}` },
      { envPath: 'a.node' },
      ['from MODPATH_ADDON_PATH', 'not a native library', 'unset it'],
    ],
    // Refused by the loader here; a system that loads it gets a module with none of the
    // functions.
    [
      'MODPATH_ADDON_PATH naming another program',
      {},
      { envPath: process.execPath },
      ['from MODPATH_ADDON_PATH) cannot be used: it '],
    ],
    [
      'MODPATH_ADDON_PATH naming a build of another version',
      {},
      { envPath: built, version: '0.0.0-other' },
      [`it is modpath ${version}'s addon, not 0.0.0-other's`],
    ],
    [
      "a module that is not modpath's addon",
      {},
      { envPath: built, loadBinary: '() => ({ resolve() {} })' },
      ["it is not modpath's addon", 'it has no create,'],
    ],
  ];
  for (const [name, tree, given, expected] of rows) {
    test(name, () => {
      const dir = makeTree(tree);
      const { loadBinary, envPath, ...rest } = given;
      const options = {
        platform: 'linux',
        arch: 'x64',
        libc: 'gnu',
        root: dir,
        version,
        envPath: envPath ? path.resolve(dir, envPath) : '',
        ...rest,
      };
      const code =
        `const { load } = require(${JSON.stringify(path.join(root, 'addon.js'))});` +
        `const options = ${JSON.stringify(options)};` +
        (loadBinary ? `options.loadBinary = ${loadBinary};` : '') +
        'try { const a = load(options); console.log(JSON.stringify({ loaded: typeof a.create }));' +
        '} catch (e) { console.log(JSON.stringify({ code: e.code, message: e.message })); }';
      const r = spawnSync(process.execPath, ['-e', code], { encoding: 'utf8' });
      assert.equal(r.signal, null, `ended by ${r.signal}`);
      assert.equal(r.status, 0, r.stderr);
      const got = JSON.parse(r.stdout.trim().split('\n').pop());
      if (expected === null) {
        assert.deepEqual(got, { loaded: 'function' });
        return;
      }
      assert.equal(got.code, 'MODPATH_ADDON_NOT_FOUND', JSON.stringify(got));
      for (const words of expected) assert.ok(got.message.includes(words), got.message);
    });
  }

  // Headers made here, each describing more than the file holds, for both formats.
  const { binaryProblem } = require('../../addon.js');
  // A little-endian ELF header, 64-bit or (bits: 32) 32-bit, whose table fields are the given
  // ones (the rest zero), in 64 bytes.
  const elf = ({
    bits = 64,
    phoff = 0,
    phentsize = 0,
    phnum = 0,
    shoff = 0,
    shentsize = 0,
    shnum = 0,
  }) => {
    const b = Buffer.alloc(64);
    b.writeUInt32BE(0x7f454c46, 0);
    b[4] = bits === 64 ? 2 : 1;
    b[5] = 1; // little-endian
    if (bits === 64) {
      b.writeBigUInt64LE(BigInt(phoff), 0x20);
      b.writeBigUInt64LE(BigInt(shoff), 0x28);
    } else {
      b.writeUInt32LE(phoff, 0x1c);
      b.writeUInt32LE(shoff, 0x20);
    }
    const tables = bits === 64 ? 0x36 : 0x2a;
    [phentsize, phnum, shentsize, shnum].forEach((v, i) => b.writeUInt16LE(v, tables + 2 * i));
    return b;
  };
  const pe = (sections) => {
    const b = Buffer.alloc(64 + 24 + sections.length * 40);
    b.write('MZ', 0, 'latin1');
    b.writeUInt32LE(64, 0x3c);
    b.writeUInt32BE(0x50450000, 64);
    b.writeUInt16LE(sections.length, 64 + 6);
    sections.forEach(([pointer, raw], i) => {
      b.writeUInt32LE(raw, 88 + i * 40 + 16);
      b.writeUInt32LE(pointer, 88 + i * 40 + 20);
    });
    return b;
  };
  const headerRows = [
    // [case, bytes, the problem's words (null: none)]
    ['ELF with no tables', elf({}), null],
    [
      'ELF whose program headers lie past its end',
      elf({ phoff: 64, phentsize: 56, phnum: 1 }),
      'cut short: its headers describe 120 bytes, and the file has 64',
    ],
    [
      'ELF whose section headers lie past its end',
      elf({ shoff: 4096, shentsize: 64, shnum: 2 }),
      'cut short: its headers describe 4224 bytes',
    ],
    [
      'ELF with a program header too small',
      elf({ phentsize: 8, phnum: 1 }),
      'its headers are damaged',
    ],
    ['32-bit ELF with no tables', elf({ bits: 32 }), null],
    [
      '32-bit ELF whose program headers lie past its end',
      elf({ bits: 32, phoff: 52, phentsize: 32, phnum: 1 }),
      'cut short: its headers describe 84 bytes, and the file has 64',
    ],
    [
      '32-bit ELF whose section headers lie past its end',
      elf({ bits: 32, shoff: 4096, shentsize: 40, shnum: 2 }),
      'cut short: its headers describe 4176 bytes',
    ],
    [
      '32-bit ELF with a section header too small',
      elf({ bits: 32, shentsize: 8, shnum: 1 }),
      'its headers are damaged',
    ],
    [
      'PE whose sections lie within it',
      pe([
        [0, 0],
        [100, 28],
      ]),
      null,
    ],
    [
      'PE whose section data lies past its end',
      pe([[100, 4096]]),
      'cut short: its headers describe 4196 bytes, and the file has 128',
    ],
    [
      'PE cut inside its header',
      Buffer.concat([pe([]).subarray(0, 64), Buffer.from('PE')]),
      'cut short',
    ],
    ['neither', Buffer.alloc(64, 'x'), 'not a native library'],
  ];
  for (const [name, bytes, expected] of headerRows) {
    test(`headers: ${name}`, () => {
      const dir = makeTree({ 'lib.node': '' });
      fs.writeFileSync(path.join(dir, 'lib.node'), bytes);
      const problem = binaryProblem(path.join(dir, 'lib.node'));
      if (expected === null) assert.equal(problem, null);
      else assert.ok(problem && problem.includes(expected), String(problem));
    });
  }
});

describe('scripts/build.js: the prerequisites, checked before CMake runs', () => {
  const real = (name) => {
    for (const d of (process.env.PATH || '').split(path.delimiter)) {
      const f = path.join(d, name);
      if (d && fs.existsSync(f)) return f;
    }
    return null;
  };
  const tools = { cmake: real('cmake'), 'g++': real('g++'), make: real('make') };
  const missingTool = Object.entries(tools)
    .filter(([, f]) => !f)
    .map(([n]) => n);
  const skip = missingTool.length > 0 && `${missingTool.join(', ')} not installed`;
  const fakeOld = (name, version, banner) =>
    `#!/bin/sh\ncase "$1" in\n` +
    `  -dumpfullversion|-dumpversion) echo ${version} ;;\n  --version) echo "${banner}" ;;\n` +
    '  *) exit 1 ;;\nesac\n';
  const debian = (p) => `Debian/Ubuntu: sudo apt-get install ${p}`;
  const fedora = (p) => `Fedora:        sudo dnf install ${p}`;
  const brew = (p) => `macOS:         brew install ${p}`;
  const rows = [
    // [case, tools on PATH (a string: a fake script printing that version), RapidJSON hidden,
    //  the words of the message (none: the check passes)]
    ['everything there', { cmake: true, 'g++': true, make: true }, false, null],
    [
      'no CMake',
      { 'g++': true, make: true },
      false,
      [
        'missing one thing',
        'CMake 3.20 or newer is not on PATH',
        debian('cmake'),
        fedora('cmake'),
        brew('cmake'),
      ],
    ],
    [
      'CMake too old',
      { cmake: 'cmake version 3.18.4', 'g++': true, make: true },
      false,
      ['CMake 3.20 or newer is needed', 'is 3.18.4'],
    ],
    [
      'no compiler',
      { cmake: true, make: true },
      false,
      [
        'a C++20 compiler (g++ 12+ or clang 14+) is not on PATH',
        debian('g++'),
        fedora('gcc-c++'),
        brew('llvm'),
      ],
    ],
    [
      'g++ too old',
      { cmake: true, 'g++': 'g++ (Debian 10.2.1-6) 10.2.1', make: true },
      false,
      ['is g++ 10.2.1', 'set CXX to a newer one'],
    ],
    [
      'no make nor ninja',
      { cmake: true, 'g++': true },
      false,
      [
        'neither make nor ninja is on PATH',
        debian('make'),
        fedora('make'),
        'macOS:         xcode-select --install',
      ],
    ],
    [
      'no RapidJSON',
      { cmake: true, 'g++': true, make: true },
      true,
      [
        'holds no rapidjson/reader.h',
        debian('rapidjson-dev'),
        fedora('rapidjson-devel'),
        brew('rapidjson'),
      ],
    ],
    ['nothing', {}, true, ['missing 4 things', 'CMake', 'C++20 compiler', 'make', 'RapidJSON']],
  ];
  for (const [name, onPath, hideRapidjson, words] of rows) {
    test(name, { skip }, () => {
      const dir = makeTree({ 'empty/.keep': '' });
      const bin = path.join(dir, 'bin');
      fs.mkdirSync(bin);
      fs.symlinkSync(process.execPath, path.join(bin, 'node'));
      for (const [tool, how] of Object.entries(onPath)) {
        if (how === true) {
          fs.symlinkSync(tools[tool], path.join(bin, tool));
        } else {
          const version = /([\d.]+)$/.exec(how)[1];
          fs.writeFileSync(path.join(bin, tool), fakeOld(tool, version, how), { mode: 0o755 });
        }
      }
      const env = { PATH: bin, HOME: dir };
      if (hideRapidjson) env.RAPIDJSON_INCLUDE_DIR = path.join(dir, 'empty');
      const buildDir = path.join(dir, 'out');
      // Without --check: a build that lacks something must stop before CMake makes its directory.
      const args = [path.join(root, 'scripts', 'build.js'), '--build-dir', buildDir];
      if (!words) args.push('--check');
      const r = spawnSync(process.execPath, args, { env, encoding: 'utf8' });
      if (!words) {
        assert.equal(r.status, 0, r.stderr);
        assert.match(r.stdout, /everything the build needs is there/);
        return;
      }
      assert.equal(r.status, 1, r.stdout);
      assert.match(r.stderr, /^modpath build: cannot build the native addon; missing /);
      for (const w of words)
        assert.ok(r.stderr.includes(w), `${JSON.stringify(w)} in\n${r.stderr}`);
      assert.ok(!fs.existsSync(buildDir), 'CMake ran');
    });
  }
});
