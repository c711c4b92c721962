#!/usr/bin/env node
// Builds the native addon (and, with --tests, the C++ tests) with CMake into build/.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const usage = `Usage: node scripts/build.js [--tests] [--if-needed] [--build-dir DIR] [--target T]

  --tests          also build the C++ tests (needs GoogleTest)
  --if-needed      skip configuring when DIR is already configured the same way
  --build-dir DIR  build into DIR instead of build/ (build-T/ with --target)
  --target T       cross-build for T; win32-x64: with mingw-w64 (g++-mingw-w64-x86-64-posix),
                   a stripped DIR/modpath.node for 64-bit Windows
`;

// Platforms the addon cross-builds for: their CMake toolchain files.
const targets = { 'win32-x64': path.join(root, 'cmake', 'mingw-w64-x86_64.cmake') };

function parse(argv) {
  const opts = { tests: false, ifNeeded: false, buildDir: null, target: null };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--tests') opts.tests = true;
    else if (arg === '--if-needed') opts.ifNeeded = true;
    else if (arg === '--build-dir' && i + 1 < argv.length) opts.buildDir = path.resolve(argv[++i]);
    else if (arg === '--target' && i + 1 < argv.length) {
      opts.target = argv[++i];
      if (!(opts.target in targets)) {
        process.stderr.write(`build: unknown target '${opts.target}' (known: ${Object.keys(targets).join(', ')})\n`);
        process.exit(2);
      }
    }
    else if (arg === '--help' || arg === '-h') {
      process.stdout.write(usage);
      process.exit(0);
    } else {
      process.stderr.write(`build: unknown argument '${arg}'\n${usage}`);
      process.exit(2);
    }
  }
  if (!opts.buildDir) opts.buildDir = path.join(root, opts.target ? `build-${opts.target}` : 'build');
  return opts;
}

function fail(message) {
  process.stderr.write(`modpath build: ${message}\n`);
  process.exit(1);
}

function run(step, args) {
  const result = spawnSync('cmake', args, { cwd: root, stdio: 'inherit' });
  if (result.error) {
    if (result.error.code === 'ENOENT') {
      fail('cmake was not found on PATH. Building the native addon needs CMake 3.20 or newer ' +
        'and a C++20 compiler; install them and run `npm rebuild modpath`.');
    }
    fail(`could not run cmake: ${result.error.message}`);
  }
  if (result.status !== 0) fail(`cmake ${step} failed (exit status ${result.status}).`);
}

// The headers come from the installed npm package; npm may have hoisted it above our own
// node_modules, so Node's module lookup finds it rather than a fixed path.
function napiHeadersDir() {
  try {
    return path.dirname(require.resolve('node-api-headers/include/node_api.h', { paths: [root] }));
  } catch {
    fail('the npm package node-api-headers is not installed; run `npm install` first.');
  }
}

// Whether `buildDir` was configured with these same settings, so configuring again can be skipped.
function configuredAlike(buildDir, defs) {
  let cache;
  try {
    cache = fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8');
  } catch {
    return false;
  }
  return defs.every((def) => {
    const [name, value] = def.slice(2).split('=');
    return new RegExp(`^${name}:[A-Z]+=${value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, 'm')
      .test(cache);
  });
}

function main() {
  const opts = parse(process.argv.slice(2));
  const defs = [
    '-DCMAKE_BUILD_TYPE=Release',
    `-DMODPATH_TESTS=${opts.tests ? 'ON' : 'OFF'}`,
    `-DNAPI_HEADERS_DIR=${napiHeadersDir()}`,
  ];
  if (opts.target) defs.push(`-DCMAKE_TOOLCHAIN_FILE=${targets[opts.target]}`);
  if (!(opts.ifNeeded && configuredAlike(opts.buildDir, defs))) {
    run('configure', ['-S', root, '-B', opts.buildDir, ...defs]);
  }
  const jobs = typeof os.availableParallelism === 'function' ?
    os.availableParallelism() : os.cpus().length;
  run('build', ['--build', opts.buildDir, `-j${Math.max(1, jobs)}`]);
}

main();
