#!/usr/bin/env node
// Builds the native addon (and, with --tests, the C++ tests) with CMake. In a checkout the build
// goes to build/; in an installed package (under node_modules) it goes to a temporary directory
// and only build/modpath.node is kept, so no CMake intermediates are left in node_modules.
// What the build needs is checked first, and everything missing is named at once.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
// An installed copy (npm, pnpm and Yarn all put it under a node_modules directory).
function installed() {
  return root.split(path.sep).includes('node_modules');
}

// An installed package ships no C++ tests, so its help does not offer them.
const usage = `Usage: modpath-build ${installed() ? '' : '[--tests] '}[--if-needed] [--build-dir DIR] [--check] [--target T]

${installed() ? '' : '  --tests          also build the C++ tests (needs GoogleTest)\n'}  --if-needed      skip configuring when DIR is already configured the same way
  --build-dir DIR  build into DIR instead of build/ (build-T/ with --target)
  --check          only check that everything the build needs is there
  --target T       cross-build for T; win32-x64: with mingw-w64 (g++-mingw-w64-x86-64-posix),
                   a stripped DIR/modpath.node for 64-bit Windows; wasm32-wasi: with clang 19,
                   wasi-libc, the wasm32 libc++ and lld 19, DIR/modpath.wasm (the WebAssembly
                   build, which the loader takes where no native binary is)

Environment: CXX picks the compiler, RAPIDJSON_INCLUDE_DIR the directory holding rapidjson/.
`;

// Platforms the addon cross-builds for: their CMake toolchain files.
const TARGETS = {
  'win32-x64': path.join(root, 'cmake', 'mingw-w64-x86_64.cmake'),
  'wasm32-wasi': path.join(root, 'cmake', 'wasm32-wasi.cmake'),
};

const MIN_CMAKE = [3, 20];
const MIN_GCC = 12;
const MIN_CLANG = 14;

// What to install for each prerequisite, per system.
const INSTALL = {
  cmake: {
    debian: 'sudo apt-get install cmake',
    fedora: 'sudo dnf install cmake',
    brew: 'brew install cmake',
  },
  compiler: {
    debian: 'sudo apt-get install g++',
    fedora: 'sudo dnf install gcc-c++',
    brew: "brew install llvm, or Xcode's clang: xcode-select --install",
  },
  make: {
    debian: 'sudo apt-get install make',
    fedora: 'sudo dnf install make',
    brew: "xcode-select --install (make comes with Xcode's command line tools)",
  },
  rapidjson: {
    debian: 'sudo apt-get install rapidjson-dev',
    fedora: 'sudo dnf install rapidjson-devel',
    brew: 'brew install rapidjson',
  },
};

function parse(argv) {
  const opts = { tests: false, ifNeeded: false, check: false, buildDir: null, target: null };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--tests' && installed()) {
      process.stderr.write(
        'modpath build: --tests builds the C++ tests of a checkout; ' +
          'an installed package ships none\n',
      );
      process.exit(2);
    } else if (arg === '--tests') opts.tests = true;
    else if (arg === '--if-needed') opts.ifNeeded = true;
    else if (arg === '--check') opts.check = true;
    else if (arg === '--build-dir' && i + 1 < argv.length) opts.buildDir = path.resolve(argv[++i]);
    else if (arg === '--target' && i + 1 < argv.length) {
      opts.target = argv[++i];
      if (!(opts.target in TARGETS)) {
        process.stderr.write(
          `build: unknown target '${opts.target}' ` +
            `(known: ${Object.keys(TARGETS).join(', ')})\n`,
        );
        process.exit(2);
      }
    } else if (arg === '--help' || arg === '-h') {
      process.stdout.write(usage);
      process.exit(0);
    } else {
      process.stderr.write(`modpath build: unknown argument '${arg}'\n${usage}`);
      process.exit(2);
    }
  }
  return opts;
}

function fail(message) {
  process.stderr.write(`modpath build: ${message}\n`);
  process.exit(1);
}

// The full path of `name` on PATH, or null.
function which(name) {
  if (path.isAbsolute(name)) return isExecutable(name) ? name : null;
  const exts = process.platform === 'win32' ? ['.exe', '.cmd', ''] : [''];
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    if (!dir) continue;
    for (const ext of exts) {
      const candidate = path.join(dir, name + ext);
      if (isExecutable(candidate)) return candidate;
    }
  }
  return null;
}

function isExecutable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

function output(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  return r.status === 0 ? `${r.stdout}\n${r.stderr}` : null;
}

function versionIn(text) {
  const m = /(\d+)\.(\d+)(?:\.(\d+))?/.exec(text || '');
  return m ? m.slice(1).map((x) => Number(x || 0)) : null;
}

function atLeast(version, min) {
  for (let i = 0; i < min.length; i++) {
    if (version[i] !== min[i]) return version[i] > min[i];
  }
  return true;
}

function checkCmake() {
  const cmake = which('cmake');
  if (!cmake)
    return { missing: 'cmake', what: `CMake ${MIN_CMAKE.join('.')} or newer is not on PATH` };
  const v = versionIn(output(cmake, ['--version']));
  if (!v || !atLeast(v, MIN_CMAKE)) {
    return {
      missing: 'cmake',
      what:
        `CMake ${MIN_CMAKE.join('.')} or newer is needed; ${cmake} ` +
        `is ${v ? v.join('.') : 'of an unknown version'}`,
    };
  }
  return { found: cmake };
}

// The compiler CMake will pick: CXX, else the first C++ compiler on PATH that CMake looks for.
function checkCompiler() {
  const wanted = `a C++20 compiler (g++ ${MIN_GCC}+ or clang ${MIN_CLANG}+)`;
  const named = process.env.CXX;
  const cxx = named
    ? which(named.split(' ')[0])
    : ['c++', 'g++', 'clang++'].map(which).find(Boolean);
  if (!cxx) {
    return {
      missing: 'compiler',
      what: named
        ? `CXX is ${named}, which is not found`
        : `${wanted} is not on PATH (looked for c++, g++ and clang++)`,
    };
  }
  const text = output(cxx, ['--version']);
  if (text === null) return { missing: 'compiler', what: `${cxx} --version failed` };
  const clang = /clang/i.test(text);
  const v = versionIn(
    clang
      ? /clang version ([\d.]+)/i.exec(text)?.[1]
      : output(cxx, ['-dumpfullversion']) || output(cxx, ['-dumpversion']),
  );
  const min = clang ? MIN_CLANG : MIN_GCC;
  if (!v || v[0] < min) {
    const name = clang ? 'clang' : 'g++';
    return {
      missing: 'compiler',
      what: `${wanted} is needed; ${cxx} is ${name} ` + `${v ? v.join('.') : '(version unknown)'}`,
      note: 'set CXX to a newer one if it is installed',
    };
  }
  return { found: cxx };
}

function checkMake() {
  if (which('make')) return { found: 'make', generator: null };
  if (which('ninja')) return { found: 'ninja', generator: 'Ninja' };
  return { missing: 'make', what: 'neither make nor ninja is on PATH' };
}

// The include directories the compiler searches, as it lists them itself.
function compilerIncludeDirs(cxx) {
  if (!cxx) return [];
  const r = spawnSync(cxx, ['-x', 'c++', '-E', '-v', '-'], { input: '', encoding: 'utf8' });
  const text = r.stderr || '';
  const start = text.indexOf('#include <...> search starts here:');
  const end = text.indexOf('End of search list.');
  if (start < 0 || end < start) return [];
  return text
    .slice(start, end)
    .split('\n')
    .slice(1)
    .map((l) => l.trim().replace(/ \(framework directory\)$/, ''))
    .filter(Boolean);
}

function checkRapidjson(cxx) {
  const named = process.env.RAPIDJSON_INCLUDE_DIR;
  const dirs = named
    ? [named]
    : [...compilerIncludeDirs(cxx), '/usr/local/include', '/opt/homebrew/include', '/usr/include'];
  const found = dirs.find((d) => fs.existsSync(path.join(d, 'rapidjson', 'reader.h')));
  if (found) return { found };
  return {
    missing: 'rapidjson',
    what: named
      ? `the RapidJSON headers: RAPIDJSON_INCLUDE_DIR is ${named}, which holds no rapidjson/reader.h`
      : `the RapidJSON headers (rapidjson/reader.h) are not found in ${dirs.join(', ')}`,
  };
}

// The Node-API headers: the node-api-headers package when it can be found from here, else the
// headers that Node.js distributions install beside the node binary.
function checkNapiHeaders() {
  try {
    return {
      found: path.dirname(
        require.resolve('node-api-headers/include/node_api.h', { paths: [root] }),
      ),
    };
  } catch {
    const own = path.join(path.dirname(process.execPath), '..', 'include', 'node');
    if (fs.existsSync(path.join(own, 'node_api.h'))) return { found: path.resolve(own) };
  }
  return {
    missing: 'napi',
    what:
      'the Node-API headers are not found (neither the npm package ' +
      `node-api-headers nor ${path.resolve(path.dirname(process.execPath), '..', 'include', 'node')})`,
  };
}

function prerequisites() {
  const cmake = checkCmake();
  const compiler = checkCompiler();
  const make = checkMake();
  const rapidjson = checkRapidjson(compiler.found);
  const napi = checkNapiHeaders();
  return { cmake, compiler, make, rapidjson, napi };
}

function report(checks) {
  const missing = Object.values(checks).filter((c) => c.missing);
  if (missing.length === 0) return;
  const lines = [
    `modpath build: cannot build the native addon; missing ${
      missing.length === 1 ? 'one thing' : `${missing.length} things`
    }:`,
  ];
  for (const m of missing) {
    lines.push(`  - ${m.what}${m.note ? ` (${m.note})` : ''}`);
    const pkgs = INSTALL[m.missing];
    if (pkgs) {
      lines.push(
        `      Debian/Ubuntu: ${pkgs.debian}`,
        `      Fedora:        ${pkgs.fedora}`,
        `      macOS:         ${pkgs.brew}`,
      );
    } else {
      lines.push('      install it in your project: npm install --save-dev node-api-headers');
    }
  }
  if (checks.rapidjson.missing && !process.env.RAPIDJSON_INCLUDE_DIR) {
    lines.push(
      '  RapidJSON installed elsewhere: set RAPIDJSON_INCLUDE_DIR to the directory that ' +
        'holds rapidjson/.',
    );
  }
  process.stderr.write(`${lines.join('\n')}\n`);
  process.exit(1);
}

function run(step, args) {
  const result = spawnSync('cmake', args, { cwd: root, stdio: 'inherit' });
  // Thrown rather than exiting, so that a temporary build directory is still removed.
  if (result.error) throw new Error(`could not run cmake: ${result.error.message}`);
  if (result.status !== 0)
    throw new Error(`cmake ${step} failed (exit status ${result.status}); see above.`);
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
    return new RegExp(`^${name}:[A-Z]+=${value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, 'm').test(
      cache,
    );
  });
}

function main() {
  const opts = parse(process.argv.slice(2));
  const checks = prerequisites();
  report(checks);
  if (opts.check) {
    process.stdout.write('modpath build: everything the build needs is there\n');
    return;
  }
  const defs = [
    '-DCMAKE_BUILD_TYPE=Release',
    `-DMODPATH_TESTS=${opts.tests ? 'ON' : 'OFF'}`,
    `-DNAPI_HEADERS_DIR=${checks.napi.found}`,
    `-DRAPIDJSON_INCLUDE_DIR=${checks.rapidjson.found}`,
  ];
  if (opts.target) {
    defs.push(`-DCMAKE_TOOLCHAIN_FILE=${TARGETS[opts.target]}`);
    if (!opts.buildDir) opts.buildDir = path.join(root, `build-${opts.target}`);
  }
  const temporary = !opts.buildDir && installed();
  const buildDir =
    opts.buildDir ||
    (temporary
      ? fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-build-'))
      : path.join(root, 'build'));
  try {
    if (!(opts.ifNeeded && configuredAlike(buildDir, defs))) {
      const generator =
        checks.make.generator && !fs.existsSync(path.join(buildDir, 'CMakeCache.txt'))
          ? ['-G', checks.make.generator]
          : [];
      run('configure', ['-S', root, '-B', buildDir, ...generator, ...defs]);
    }
    const jobs =
      typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
    run('build', ['--build', buildDir, `-j${Math.max(1, jobs)}`]);
    if (temporary) {
      fs.mkdirSync(path.join(root, 'build'), { recursive: true });
      fs.copyFileSync(
        path.join(buildDir, 'modpath.node'),
        path.join(root, 'build', 'modpath.node'),
      );
      process.stdout.write(`modpath build: built ${path.join(root, 'build', 'modpath.node')}\n`);
    }
  } catch (err) {
    if (temporary) fs.rmSync(buildDir, { recursive: true, force: true });
    fail(err.message);
  }
  if (temporary) fs.rmSync(buildDir, { recursive: true, force: true });
}

main();
