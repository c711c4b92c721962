'use strict';
// modpath as TypeScript's module resolution, for a compiler host or a language-service host:
//   const ts = require('typescript');
//   const { withModpath } = require('modpath/typescript');
//   const host = withModpath(ts.createCompilerHost(options), { typescript: ts });
//   const program = ts.createProgram({ rootNames, options, host });
// Each import is resolved by modpath's declaration rules (`resolveTypes`) with the program's
// `moduleResolution` and the import's own resolution mode, so editors and tsc-based tools see
// the files tsc would; the answer carries the paths it looked at and rests on, for the host's
// watchers.
const nodePath = require('node:path');
const { Resolver } = require('../../index.js');

const SUPPORTED = { 3: 'node16', 99: 'nodenext', 100: 'bundler' };
const MODE = { 1: 'require', 99: 'import' };
// Longest first: `.d.ts` before `.ts`.
const EXTENSIONS = [
  '.d.mts',
  '.d.cts',
  '.d.ts',
  '.mts',
  '.cts',
  '.tsx',
  '.ts',
  '.mjs',
  '.cjs',
  '.jsx',
  '.js',
  '.json',
];
const TS_SOURCE = new Set(['.ts', '.tsx', '.mts', '.cts', '.d.ts', '.d.mts', '.d.cts']);

function loadTypeScript() {
  try {
    return require(require.resolve('typescript', { paths: [process.cwd(), __dirname] }));
  } catch {
    throw new Error(
      'modpath/typescript: pass the TypeScript module as `typescript` (none found from the working directory)',
    );
  }
}

function extensionOf(file) {
  const lower = file.toLowerCase();
  for (const ext of EXTENSIONS) if (lower.endsWith(ext)) return ext;
  // A declaration of an arbitrary extension (`styles.d.css.ts`) is a `.d.ts` to TypeScript.
  return /\.d\.[^./]+\.ts$/.test(lower) ? '.d.ts' : nodePath.extname(file);
}

// TypeScript writes every path with `/`, on Windows too.
const forTypeScript = nodePath.sep === '\\' ? (p) => p.replace(/\\/g, '/') : (p) => p;

function isRelative(name) {
  return /^\.\.?(\/|$)/.test(name) || nodePath.isAbsolute(name);
}

// `paths` of compiler options given without a tsconfig file: the candidates of the pattern that
// matches best (an exact key, else the longest prefix), TypeScript's order.
function pathsCandidates(name, options, cwd) {
  const { paths } = options;
  if (!paths || isRelative(name)) return null;
  const base = options.pathsBasePath ?? options.baseUrl ?? cwd;
  let best = null;
  for (const key of Object.keys(paths)) {
    const star = key.indexOf('*');
    if (star === -1) {
      if (key === name) {
        best = { key, matched: '' };
        break;
      }
      continue;
    }
    const prefix = key.slice(0, star);
    const suffix = key.slice(star + 1);
    if (
      name.length >= prefix.length + suffix.length &&
      name.startsWith(prefix) &&
      name.endsWith(suffix) &&
      (!best || prefix.length > best.key.indexOf('*'))
    ) {
      best = { key, matched: name.slice(prefix.length, name.length - suffix.length) };
    }
  }
  if (!best) return null;
  return paths[best.key].map((s) => nodePath.resolve(base, s.replace('*', best.matched)));
}

// The host's view of the files as modpath's `fileSystem`: what an editor holds unsaved, or a
// virtual tree, is found as TypeScript's own resolution finds it through the same host.
function hostFileSystem(host, ts) {
  const directoryExists = host.directoryExists
    ? (p) => host.directoryExists(p)
    : (p) => ts.sys.directoryExists(p);
  const FILE = { mode: 0o100644 };
  const DIR = { mode: 0o040755 };
  const stat = (p) => {
    if (p.length > 1 && /[\\/]$/.test(p)) return directoryExists(p) ? DIR : undefined;
    if (host.fileExists(p)) {
      const time = host.getModifiedTime?.(p)?.getTime();
      return time === undefined ? FILE : { ...FILE, mtimeMs: time };
    }
    return directoryExists(p) ? DIR : undefined;
  };
  return {
    statSync: stat,
    lstatSync: stat,
    readFileSync(p) {
      const text = host.readFile(p);
      if (text === undefined) {
        throw Object.assign(new Error(`ENOENT: no such file, open '${p}'`), { code: 'ENOENT' });
      }
      return text;
    },
    realpathSync: (p) => (host.realpath ? host.realpath(p) : p),
  };
}

function createModuleResolver(settings = {}) {
  const {
    typescript,
    fallbackToTypeScript = false,
    tsconfig,
    typescriptVersion,
    resolver: given,
    host,
    ...resolverOptions
  } = settings;
  const ts = typescript ?? loadTypeScript();
  if (host) resolverOptions.fileSystem = hostFileSystem(host, ts);
  // A prerelease (`5.9.0-beta`, `6.0.0-dev.20250101`) matches `typesVersions` as its release does.
  const version = /^\d+(\.\d+){0,2}/.exec(typescriptVersion ?? ts.version)?.[0] ?? '5.9';
  const resolver = given ?? new Resolver(resolverOptions);
  if (typeof resolver.resolveTypes !== 'function') {
    throw new Error('modpath/typescript: this build of modpath has no resolveTypes');
  }
  const cwd = process.cwd();
  // TypeScript's own resolution, for `fallbackToTypeScript`, sharing one cache per options object.
  const tsCaches = new WeakMap();
  const tsHost = {
    fileExists: ts.sys.fileExists,
    readFile: ts.sys.readFile,
    directoryExists: ts.sys.directoryExists,
    realpath: ts.sys.realpath,
    getCurrentDirectory: () => cwd,
    getDirectories: ts.sys.getDirectories,
  };

  function viaTypeScript(name, containingFile, options, mode, redirected) {
    let cache = tsCaches.get(options);
    if (!cache) {
      cache = ts.createModuleResolutionCache(cwd, (f) => f, options);
      tsCaches.set(options, cache);
    }
    return ts.resolveModuleName(name, containingFile, options, tsHost, cache, redirected, mode);
  }

  function ask(baseDir, request, query) {
    let answer;
    try {
      answer = resolver.resolveTypes(baseDir, request, query);
    } catch (err) {
      // A request modpath cannot take (a bad package.json on the way, say) is not found, as
      // TypeScript answers it; a fault of the call itself is not hidden.
      if (err && typeof err.kind === 'string') return { found: null, failure: err };
      throw err;
    }
    if (answer && typeof answer.resolvedFileName === 'string') return { found: answer };
    return { found: null, failure: answer };
  }

  function toTypeScript(name, answer, failed, affecting) {
    const resolvedModule = {
      resolvedFileName: forTypeScript(answer.resolvedFileName),
      // TypeScript's Extension follows from the name alone (`.d.ts` rather than `.ts`).
      extension: extensionOf(answer.resolvedFileName),
      isExternalLibraryImport: Boolean(answer.isExternalLibraryImport),
      // The request named the TypeScript file itself (`./util.ts`): tsc allows that only with
      // allowImportingTsExtensions, and needs to know to say so.
      resolvedUsingTsExtension:
        TS_SOURCE.has(extensionOf(name)) &&
        nodePath.basename(answer.resolvedFileName) === nodePath.basename(name),
    };
    if (answer.packageId) {
      resolvedModule.packageId = {
        name: answer.packageId.name,
        subModuleName: answer.packageId.subModuleName,
        version: answer.packageId.version,
      };
    }
    return { resolvedModule, failedLookupLocations: failed, affectingLocations: affecting };
  }

  // One request: the answer TypeScript's resolveModuleName gives, by modpath.
  function resolveModuleName(name, containingFile, compilerOptions, mode, redirected) {
    const options = redirected?.commandLine?.options ?? compilerOptions ?? {};
    const kind = options.moduleResolution ?? ts.getEmitModuleResolutionKind(options);
    const moduleResolution = SUPPORTED[kind];
    if (!moduleResolution) {
      if (fallbackToTypeScript)
        return viaTypeScript(name, containingFile, compilerOptions, mode, redirected);
      throw new Error(
        `modpath/typescript: moduleResolution ${ts.ModuleResolutionKind[kind] ?? kind} is not ` +
          'resolved by modpath (bundler, node16 and nodenext are); set `fallbackToTypeScript: true` for ' +
          "TypeScript's own",
      );
    }
    const resolutionMode =
      MODE[mode] ?? (moduleResolution === 'bundler' ? 'import' : defaultMode(containingFile));
    const query = { moduleResolution, resolutionMode, typescriptVersion: version };
    const config = tsconfig ?? options.configFilePath;
    if (config) query.tsconfig = config;
    const baseDir = nodePath.dirname(containingFile);
    const failed = [];
    const affecting = [];
    const note = (a) => {
      if (!a) return;
      if (a.failedLookupLocations) failed.push(...a.failedLookupLocations.map(forTypeScript));
      if (a.affectingLocations) affecting.push(...a.affectingLocations.map(forTypeScript));
    };
    // Without a tsconfig file to read them from, `paths` and `baseUrl` of the options apply
    // here, before the request as written: the matching pattern's candidates, or when none
    // matches, the name under `baseUrl`.
    if (!config) {
      let candidates = pathsCandidates(name, options, cwd);
      if (!candidates && !isRelative(name) && options.baseUrl) {
        candidates = [nodePath.resolve(options.baseUrl, name)];
      }
      for (const candidate of candidates ?? []) {
        const r = ask(baseDir, candidate, query);
        note(r.found ?? r.failure);
        if (r.found) {
          const found = {
            ...r.found,
            isExternalLibraryImport: /[\\/]node_modules[\\/]/.test(r.found.resolvedFileName),
          };
          return toTypeScript(name, found, failed, affecting);
        }
      }
    }
    const r = ask(baseDir, name, query);
    note(r.found ?? r.failure);
    if (r.found) return toTypeScript(name, r.found, failed, affecting);
    if (fallbackToTypeScript) {
      const theirs = viaTypeScript(name, containingFile, compilerOptions, mode, redirected);
      if (theirs.resolvedModule) return theirs;
    }
    return {
      resolvedModule: undefined,
      failedLookupLocations: failed,
      affectingLocations: affecting,
    };
  }

  // The host hook of TypeScript 5: each literal with the mode TypeScript gives its place.
  function resolveModuleNameLiterals(
    literals,
    containingFile,
    redirected,
    options,
    containingSourceFile,
  ) {
    const modeOptions = redirected?.commandLine?.options ?? options;
    return literals.map((literal) =>
      resolveModuleName(
        literal.text,
        containingFile,
        options,
        containingSourceFile
          ? ts.getModeForUsageLocation(containingSourceFile, literal, modeOptions)
          : undefined,
        redirected,
      ),
    );
  }

  // The older hook: names without their places, so each takes the mode of its index.
  function resolveModuleNames(
    names,
    containingFile,
    reusedNames,
    redirected,
    options,
    containingSourceFile,
  ) {
    return names.map((name, i) => {
      const mode =
        containingSourceFile && i < containingSourceFile.imports.length
          ? ts.getModeForResolutionAtIndex(containingSourceFile, i, options)
          : undefined;
      return resolveModuleName(name, containingFile, options, mode, redirected).resolvedModule;
    });
  }

  return {
    resolveModuleName,
    resolveModuleNameLiterals,
    resolveModuleNames,
    purge: (paths) => resolver.purge(paths),
    resolver,
  };
}

// Files of no declared format: CommonJS unless the extension says ESM.
function defaultMode(file) {
  return /\.m[jt]s$/i.test(file) ? 'import' : 'require';
}

// The host with modpath's resolveModuleNameLiterals (and the older resolveModuleNames), returned;
// `hostFileSystem: true` has modpath read the files through the host.
function withModpath(host, settings = {}) {
  const { hostFileSystem: throughHost = false, ...rest } = settings;
  const modules = createModuleResolver(throughHost ? { ...rest, host } : rest);
  host.resolveModuleNameLiterals = modules.resolveModuleNameLiterals;
  host.resolveModuleNames = modules.resolveModuleNames;
  return host;
}

module.exports = { createModuleResolver, withModpath };
