// Finds and loads the native addon: MODPATH_ADDON_PATH when set, else the prebuilt binary of the
// platform package for this machine, else a source build in build/, else one error that says
// what was looked for and how to build from source. What is found is checked to be a whole
// library before it is loaded, and this version's addon after.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

// The targets that have a prebuilt platform package, by `platform-arch[-libc]`.
const TARGETS = Object.freeze([
  'linux-x64-gnu',
  'linux-arm64-gnu',
  'win32-x64',
  // Alpine and other musl systems, 32-bit Arm (armv7, hard float) and macOS.
  'linux-x64-musl',
  'linux-arm64-musl',
  'linux-arm-gnueabihf',
  'darwin-x64',
  'darwin-arm64',
]);
const BUILD_HINT =
  'build from source with `npx modpath-build` in your project (it needs CMake ' +
  '3.20+, g++ 12+ or clang 14+, and the RapidJSON headers; it names any that is missing)';

// glibc or musl: the C library this process has mapped, by its file name (the map is read in
// well under a millisecond), else as Node.js's report says (which takes several: the report
// gathers much more). Other systems have no libc part in their name.
function libcOf(platform, report, maps = () => fs.readFileSync('/proc/self/maps', 'utf8')) {
  if (platform !== 'linux') return '';
  try {
    const mapped = maps();
    // musl's C library is its dynamic loader; glibc's is libc.so.6.
    if (/\/(?:ld-musl-|libc\.musl-)[^/\n]*$/m.test(mapped)) return 'musl';
    if (/\/libc\.so\.6$/m.test(mapped)) return 'gnu';
  } catch {
    // no /proc: the report answers
  }
  try {
    const header = report().header;
    return header && header.glibcVersionRuntime ? 'gnu' : 'musl';
  } catch {
    return 'gnu';
  }
}

function nodeReport() {
  // The network part of the report can take seconds (it resolves host names); it is not needed.
  const exclude = process.report.excludeNetwork;
  process.report.excludeNetwork = true;
  try {
    return process.report.getReport();
  } finally {
    process.report.excludeNetwork = exclude;
  }
}

function targetOf(platform, arch, libc) {
  // 32-bit Arm's glibc ABI is named by its float calling convention: Node.js runs on the
  // hard-float one only.
  if (arch === 'arm' && libc === 'gnu') return `${platform}-arm-gnueabihf`;
  return libc ? `${platform}-${arch}-${libc}` : `${platform}-${arch}`;
}

function packageOf(target) {
  return `modpath-${target}`;
}

function notFound(message, details) {
  const err = new Error(message);
  err.code = 'MODPATH_ADDON_NOT_FOUND';
  Object.assign(err, details);
  return err;
}

// A platform package whose package.json cannot be found or read as JSON.
function damaged(name, target, cause) {
  return notFound(
    `modpath: the package ${name} is damaged (${cause.message}); reinstall ` +
      `modpath, or ${BUILD_HINT}.`,
    { cause, target, packageName: name },
  );
}

// The functions every build registers; with `version`, what makes a module modpath's addon.
const FUNCTIONS = Object.freeze([
  'create',
  'createExternalCache',
  'createWithExternalCache',
  'resolve',
  'loadSideEffects',
  'purgeCache',
  'resolveDetailed',
  'hasSideEffects',
  'resolveAsync',
  'resolveBatch',
  'resolveWithDependencies',
  'resolveWithTrace',
  'tryResolve',
  'resolveTypes',
  'resolveForBundler',
  'resolveMany',
  'resolvePacked',
  'resolverFor',
]);

// Mach-O's magic numbers, both byte orders, thin and universal: such a binary is left to the
// loader.
const MACHO = [0xfeedface, 0xfeedfacf, 0xcefaedfe, 0xcffaedfe, 0xcafebabe, 0xbebafeca];

// Why the file cannot be a whole native library, or null when it may be one. A library is mapped
// from its file as its headers describe it, and a file cut short (an interrupted download or
// copy) then ends the process with SIGBUS when the loader touches a page past its end, where no
// exception can be caught: so the headers, and every segment and section they describe, must
// lie within the file before it is loaded. Formats other than ELF and PE are left to the loader.
function binaryProblem(file) {
  let fd;
  try {
    fd = fs.openSync(file, 'r');
  } catch (err) {
    return `it cannot be opened (${err.message})`;
  }
  try {
    const stat = fs.fstatSync(fd);
    if (!stat.isFile()) return 'it is not a file';
    const size = stat.size;
    // `length` bytes from `offset`, or null where the file ends first.
    const at = (offset, length) => {
      if (offset + length > size) return null;
      const buf = Buffer.alloc(length);
      return fs.readSync(fd, buf, 0, length, offset) === length ? buf : null;
    };
    const head = at(0, 64);
    if (!head) return `it is too short to be a native library (${size} bytes)`;
    if (head.readUInt32BE(0) === 0x7f454c46) return elfProblem(head, size, at);
    if (head.readUInt16LE(0) === 0x5a4d) return peProblem(head, size, at);
    if (MACHO.includes(head.readUInt32BE(0))) return null;
    return 'it is not a native library';
  } finally {
    fs.closeSync(fd);
  }
}

function cutShort(needed, size) {
  return `it is cut short: its headers describe ${needed} bytes, and the file has ${size}`;
}

// Where ELF's fields lie, by class (1: 32-bit, 2: 64-bit): the header's table offsets and sizes,
// and in each program header and section header the type, file offset and file size.
const ELF_LAYOUT = {
  1: { phoff: 0x1c, shoff: 0x20, tables: 0x2a, ph: [32, 0, 4, 16], sh: [40, 4, 16, 20], wide: 4 },
  2: { phoff: 0x20, shoff: 0x28, tables: 0x36, ph: [56, 0, 8, 32], sh: [64, 4, 24, 32], wide: 8 },
};

// An ELF file, 32-bit (32-bit Arm) or 64-bit: the program and section header tables, every
// segment the loader maps and every section that has bytes in the file.
function elfProblem(head, size, at) {
  const little = head[5] === 1;
  const layout = ELF_LAYOUT[head[4]];
  if (!layout || (head[5] !== 1 && head[5] !== 2)) return null;
  const u16 = (b, o) => (little ? b.readUInt16LE(o) : b.readUInt16BE(o));
  const u32 = (b, o) => (little ? b.readUInt32LE(o) : b.readUInt32BE(o));
  const u64 = (b, o) => Number(little ? b.readBigUInt64LE(o) : b.readBigUInt64BE(o));
  const word = layout.wide === 8 ? u64 : u32;
  const [phoff, shoff] = [word(head, layout.phoff), word(head, layout.shoff)];
  const [phsize, phnum] = [u16(head, layout.tables), u16(head, layout.tables + 2)];
  const [shsize, shnum] = [u16(head, layout.tables + 4), u16(head, layout.tables + 6)];
  const [phMin, phType, phOffset, phFileSize] = layout.ph;
  const [shMin, shType, shOffset, shFileSize] = layout.sh;
  if ((phnum > 0 && phsize < phMin) || (shnum > 0 && shsize < shMin)) {
    return 'its headers are damaged';
  }
  const headerSize = layout.wide === 8 ? 64 : 52;
  let needed = Math.max(headerSize, phoff + phnum * phsize, shnum > 0 ? shoff + shnum * shsize : 0);
  if (needed > size) return cutShort(needed, size);
  const programs = at(phoff, phnum * phsize);
  for (let i = 0; i < phnum; i++) {
    const o = i * phsize;
    // PT_NULL entries describe nothing.
    if (u32(programs, o + phType) !== 0) {
      needed = Math.max(needed, word(programs, o + phOffset) + word(programs, o + phFileSize));
    }
  }
  const sections = at(shoff, shnum * shsize);
  for (let i = 0; i < shnum; i++) {
    const o = i * shsize;
    const type = u32(sections, o + shType);
    // SHT_NULL and SHT_NOBITS (.bss) have no bytes in the file.
    if (type !== 0 && type !== 8) {
      needed = Math.max(needed, word(sections, o + shOffset) + word(sections, o + shFileSize));
    }
  }
  return needed > size ? cutShort(needed, size) : null;
}

// A PE file (a Windows DLL): its headers and the raw data of every section.
function peProblem(head, size, at) {
  const peAt = head.readUInt32LE(0x3c);
  const coff = at(peAt, 24);
  if (!coff) return cutShort(peAt + 24, size);
  if (coff.readUInt32BE(0) !== 0x50450000) return 'it is not a native library';
  const count = coff.readUInt16LE(6);
  const table = peAt + 24 + coff.readUInt16LE(20);
  let needed = table + count * 40;
  const sections = at(table, count * 40);
  if (!sections) return cutShort(needed, size);
  for (let i = 0; i < count; i++) {
    const raw = sections.readUInt32LE(i * 40 + 16);
    if (raw > 0) needed = Math.max(needed, sections.readUInt32LE(i * 40 + 20) + raw);
  }
  return needed > size ? cutShort(needed, size) : null;
}

// Why a loaded module is not this version's addon, or null when it is.
function addonProblem(addon, version) {
  const missing = FUNCTIONS.filter((f) => typeof (addon && addon[f]) !== 'function');
  if (missing.length > 0 || typeof addon.version !== 'string') {
    return (
      "it is not modpath's addon" +
      (missing.length > 0 ? ` (it has no ${missing.join(', ')})` : ' (it names no version)')
    );
  }
  if (addon.version !== version) return `it is modpath ${addon.version}'s addon, not ${version}'s`;
  return null;
}

// Where the addon comes from on this machine, or an Error saying why none can be loaded.
// Everything it reads is a parameter, so that another platform can be simulated.
function locate({
  platform = process.platform,
  arch = process.arch,
  libc = libcOf(platform, nodeReport),
  envPath = process.env.MODPATH_ADDON_PATH,
  root = __dirname,
  version = require('./package.json').version,
  resolvePackage = (name) => require.resolve(`${name}/package.json`, { paths: [root] }),
  exists = fs.existsSync,
} = {}) {
  if (envPath) return { path: path.resolve(envPath), from: 'MODPATH_ADDON_PATH' };
  const target = targetOf(platform, arch, libc);
  const name = packageOf(target);
  let manifest;
  try {
    manifest = resolvePackage(name);
  } catch (err) {
    if (err.code !== 'MODULE_NOT_FOUND') return damaged(name, target, err);
  }
  if (manifest) {
    let found;
    try {
      found = JSON.parse(fs.readFileSync(manifest, 'utf8')).version;
    } catch (err) {
      return damaged(name, target, err);
    }
    if (found !== version) {
      return notFound(
        `modpath ${version} found ${name} ${found}; the binary must come from the ` +
          `same version. Reinstall modpath so that its optional dependency ${name}@${version} ` +
          'is installed with it.',
        { target, packageName: name },
      );
    }
    return { path: path.join(path.dirname(manifest), 'modpath.node'), from: name, target };
  }
  const local = path.join(root, 'build', 'modpath.node');
  if (exists(local)) return { path: local, from: 'build' };
  const why = TARGETS.includes(target)
    ? `its optional dependency ${name} is not installed (installed with --omit=optional or ` +
      '--no-optional, or from a lock file made on another platform?); reinstall modpath, or '
    : `there is no prebuilt binary for ${target} (there are for ${TARGETS.join(', ')}), so ` +
      `no package ${name}; `;
  return notFound(
    `modpath: no native addon for ${target} (Node.js ${process.version}): ${why}` +
      `${BUILD_HINT}. Looked for the package ${name} and for a source build at ${local}.`,
    { target, packageName: name, absent: true },
  );
}

// A native library, whatever its name: require would run a file not named .node as JavaScript.
// A .node file goes through require, which loads each file once.
function loadNative(file) {
  if (path.extname(file) === '.node') return require(file);
  const module = { exports: {} };
  process.dlopen(module, file);
  return module.exports;
}

// The one error for a binary that cannot be used: what it is, where it came from, why, and what
// to do about it.
function refused(where, version, why, cause) {
  let from, remedy;
  const details = { cause, target: where.target };
  if (where.from === 'MODPATH_ADDON_PATH') {
    from = 'MODPATH_ADDON_PATH';
    remedy = `point MODPATH_ADDON_PATH at a build of modpath ${version}, or unset it`;
  } else if (where.from === 'build') {
    from = 'the source build';
    remedy = BUILD_HINT.replace(/^build from source/, 'build it again');
  } else {
    from = `the package ${where.from}`;
    remedy = `reinstall modpath, or ${BUILD_HINT}`;
    details.packageName = where.from;
  }
  return notFound(
    `modpath: the binary ${where.path} (from ${from}) cannot be used: ${why}; ` + `${remedy}.`,
    details,
  );
}

// The native addon, checked before it is loaded (a file cut short would end the process) and
// after (a module that is not this version's addon would be used as one). `loadBinary` loads a
// file that passed the first check.
function loadNativeAddon(options = {}) {
  const where = locate(options);
  if (where instanceof Error) throw where;
  const version = options.version || require('./package.json').version;
  const loadBinary = options.loadBinary || loadNative;
  const problem = binaryProblem(where.path);
  if (problem) throw refused(where, version, problem);
  let addon;
  try {
    addon = loadBinary(where.path);
  } catch (err) {
    throw refused(where, version, `it did not load (${err.message})`, err);
  }
  const notOurs = addonProblem(addon, version);
  if (notOurs) throw refused(where, version, notOurs);
  return addon;
}

// --- The WebAssembly build -------------------------------------------------------------------
// modpath.wasm, packed in wasm/ (a checkout's build of it: build-wasm32-wasi/), runs wherever
// Node.js has WASI. It is used where no native binary matches this machine, when asked with
// MODPATH_FORCE_WASM=1, and where a native binary was found but cannot be used (one warning says
// why). A binary named by MODPATH_ADDON_PATH is never replaced: it was asked for.
function wasmFilesOf(root) {
  return [
    path.join(root, 'wasm', 'modpath.wasm'),
    path.join(root, 'build-wasm32-wasi', 'modpath.wasm'),
  ];
}

function loadWasmAddon(file, version, loadWasm) {
  const where = { path: file, from: 'the WebAssembly build' };
  let addon;
  try {
    addon = loadWasm(file);
  } catch (err) {
    // V8 reserves about 10 GiB of address space for a WebAssembly memory (its bounds checks are
    // guard pages), which a smaller `ulimit -v` refuses whatever the module would use.
    const hint = /Cannot allocate Wasm memory/.test(err.message)
      ? '; V8 reserves about 10 GiB of address space for it: raise the address-space limit ' +
        '(ulimit -v), or run Node.js with --disable-wasm-trap-handler'
      : '';
    throw notFound(`modpath: the WebAssembly build ${file} did not load (${err.message})${hint}`, {
      cause: err,
    });
  }
  const notOurs = addonProblem(addon, version);
  if (notOurs)
    throw notFound(`modpath: the WebAssembly build ${where.path} cannot be used: ${notOurs}`);
  return addon;
}

// The addon: native where it can be, else the WebAssembly build.
function load(options = {}) {
  const {
    root = __dirname,
    exists = fs.existsSync,
    forceWasm = process.env.MODPATH_FORCE_WASM === '1',
    // WASI's paths are POSIX ones, preopened as `/`: Windows paths (C:\\...) have no place there.
    wasmFile = (options.platform || process.platform) === 'win32'
      ? null
      : wasmFilesOf(root).find((f) => exists(f)) || null,
    loadWasm = (file) => require('./lib/wasm/node.js').load(file),
    warn = (message) => process.emitWarning(message, { code: 'MODPATH_WASM_FALLBACK' }),
  } = options;
  const version = options.version || require('./package.json').version;
  if (forceWasm) {
    if (!wasmFile) {
      throw notFound(
        `modpath: MODPATH_FORCE_WASM=1 asks for the WebAssembly build, and there is none ` +
          `(looked for ${wasmFilesOf(root).join(' and ')}); reinstall modpath, or unset it.`,
      );
    }
    return loadWasmAddon(wasmFile, version, loadWasm);
  }
  const envPath = 'envPath' in options ? options.envPath : process.env.MODPATH_ADDON_PATH;
  try {
    return loadNativeAddon(options);
  } catch (err) {
    if (!wasmFile || envPath || err.code !== 'MODPATH_ADDON_NOT_FOUND') throw err;
    // No binary for this machine at all is what the WebAssembly build is for: nothing to say.
    // One that is there and cannot be used is a fault worth a warning.
    if (!err.absent)
      warn(`${err.message.replace(/\.$/, '')}; the WebAssembly build is used instead.`);
    return loadWasmAddon(wasmFile, version, loadWasm);
  }
}

module.exports = { load, locate, libcOf, binaryProblem, TARGETS, FUNCTIONS, packageOf, targetOf };
