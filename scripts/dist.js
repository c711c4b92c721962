#!/usr/bin/env node
// Builds the npm packages: one platform package per target with its prebuilt, stripped addon,
// and the main package with the JavaScript, the typings, the sources for a build where no
// binary is prebuilt, and the platform packages as optional dependencies. Each binary is checked
// before it is packed: no C++ runtime among its needed libraries, only the module's entry points
// exported, and (on Linux) no glibc symbol newer than --max-glibc.
//
//   node scripts/dist.js [--targets LIST] [--out DIR] [--max-glibc VERSION]
//                        [--prebuilt TARGET=FILE]... [--wasm auto|build|skip]
//
// --prebuilt packs a binary built elsewhere for TARGET (it is checked all the same;
// wasm32-wasi=FILE for the WebAssembly build). --wasm auto|build|skip: the WebAssembly build,
// packed into the main package, where its toolchain is on this machine (auto), always, or never.
// The packages are staged under build-dist/npm/ and packed into --out (build-dist/packages), with
// packages.json there naming each tarball.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const pkg = require('../package.json');

// Each target: its CMake toolchain file (none: the native compiler), the compiler that must be
// on PATH, the objdump that reads its binary, and the npm platform fields.
const TARGETS = {
  'linux-x64-gnu': {
    host: 'linux-x64',
    compiler: 'g++',
    objdump: 'objdump',
    readelf: 'readelf',
    fields: { os: ['linux'], cpu: ['x64'], libc: ['glibc'] },
    label: 'Linux x64 (glibc)',
  },
  'linux-arm64-gnu': {
    toolchain: 'cmake/aarch64-linux-gnu.cmake',
    compiler: 'aarch64-linux-gnu-g++',
    objdump: 'aarch64-linux-gnu-objdump',
    readelf: 'aarch64-linux-gnu-readelf',
    fields: { os: ['linux'], cpu: ['arm64'], libc: ['glibc'] },
    label: 'Linux arm64 (glibc)',
  },
  'win32-x64': {
    toolchain: 'cmake/mingw-w64-x86_64.cmake',
    compiler: 'x86_64-w64-mingw32-g++-posix',
    objdump: 'x86_64-w64-mingw32-objdump',
    fields: { os: ['win32'], cpu: ['x64'] },
    label: 'Windows x64',
  },
};
const EXPORTS = ['napi_register_module_v1', 'node_api_module_get_api_version_v1'];

function fail(message) {
  process.stderr.write(`dist: ${message}\n`);
  process.exit(1);
}

function parse(argv) {
  const opts = {
    targets: null,
    out: path.join(root, 'build-dist', 'packages'),
    maxGlibc: '2.28',
    prebuilt: {},
    wasm: 'auto',
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--targets' && i + 1 < argv.length) opts.targets = argv[++i].split(',');
    else if (arg === '--out' && i + 1 < argv.length) opts.out = path.resolve(argv[++i]);
    else if (arg === '--max-glibc' && i + 1 < argv.length) opts.maxGlibc = argv[++i];
    else if (arg === '--wasm' && ['auto', 'build', 'skip'].includes(argv[i + 1])) {
      opts.wasm = argv[++i];
    } else if (arg === '--prebuilt' && i + 1 < argv.length && argv[i + 1].includes('=')) {
      const [target, file] = argv[++i].split(/=(.*)/);
      opts.prebuilt[target] = path.resolve(file);
    } else fail(`unknown argument '${arg}'`);
  }
  return opts;
}

function onPath(name) {
  return (process.env.PATH || '')
    .split(path.delimiter)
    .some((dir) => dir && fs.existsSync(path.join(dir, name)));
}

// The targets this machine can build, when none are named.
function available(name) {
  const t = TARGETS[name];
  if (t.host && t.host !== `${process.platform}-${process.arch}`) return false;
  if (t.toolchain && !fs.existsSync(path.join(root, t.toolchain))) return false;
  return onPath(t.compiler);
}

function run(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, { cwd: root, encoding: 'utf8', maxBuffer: 64 << 20, ...options });
  if (r.error) fail(`${cmd}: ${r.error.message}`);
  if (r.status !== 0) {
    fail(
      `${cmd} ${args.join(' ')} failed (exit status ${r.status})\n${r.stdout || ''}${r.stderr || ''}`,
    );
  }
  return r.stdout;
}

function napiHeadersDir() {
  return path.dirname(require.resolve('node-api-headers/include/node_api.h', { paths: [root] }));
}

function rapidjsonDir() {
  for (const d of [process.env.RAPIDJSON_INCLUDE_DIR, '/usr/include', '/usr/local/include']) {
    if (d && fs.existsSync(path.join(d, 'rapidjson', 'reader.h'))) return path.join(d, 'rapidjson');
  }
  return fail('the RapidJSON headers are not found (Debian: apt-get install rapidjson-dev)');
}

function build(name) {
  const t = TARGETS[name];
  const dir = path.join(root, 'build-dist', name);
  const args = [
    '-S',
    root,
    '-B',
    dir,
    '-DCMAKE_BUILD_TYPE=Release',
    '-DMODPATH_TESTS=OFF',
    '-DMODPATH_PORTABLE=ON',
    `-DNAPI_HEADERS_DIR=${napiHeadersDir()}`,
  ];
  if (t.toolchain) {
    args.push(`--toolchain=${path.join(root, t.toolchain)}`);
    // RapidJSON is header-only and the same for every target, but the host's /usr/include must
    // not be searched by a cross compiler: a directory holding only rapidjson/ is passed.
    const include = path.join(dir, 'rapidjson-include');
    fs.mkdirSync(include, { recursive: true });
    fs.rmSync(path.join(include, 'rapidjson'), { force: true });
    fs.symlinkSync(rapidjsonDir(), path.join(include, 'rapidjson'));
    args.push(`-DRAPIDJSON_INCLUDE_DIR=${include}`);
  }
  if (!fs.existsSync(path.join(dir, 'CMakeCache.txt')) && onPath('ninja')) args.push('-G', 'Ninja');
  run('cmake', args, { stdio: ['ignore', 'ignore', 'inherit'] });
  run('cmake', ['--build', dir, `-j${require('node:os').availableParallelism()}`], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return path.join(dir, 'modpath.node');
}

function compareVersions(a, b) {
  const x = a.split('.').map(Number);
  const y = b.split('.').map(Number);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    if ((x[i] || 0) !== (y[i] || 0)) return (x[i] || 0) - (y[i] || 0);
  }
  return 0;
}

// The facts every binary is held to; a failed one stops the packing.
function check(name, binary, maxGlibc) {
  const t = TARGETS[name];
  const facts = { target: name, bytes: fs.statSync(binary).size };
  const problems = [];
  if (t.readelf) {
    const dynamic = run(t.readelf, ['-d', binary]);
    facts.needed = [...dynamic.matchAll(/\(NEEDED\).*\[(.*)\]/g)].map((m) => m[1]);
    const symbols = run(t.objdump, ['-T', binary]);
    const versions = [...new Set([...symbols.matchAll(/GLIBC_([0-9.]+)/g)].map((m) => m[1]))].sort(
      compareVersions,
    );
    facts.glibc = versions[versions.length - 1];
    facts.newestSymbols = symbols
      .split('\n')
      .filter((l) => l.includes(`GLIBC_${facts.glibc})`))
      .map((l) => l.trim().split(/\s+/).pop());
    facts.exports = symbols
      .split('\n')
      .filter((l) => /\sg\s+DF\s+\.text/.test(l))
      .map((l) => l.trim().split(/\s+/).pop())
      .sort();
    facts.stripped = !/\.symtab/.test(run(t.readelf, ['-S', binary]));
    if (compareVersions(facts.glibc, maxGlibc) > 0) {
      problems.push(
        `needs GLIBC_${facts.glibc} (${facts.newestSymbols.join(', ')}), more than ` +
          `--max-glibc ${maxGlibc}`,
      );
    }
  } else {
    const headers = run(t.objdump, ['-p', binary]);
    facts.needed = [...headers.matchAll(/DLL Name: (\S+)/g)].map((m) => m[1]);
    const start = headers.indexOf('[Ordinal/Name Pointer] Table');
    const table = start < 0 ? '' : headers.slice(start).split(/\n\s*\n/)[0];
    facts.exports = [...table.matchAll(/\[\s*\d+\]\s+(\S+)/g)].map((m) => m[1]).sort();
    facts.stripped = !/\.symtab|\[\s*\d+\]\(sec/.test(run(t.objdump, ['-t', binary]));
  }
  if (facts.needed.some((n) => /libstdc\+\+|libgcc|libwinpthread/i.test(n))) {
    problems.push(`links the C++ runtime dynamically: ${facts.needed.join(', ')}`);
  }
  const unexpected = facts.exports.filter((e) => !EXPORTS.includes(e));
  if (!facts.exports.includes(EXPORTS[0]) || unexpected.length > 0) {
    problems.push(`exports ${facts.exports.join(', ')}`);
  }
  if (!facts.stripped) problems.push('is not stripped');
  if (problems.length > 0) fail(`${name}: ${binary} ${problems.join('; ')}`);
  return facts;
}

function writeJson(file, value) {
  fs.writeFileSync(file, `${JSON.stringify(value, null, 2)}\n`);
}

function stagePlatform(name, binary) {
  const t = TARGETS[name];
  const dir = path.join(root, 'build-dist', 'npm', `modpath-${name}`);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  fs.copyFileSync(binary, path.join(dir, 'modpath.node'));
  fs.copyFileSync(path.join(root, 'LICENSE'), path.join(dir, 'LICENSE'));
  fs.writeFileSync(
    path.join(dir, 'README.md'),
    `# modpath-${name}\n\nThe prebuilt native ` +
      `addon of [modpath](https://www.npmjs.com/package/modpath) for ${t.label}. Install ` +
      '`modpath`, not this package: npm, pnpm and Yarn pick the package for the platform ' +
      'they run on.\n',
  );
  writeJson(path.join(dir, 'package.json'), {
    name: `modpath-${name}`,
    version: pkg.version,
    description: `The modpath native addon for ${t.label}`,
    license: pkg.license,
    main: 'modpath.node',
    files: ['modpath.node'],
    ...t.fields,
    engines: pkg.engines,
  });
  return dir;
}

function copyInto(dir, entry) {
  const from = path.join(root, entry);
  fs.cpSync(from, path.join(dir, entry), { recursive: true });
}

function stageMain(targets) {
  const dir = path.join(root, 'build-dist', 'npm', 'modpath');
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  for (const entry of [...pkg.files, 'README.md', 'LICENSE']) {
    if (entry !== WASM_ENTRY) copyInto(dir, entry);
  }
  const manifest = { ...pkg };
  // The package runs nothing at install; `build` is what `npx modpath-build` runs.
  manifest.scripts = { build: pkg.scripts.build };
  delete manifest.devDependencies;
  manifest.optionalDependencies = Object.fromEntries(
    targets.map((t) => [`modpath-${t}`, pkg.version]),
  );
  writeJson(path.join(dir, 'package.json'), manifest);
  return dir;
}

function pack(dir, out) {
  const [info] = JSON.parse(
    run('npm', ['pack', '--json', '--pack-destination', out], { cwd: dir }),
  );
  return {
    name: info.name,
    file: path.join(out, info.filename),
    size: info.size,
    unpackedSize: info.unpackedSize,
    files: info.files.map((f) => [f.path, f.size]),
  };
}

// --- The WebAssembly build ---------------------------------------------------------------------
// modpath.wasm goes into the main package itself (wasm/), so that every install has it, with
// no extra command, wherever no platform package matches. It is built with cmake/wasm32-wasi.cmake
// and checked like the binaries: its exports, and imports only from Node-API (emnapi) and WASI.
const WASM_ENTRY = 'wasm/modpath.wasm';
const WASM_EXPORTS = ['memory', 'napi_register_wasm_v1', 'node_api_module_get_api_version_v1'];
const WASM_IMPORTS = ['env', 'napi', 'emnapi', 'wasi_snapshot_preview1'];

function buildWasm() {
  const dir = path.join(root, 'build-dist', 'wasm32-wasi');
  const args = ['-S', root, '-B', dir, '-DCMAKE_BUILD_TYPE=Release', '-DMODPATH_TESTS=OFF'];
  args.push(`--toolchain=${path.join(root, 'cmake', 'wasm32-wasi.cmake')}`);
  if (!fs.existsSync(path.join(dir, 'CMakeCache.txt')) && onPath('ninja')) args.push('-G', 'Ninja');
  run('cmake', args, { stdio: ['ignore', 'ignore', 'inherit'] });
  run('cmake', ['--build', dir, `-j${require('node:os').availableParallelism()}`], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return path.join(dir, 'modpath.wasm');
}

function checkWasm(file) {
  const bytes = fs.readFileSync(file);
  let module;
  try {
    module = new WebAssembly.Module(bytes);
  } catch (err) {
    return fail(`wasm32-wasi: ${file} is not a WebAssembly module (${err.message})`);
  }
  const exports = WebAssembly.Module.exports(module).map((e) => e.name);
  const from = [...new Set(WebAssembly.Module.imports(module).map((i) => i.module))].sort();
  const problems = [];
  const missing = WASM_EXPORTS.filter((e) => !exports.includes(e));
  if (missing.length > 0) problems.push(`exports no ${missing.join(', ')}`);
  const foreign = from.filter((m) => !WASM_IMPORTS.includes(m));
  if (foreign.length > 0) problems.push(`imports from ${foreign.join(', ')}`);
  if (WebAssembly.Module.customSections(module, 'name').length > 0)
    problems.push('is not stripped');
  if (problems.length > 0) fail(`wasm32-wasi: ${file} ${problems.join('; ')}`);
  return { bytes: bytes.length, imports: from };
}

// Whether this machine has what the WebAssembly build needs (Debian: clang-19, lld-19,
// wasi-libc, libc++-19-dev-wasm32, libc++abi-19-dev-wasm32, libclang-rt-19-dev-wasm32).
function wasmAvailable() {
  return (
    onPath('clang++-19') && onPath('wasm-ld-19') && fs.existsSync('/usr/lib/wasm32-wasi/libc++.a')
  );
}

// The directory npm installed `name` into, as a lookup from `dir` finds it.
function installedDir(name, dir) {
  for (let d = dir; ; d = path.dirname(d)) {
    const candidate = path.join(d, 'node_modules', name);
    if (fs.existsSync(path.join(candidate, 'package.json'))) return candidate;
    if (d === root || path.dirname(d) === d)
      return fail(`${name} is not installed: run npm install`);
  }
}

// The WebAssembly build's runtime (the main package's dependencies, and theirs), packed from
// node_modules as installed, so that a registry with no uplink (scripts/registry-test.js) can
// serve the main package's whole tree.
function packRuntime(out) {
  const packed = [];
  const seen = new Set();
  const visit = (name, from) => {
    const dir = installedDir(name, from);
    const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
    const id = `${manifest.name}@${manifest.version}`;
    if (seen.has(id)) return;
    seen.add(id);
    const [info] = JSON.parse(
      run('npm', ['pack', dir, '--json', '--ignore-scripts', '--pack-destination', out]),
    );
    packed.push({
      name: manifest.name,
      version: manifest.version,
      file: path.join(out, info.filename),
    });
    for (const dep of Object.keys(manifest.dependencies || {})) visit(dep, dir);
  };
  for (const dep of Object.keys(pkg.dependencies || {})) visit(dep, root);
  return packed;
}

function stageWasm(dir, file) {
  fs.mkdirSync(path.join(dir, path.dirname(WASM_ENTRY)), { recursive: true });
  fs.copyFileSync(file, path.join(dir, WASM_ENTRY));
}

function main() {
  const opts = parse(process.argv.slice(2));
  const targets =
    opts.targets || Object.keys(TARGETS).filter((t) => opts.prebuilt[t] || available(t));
  for (const t of targets) {
    if (!TARGETS[t]) fail(`unknown target ${t} (known: ${Object.keys(TARGETS).join(', ')})`);
  }
  if (targets.length === 0) fail('no target can be built here');
  fs.mkdirSync(opts.out, { recursive: true });
  const packed = { main: null, platforms: {} };
  for (const t of targets) {
    const binary = opts.prebuilt[t] || build(t);
    const facts = check(t, binary, opts.maxGlibc);
    const info = pack(stagePlatform(t, binary), opts.out);
    packed.platforms[t] = { ...info, facts };
    process.stdout.write(
      `${t}: ${facts.bytes} bytes; needs ${facts.needed.join(', ')}` +
        `${facts.glibc ? `; highest GLIBC_${facts.glibc} (${facts.newestSymbols.join(', ')})` : ''}` +
        `; exports ${facts.exports.join(', ')}; stripped\n`,
    );
  }
  const mainDir = stageMain(targets);
  if (opts.wasm === 'skip' || (opts.wasm === 'auto' && !wasmAvailable())) {
    process.stdout.write('wasm32-wasi: not built (--wasm skip, or its toolchain is missing)\n');
  } else {
    const wasm = opts.prebuilt['wasm32-wasi'] || buildWasm();
    const facts = checkWasm(wasm);
    stageWasm(mainDir, wasm);
    packed.wasm = facts;
    process.stdout.write(
      `wasm32-wasi: ${facts.bytes} bytes; imports from ${facts.imports.join(', ')}\n`,
    );
  }
  packed.main = pack(mainDir, opts.out);
  packed.dependencies = packRuntime(opts.out);
  writeJson(path.join(opts.out, 'packages.json'), packed);
  for (const info of [packed.main, ...Object.values(packed.platforms)]) {
    process.stdout.write(
      `${path.basename(info.file)}: ${info.size} bytes packed, ` +
        `${info.unpackedSize} unpacked, ${info.files.length} files\n`,
    );
  }
}

main();
