// Finds and loads the native addon: MODPATH_ADDON_PATH when set, else the prebuilt binary of the
// platform package for this machine, else a source build in build/, else one error that says
// what was looked for and how to build from source.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

// The targets that have a prebuilt platform package, by `platform-arch[-libc]`.
const TARGETS = Object.freeze(['linux-x64-gnu', 'linux-arm64-gnu', 'win32-x64']);
const BUILD_HINT = 'build from source with `npx modpath-build` in your project (it needs CMake ' +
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
    if (err.code !== 'MODULE_NOT_FOUND') throw err;
  }
  if (manifest) {
    const found = JSON.parse(fs.readFileSync(manifest, 'utf8')).version;
    if (found !== version) {
      return notFound(`modpath ${version} found ${name} ${found}; the binary must come from the ` +
        `same version. Reinstall modpath so that its optional dependency ${name}@${version} ` +
        'is installed with it.', { target, packageName: name });
    }
    return { path: path.join(path.dirname(manifest), 'modpath.node'), from: name, target };
  }
  const local = path.join(root, 'build', 'modpath.node');
  if (exists(local)) return { path: local, from: 'build' };
  const why = TARGETS.includes(target) ?
    `its optional dependency ${name} is not installed (installed with --omit=optional or ` +
      '--no-optional, or from a lock file made on another platform?); reinstall modpath, or ' :
    `there is no prebuilt binary for ${target} (there are for ${TARGETS.join(', ')}), so ` +
      `no package ${name}; `;
  return notFound(`modpath: no native addon for ${target} (Node.js ${process.version}): ${why}` +
    `${BUILD_HINT}. Looked for the package ${name} and for a source build at ${local}.`,
  { target, packageName: name });
}

function load(options) {
  const where = locate(options);
  if (where instanceof Error) throw where;
  try {
    return require(where.path);
  } catch (err) {
    if (where.from === 'MODPATH_ADDON_PATH' || where.from === 'build') throw err;
    throw notFound(`modpath: ${where.from} is installed but its binary ${where.path} did not ` +
      `load (${err.message}); reinstall modpath, or ${BUILD_HINT}.`,
    { cause: err, target: where.target, packageName: where.from });
  }
}

module.exports = { load, locate, libcOf, TARGETS, packageOf, targetOf };
