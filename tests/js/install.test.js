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
    ['the platform package', platformPackage('modpath-linux-x64-gnu'), 'linux', 'x64', 'gnu',
      undefined, 'node_modules/modpath-linux-x64-gnu/modpath.node'],
    ['the platform package before a source build',
      { ...platformPackage('modpath-linux-arm64-gnu'), 'build/modpath.node': '' },
      'linux', 'arm64', 'gnu', undefined, 'node_modules/modpath-linux-arm64-gnu/modpath.node'],
    ['Windows has no libc part', platformPackage('modpath-win32-x64'), 'win32', 'x64', '',
      undefined, 'node_modules/modpath-win32-x64/modpath.node'],
    ['a source build when no package is installed', { 'build/modpath.node': '' },
      'linux', 'x64', 'gnu', undefined, 'build/modpath.node'],
    ['MODPATH_ADDON_PATH before everything', platformPackage('modpath-linux-x64-gnu'),
      'linux', 'x64', 'gnu', 'elsewhere/modpath.node', 'elsewhere/modpath.node'],
    ['musl is another platform', platformPackage('modpath-linux-x64-gnu'), 'linux', 'x64', 'musl',
      undefined, ['linux-x64-musl', 'no prebuilt binary', 'modpath-linux-x64-musl',
        'npx modpath-build', 'build/modpath.node']],
    ['an unsupported platform', {}, 'freebsd', 'riscv64', '', undefined,
      ['freebsd-riscv64', 'there are for linux-x64-gnu, linux-arm64-gnu, win32-x64',
        'no package modpath-freebsd-riscv64', 'CMake 3.20+', 'RapidJSON']],
    ['a supported platform whose package is missing', {}, 'linux', 'arm64', 'gnu', undefined,
      ['linux-arm64-gnu', 'optional dependency modpath-linux-arm64-gnu is not installed',
        '--omit=optional', 'npx modpath-build']],
    ['a platform package of another version', platformPackage('modpath-linux-x64-gnu', '1.2.2'),
      'linux', 'x64', 'gnu', undefined,
      ['modpath 1.2.3 found modpath-linux-x64-gnu 1.2.2', 'modpath-linux-x64-gnu@1.2.3']],
  ];
  for (const [name, tree, platform, arch, libc, envPath, expected] of rows) {
    test(name, () => {
      const dir = makeTree({ 'package.json': { name: 'modpath', version: VERSION }, ...tree });
      const where = locate({ platform, arch, libc, root: dir, version: VERSION,
        // '' rather than undefined: the CI run that sets MODPATH_ADDON_PATH must not reach here.
        envPath: envPath ? path.join(dir, envPath) : '' });
      if (typeof expected === 'string') {
        assert.ok(!(where instanceof Error), where.message);
        assert.equal(where.path, path.join(dir, expected));
      } else {
        assert.ok(where instanceof Error, `no error: ${JSON.stringify(where)}`);
        assert.equal(where.code, 'MODPATH_ADDON_NOT_FOUND');
        for (const words of expected) {
          assert.ok(where.message.includes(words.replace('build/', `${dir}/build/`)),
            `${JSON.stringify(words)} in ${where.message}`);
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
    ['musl through its libc.musl- name', 'linux', '7f00-7f10 r-xp 0 fe:00 1  /lib/libc.musl-aarch64.so.1\n',
      '2.36', 'musl'],
    ['a file merely named like glibc is not it', 'linux', '7f00-7f10 r--p 0 fe:00 1  /tmp/libc.so.6.bak\n',
      undefined, 'musl'],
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

  test('libc: this machine\'s map and its report agree', { skip: process.platform !== 'linux' }, () => {
    const report = () => process.report.getReport();
    assert.equal(libcOf('linux', report), libcOf('linux', report, () => ''));
  });

  test('require of the package on an unsupported machine throws that one error', () => {
    const dir = makeTree({});
    for (const f of ['index.js', 'addon.js', 'package.json']) {
      fs.copyFileSync(path.join(root, f), path.join(dir, f));
    }
    const code = "Object.defineProperty(process, 'arch', { value: 'riscv64' });" +
      "try { require('./index.js'); } catch (e) { console.log(e.code); console.log(e.message); }";
    const env = { ...process.env };
    delete env.MODPATH_ADDON_PATH;
    const r = spawnSync(process.execPath, ['-e', code], { cwd: dir, env, encoding: 'utf8' });
    assert.equal(r.stderr, '');
    const [code1, message] = r.stdout.trim().split('\n');
    assert.equal(code1, 'MODPATH_ADDON_NOT_FOUND');
    assert.match(message, /^modpath: no native addon for linux-riscv64-gnu \(Node\.js v[\d.]+\): /);
    assert.ok(message.includes('no package modpath-linux-riscv64-gnu'), message);
    assert.ok(message.includes(`source build at ${path.join(dir, 'build', 'modpath.node')}`), message);
  });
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
  const missingTool = Object.entries(tools).filter(([, f]) => !f).map(([n]) => n);
  const skip = missingTool.length > 0 && `${missingTool.join(', ')} not installed`;
  const fakeOld = (name, version, banner) => `#!/bin/sh\ncase "$1" in\n` +
    `  -dumpfullversion|-dumpversion) echo ${version} ;;\n  --version) echo "${banner}" ;;\n` +
    '  *) exit 1 ;;\nesac\n';
  const debian = (p) => `Debian/Ubuntu: sudo apt-get install ${p}`;
  const fedora = (p) => `Fedora:        sudo dnf install ${p}`;
  const brew = (p) => `macOS:         brew install ${p}`;
  const rows = [
    // [case, tools on PATH (a string: a fake script printing that version), RapidJSON hidden,
    //  the words of the message (none: the check passes)]
    ['everything there', { cmake: true, 'g++': true, make: true }, false, null],
    ['no CMake', { 'g++': true, make: true }, false,
      ['missing one thing', 'CMake 3.20 or newer is not on PATH', debian('cmake'), fedora('cmake'),
        brew('cmake')]],
    ['CMake too old', { cmake: 'cmake version 3.18.4', 'g++': true, make: true }, false,
      ['CMake 3.20 or newer is needed', 'is 3.18.4']],
    ['no compiler', { cmake: true, make: true }, false,
      ['a C++20 compiler (g++ 12+ or clang 14+) is not on PATH', debian('g++'), fedora('gcc-c++'),
        brew('llvm')]],
    ['g++ too old', { cmake: true, 'g++': 'g++ (Debian 10.2.1-6) 10.2.1', make: true }, false,
      ['is g++ 10.2.1', 'set CXX to a newer one']],
    ['no make nor ninja', { cmake: true, 'g++': true }, false,
      ['neither make nor ninja is on PATH', debian('make'), fedora('make'),
        'macOS:         xcode-select --install']],
    ['no RapidJSON', { cmake: true, 'g++': true, make: true }, true,
      ['holds no rapidjson/reader.h', debian('rapidjson-dev'), fedora('rapidjson-devel'),
        brew('rapidjson')]],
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
      for (const w of words) assert.ok(r.stderr.includes(w), `${JSON.stringify(w)} in\n${r.stderr}`);
      assert.ok(!fs.existsSync(buildDir), 'CMake ran');
    });
  }
});
