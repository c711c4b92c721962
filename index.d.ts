// Types for the modpath package: resolver options, handles, results and thrown errors.

declare const resolverBrand: unique symbol;
declare const cacheBrand: unique symbol;

/**
 * An opaque resolver made by {@link create} or {@link createWithExternalCache}. The resolver
 * lives as long as JavaScript can reach the handle.
 */
export type ResolverHandle = { readonly [resolverBrand]: true };

/**
 * An opaque cache of parsed package metadata made by {@link createExternalCache}, shared by every
 * resolver made from it. Dropping the handle does not disturb resolvers that still use the cache.
 */
export type CacheHandle = { readonly [cacheBrand]: true };

/** One alias: a request starting with `key` is resolved again with `key` replaced by `value`. */
export interface AliasEntry {
  /**
   * What the request is matched with. Required. A plain prefix of the request (`@app` matches
   * `@app/x`, and `@apple` too); `name$` matches the request `name` exactly, and the value
   * replaces it whole; with a `*` (`@c/*`), the request's text in place of the star takes the
   * place of each `*` of the value. A value is resolved from the call's base directory like any
   * request, so a relative one names a different directory from each base.
   */
  key: string;
  /**
   * The replacement for `key`. When missing (or `null`/`undefined`), every request starting with
   * `key` is ignored: `resolve` answers {@link IGNORED}.
   */
  value?: string | null;
}

/**
 * The aliases as entries, or as an object whose keys (read as {@link AliasEntry.key} is) map to a
 * value, several values tried in order, or `false` (the request maps to nothing):
 * `{ "@app": "/proj/src", "lib$": "lib/dist/index.js", "@c/*": ["/proj/c/*", "/proj/d/*"],
 * fsevents: false }`. A key given several values is as several entries with that key.
 */
export type AliasOption =
  readonly AliasEntry[] | Readonly<Record<string, string | false | readonly (string | false)[]>>;

/**
 * Options of {@link create} and {@link createWithExternalCache}. Every key may be left out, or
 * given as `null` or `undefined`, to keep its default; a given value replaces the default whole
 * (lists are not merged). Values are type-checked strictly: no coercion.
 */
export interface ResolverOptions {
  /**
   * Extensions appended to a path when looking for a file, tried in order (an empty string tries
   * the path as written). Default: `[".js", ".json", ".node"]`.
   */
  extensions?: readonly string[] | null;
  /**
   * Whether a path must have one of `extensions` appended: `true` never accepts the path as
   * written (unless `""` is in `extensions`), `false` always tries it first. Default: decided from
   * `extensions`, enforced exactly when one of them is the empty string.
   */
  enforceExtension?: boolean | null;
  /** Request rewrites, tried in order; the first that resolves wins. Default: `[]`. */
  alias?: AliasOption | null;
  /** Whether the object form of the `browser` field of `package.json` applies. Default: `false`. */
  browserField?: boolean | null;
  /**
   * The conditions matched in `exports` and `imports` fields; a set, so order and duplicates
   * do not matter. Default: `["node"]`.
   */
  conditionNames?: readonly string[] | null;
  /**
   * Whether a found path is turned into its real path with every symbolic link resolved; when
   * `false` it is only normalized lexically (`.` and `..` removed). Default: `true`.
   */
  symlinks?: boolean | null;
  /** The file name of package description files. Default: `"package.json"`. */
  descriptionFile?: string | null;
  /**
   * Description file names tried in order in each directory, the first found being the one
   * (`["package.json5", "package.json"]`); given, they replace `descriptionFile`. Default: `[]`,
   * `descriptionFile` alone.
   */
  descriptionFiles?: readonly string[] | null;
  /** File names (without extension) tried in a directory, in order. Default: `["index"]`. */
  mainFiles?: readonly string[] | null;
  /** Description file keys naming a directory's entry file, in order. Default: `["main"]`. */
  mainFields?: readonly string[] | null;
  /**
   * Where bare requests are looked up, in order, each entry to its end: a directory name
   * (`"node_modules"`, `"web_modules"`) in the base directory and each directory above it, an
   * absolute path in that directory alone. The package's `package.json` (`exports`,
   * `browser`, main fields) applies in each as in `node_modules`. Any other entry (`""`, `"./src"`,
   * `"src/lib"`) is rejected with code `"InvalidArg"`. Default: `["node_modules"]`.
   */
  modules?: readonly string[] | null;
  /**
   * Whether a bare request such as `util` is first tried as `./util`. Default: `false`.
   */
  preferRelative?: boolean | null;
  /**
   * A tsconfig file whose `compilerOptions.baseUrl` and `paths` map requests first (its `extends`
   * chain is followed, an array of bases too, and its project `references` hand a base directory
   * inside a referenced project to that project's own tsconfig), or `"auto"`: for each base
   * directory the nearest `tsconfig.json` above it, read as TypeScript reads it (each of
   * `baseUrl` and `paths` whole from the nearest file setting it, relative to that file; the
   * longest matching pattern; bare requests also under `baseUrl`). Default: none.
   */
  tsconfigPath?: string | null;
  /**
   * Remember file tests, modification times and final paths in the resolver's cache, so that a
   * warm resolve asks the file system nothing. Answers then stay as first learned until
   * {@link purgeCache} forgets them (watch mode). Default: false (every resolve asks the file
   * system).
   */
  fileSystemCache?: boolean | null;
  /**
   * Apply `alias` to requests made from inside a `node_modules` directory too (`react` ->
   * `preact/compat` for dependencies, ignoring `fsevents` where a dependency requires it).
   * Default: false (aliases apply to the project's own requests only).
   */
  aliasInNodeModules?: boolean | null;
  /**
   * An extension and the extensions tried in its place, in order: with
   * `{ ".js": [".ts", ".tsx", ".js"] }` a request for `./util.js` finds `./util.ts`. Applies
   * wherever a file is looked for by the path as written (relative requests, aliases, tsconfig
   * `paths`, `exports` and `imports` targets); when none of the listed files exists, that path
   * is not found. Default: none.
   */
  extensionAlias?: Readonly<Record<string, readonly string[]>> | null;
  /**
   * Entries like `alias`, tried only once a request was not found (polyfills of Node built-ins
   * for browser builds). Not tried after other failures, such as a broken package.json.
   * Default: none.
   */
  fallback?: AliasOption | null;
  /**
   * A relative or absolute request names its file exactly, as Node and webpack take the imports
   * of an ES module: no extension is added and a directory is no answer (neither its main fields
   * nor its main files). `extensionAlias` still applies (`./x.js` finds `x.ts`); bare requests,
   * and what aliases, main fields and other rewrites lead to, are looked for as usual.
   * Default: false.
   */
  fullySpecified?: boolean | null;
  /**
   * Description file fields that map requests as the object form of `browser` does, applied in
   * order (with `browser` after them when `browserField` is on). Default: `[]` (only `browser`,
   * as `browserField` says).
   */
  aliasFields?: readonly string[] | null;
  /** Names of the `exports` field: the first that a description file has is used. Default: `["exports"]`. */
  exportsFields?: readonly string[] | null;
  /** Names of the `imports` field: the first that a description file has is used. Default: `["imports"]`. */
  importsFields?: readonly string[] | null;
  /**
   * The runtime's built-in module names, as `require('node:module').builtinModules` lists them
   * (the addon keeps no list of its own). With it, a request that is a listed name or starts
   * with `node:` answers `node:<name>` before any lookup, so an installed package of the same
   * name (`node_modules/events`) is shadowed, as in Node.js; a name listed only with the
   * prefix (`node:test`) is a built-in only with it. Default: null, no request is a built-in.
   */
  builtins?: readonly string[] | null;
  /**
   * A file system asked instead of the disk: an object with the synchronous methods of
   * `node:fs` (memfs, webpack's input file system, `node:fs` itself). See
   * {@link ResolverFileSystem}. Its methods are called only on the JavaScript thread, within a
   * call: `resolveAsync` and `resolveBatch` then work on that thread too. Default: the disk.
   */
  fileSystem?: ResolverFileSystem | null;
  /**
   * Directories a server-relative request (`/src/app`, one starting with `/`) is looked for
   * under, in order, as webpack's `resolve.roots`: `/src/app` from root `/proj` is
   * `/proj/src/app`. The request is an absolute path too: it is tried as written after the
   * roots (before them with `preferAbsolute`), so `/proj/src/app` itself still resolves.
   * Applies to alias values starting with `/` too. Absolute paths only. Default: none.
   */
  roots?: readonly string[] | null;
  /**
   * Try a request starting with `/` as the absolute path first, and under `roots` only when
   * that finds nothing. Default: false (the roots first).
   */
  preferAbsolute?: boolean | null;
  /**
   * What every answer must satisfy, each of them: an absolute path is a directory the answer
   * must be in (or be), a pattern (a RegExp, or `{ source, flags }` as a RegExp has them, for
   * JSON) one its path must match. The answer's final path is tested (its links resolved,
   * unless `symlinks` is false). A candidate that fails one is passed over and the next one
   * tried (the next extension, the next `node_modules`); a call that finds nothing else fails
   * with kind `Restricted`, whose message names the path and the restriction. Patterns are
   * read as ECMAScript by the resolver's own matcher: flag `i` counts, `g`, `y`, `d`, `m`, `s`,
   * `u` change nothing for a path; lookbehind, named groups and back-references are refused
   * with code `"InvalidArg"` when the resolver is made. Default: none.
   */
  restrictions?: readonly (string | RegExp | RestrictionPattern)[] | null;
  /**
   * Answer directories instead of files, as webpack's context resolves do for
   * `require.context('./locale')` and `require('./locale/' + name)`: the request must name a
   * directory (relative, absolute, a package directory `pkg` or `pkg/sub`, through `alias` or
   * `roots`), which is the answer, with its query and fragment; no extensions, main fields or
   * main files are tried, and an `exports` target (a file) is no answer. The directory is
   * answered as found: a link to it stays the link, as webpack keeps it. The dependencies
   * (`resolveWithDependencies`) hold the directory. Default: false.
   */
  resolveToContext?: boolean | null;
}

/** A pattern of `restrictions` written out, as a RegExp's `source` and `flags`. */
export interface RestrictionPattern {
  source: string;
  flags?: string;
}

/** What a {@link ResolverFileSystem}'s stat methods answer: a `node:fs` Stats object will do. */
export interface ResolverStats {
  /** The file type bits (`S_IFREG`, `S_IFDIR`, `S_IFLNK`); else `isFile()` and the like tell. */
  mode?: number;
  isFile?(): boolean;
  isDirectory?(): boolean;
  isSymbolicLink?(): boolean;
  /** Last-write time, which tells an edited package.json or tsconfig to be read again. */
  mtimeMs?: number;
  size?: number;
  ino?: number;
  dev?: number;
}

/**
 * The `fileSystem` option. An error with `code` `ENOENT` or `ENOTDIR` means nothing is there;
 * another `E...` code, a path that cannot be asked (as the disk's `EACCES`). Anything else
 * thrown or returned fails the call with an Error of `kind` `"FileSystem"` whose `cause` is what
 * was thrown. Only `statSync` and `readFileSync` are required; without `lstatSync` no path is a
 * link, without `realpathSync` a found path is its own final path.
 */
export interface ResolverFileSystem {
  /** Called with `{ throwIfNoEntry: false }`: `undefined` means nothing is there. */
  statSync(path: string, options?: { throwIfNoEntry?: boolean }): ResolverStats | undefined;
  lstatSync?(path: string, options?: { throwIfNoEntry?: boolean }): ResolverStats | undefined;
  /** The file's bytes (a Buffer or Uint8Array), or its text as a string. */
  readFileSync(path: string): Uint8Array | string;
  realpathSync?(path: string): string | Uint8Array;
  readlinkSync?(path: string): string | Uint8Array;
  /** The names in the directory (strings or Buffers). */
  readdirSync?(path: string): ReadonlyArray<string | Uint8Array>;
}

/** The `sideEffects` of the governing description file when it is a boolean. */
export interface SideEffectsFlag {
  boolVal: boolean;
  arrayVal?: never;
  /** The path of the description file that governs the queried path. */
  pkgFilePath: string;
}

/** The `sideEffects` of the governing description file when it is a list (as written). */
export interface SideEffectsList {
  boolVal?: never;
  arrayVal: string[];
  /** The path of the description file that governs the queried path. */
  pkgFilePath: string;
}

/** The governing description file has no `sideEffects` key. */
export interface SideEffectsUnset {
  boolVal?: never;
  arrayVal?: never;
  /** The path of the description file that governs the queried path. */
  pkgFilePath: string;
}

export type SideEffectsResult = SideEffectsFlag | SideEffectsList | SideEffectsUnset;

/**
 * How Node.js would load a file: `.mjs`/`.mts` "module", `.cjs`/`.cts` "commonjs", `.json`
 * "json", `.node` "addon", any other by the governing package.json's `type` ("module" when it
 * is exactly that string, else "commonjs").
 */
export type ModuleType = 'module' | 'commonjs' | 'json' | 'addon';

/** A found file (or built-in) taken apart. */
export interface DetailedAnswer {
  ignored: false;
  /** The final path, without query and fragment; `node:<name>` for a built-in. */
  path: string;
  /** The request's query (`?raw`), or "". */
  query: string;
  /** The request's fragment (`#top`), or "". */
  fragment: string;
  /** The description file governing the found file; null for a built-in or when none does. */
  packageJsonPath: string | null;
  /** null for a built-in. */
  moduleType: ModuleType | null;
  /** Whether the request named a built-in (with the `builtins` option). */
  builtin: boolean;
}

/** A request mapped to nothing. */
export interface DetailedIgnored {
  ignored: true;
}

export type DetailedResult = DetailedAnswer | DetailedIgnored;

/**
 * Why a resolve or a side-effects query failed, as the resolver core names it:
 * - `NotFound`: nothing was found (the request, or no existing directory on the way up);
 * - `NotExported`: a package's `exports` or `imports` field has no target for the request;
 * - `InvalidPackageTarget`: a target of an `exports` or `imports` field cannot be used as written;
 * - `InvalidPackageConfig`: a description file that cannot be parsed, or a field of the wrong shape;
 * - `InvalidRequest`: a request that no package field can answer (`#`, `#/x`, a trailing `/`), or
 *   a `file:` URL (request or base) that names no path (a host, an encoded `/`, a bad escape);
 * - `InvalidTsconfig`: a tsconfig file that cannot be parsed, or an `extends` chain that cannot be
 *   followed;
 * - `InvalidJson`: text that is not JSON;
 * - `RewriteCycle`: rewrites (aliases, `browser` entries, `imports`) that lead back to a request
 *   still being resolved;
 * - `TooManyRewrites`: a chain of rewrites deeper than 256;
 * - `Restricted`: nothing was found but answers the `restrictions` option refuses;
 * - `Io`: the file system refused a question (a file that cannot be read, a final path);
 * - `Internal`: a broken invariant of the resolver itself;
 * - `UnsupportedScheme`: a URL of a scheme other than `file:` (`http:`, `data:`, `node:` without
 *   `builtins`) that no alias or fallback maps: it names no file.
 */
export type ErrorKind =
  | 'NotFound'
  | 'NotExported'
  | 'InvalidPackageTarget'
  | 'InvalidPackageConfig'
  | 'InvalidRequest'
  | 'InvalidTsconfig'
  | 'InvalidJson'
  | 'RewriteCycle'
  | 'TooManyRewrites'
  | 'Restricted'
  | 'Io'
  | 'Internal'
  | 'UnsupportedScheme'
  /** A {@link ResolverFileSystem} method threw what is no file-system error, or answered wrong. */
  | 'FileSystem';

/** A key of {@link ResolverOptions}. */
export type OptionKey = keyof ResolverOptions;

/**
 * What every function and method throws: `message` says what failed, `code` names the kind of
 * failure ("GenericFailure" for every resolution and side-effects failure; "InvalidArg",
 * "StringExpected", "BooleanExpected", "ObjectExpected" and the like for bad arguments).
 * A native failure that is no answer, such as running out of memory, is thrown as
 * "GenericFailure" too, with a message such as "modpath: out of memory while resolving", and
 * none of the optional properties. The optional properties are set only where they apply, so
 * their presence tells the errors apart: see {@link ResolveError}, {@link SideEffectsError} and
 * {@link OptionError}.
 */
export interface ModpathError extends Error {
  code: string;
  /** Why a resolve or side-effects query failed; set on those failures only. */
  kind?: ErrorKind;
  /** The request of a failed {@link resolve}, as given. */
  request?: string;
  /** The base directory of a failed {@link resolve}, as given. */
  baseDir?: string;
  /** The path of a failed {@link loadSideEffects}, as given. */
  path?: string;
  /**
   * The `package.json` a failure is about, where one is: the package whose `exports` or
   * `imports` have no usable target for the request, or the file that cannot be read or parsed.
   */
  packageJsonPath?: string;
  /**
   * The option key whose value was rejected (the top-level key for a value inside one, such as
   * `alias` for a bad alias entry), or the unknown key that {@link Resolver} rejected.
   */
  option?: string;
  /** With kind "FileSystem": the method of the `fileSystem` object that failed (`statSync`). */
  method?: string;
  /** With kind "FileSystem": the path that method was called with. */
  methodPath?: string;
}

/** What a failed resolve throws: the message, such as "Resolve './missing' failed in '/src'". */
export interface ResolveError extends ModpathError {
  code: 'GenericFailure';
  kind: ErrorKind;
  request: string;
  baseDir: string;
}

/** What a failed side-effects query throws. */
export interface SideEffectsError extends ModpathError {
  code: 'GenericFailure';
  kind: ErrorKind;
  path: string;
}

/**
 * What a rejected option throws: a value of the wrong type (by {@link create},
 * {@link createWithExternalCache} and {@link Resolver}), or a key that is not an option (by
 * {@link Resolver} only: code "InvalidArg", message "Unknown option `extension`; did you mean
 * `extensions`?").
 */
export interface OptionError extends ModpathError {
  option: string;
}

/**
 * Makes a resolver with its own private cache. Keys that are not options are ignored; the
 * {@link Resolver} class rejects them.
 * @throws {OptionError} when one of the values of `options` has the wrong type.
 * @throws {ModpathError} when `options` is null or undefined.
 */
export function create(options: ResolverOptions): ResolverHandle;

/** Makes a cache that several resolvers can share. */
export function createExternalCache(): CacheHandle;

/**
 * Makes a resolver that shares `cache` with every other resolver made from it. The options are
 * checked before the cache handle.
 * @throws {OptionError} for a bad option value.
 * @throws {ModpathError} when `cache` is not a cache handle.
 */
export function createWithExternalCache(
  options: ResolverOptions,
  cache: CacheHandle,
): ResolverHandle;

/**
 * Options given with one call: each changes the resolver's own for that call only. A set (the
 * values, conditions in any order) gets a resolver of its own the first time it is seen, made on
 * the calling resolver's cache, so that packages and file facts are learned once for every set;
 * answers are kept per set, never given to another. The object is read the first time it is
 * passed and remembered: keep one object per set (a new object every call reads it every time,
 * a few microseconds), and do not change it afterwards.
 */
export interface CallOptions {
  /** {@link ResolverOptions.conditionNames} for this call. */
  conditionNames?: readonly string[] | null;
  /** {@link ResolverOptions.extensions} for this call. */
  extensions?: readonly string[] | null;
  /** {@link ResolverOptions.mainFields} for this call. */
  mainFields?: readonly string[] | null;
  /** {@link ResolverOptions.fullySpecified} for this call (webpack sets it per dependency). */
  fullySpecified?: boolean | null;
  /**
   * The base argument is the importing file (a path or a `file:` URL), as Vite's and Rollup's
   * `resolveId`, ESLint's resolvers and Node's hooks have it: the call resolves in its
   * directory, and with `tsconfigPath: "auto"` the tsconfig governing that directory applies.
   * A base with no directory part fails with kind "InvalidRequest", as a resolve fails; a
   * failure's `baseDir` is the importer as given. Default: false.
   */
  baseIsFile?: boolean | null;
}

/**
 * Resolves `request` (as written in an `import` or `require`, with an optional `?query` and
 * `#fragment`) from the directory `baseDir`.
 * @returns the found path followed by the request's query and fragment, or the string
 *   `"false"` ({@link IGNORED}) when the request is mapped to nothing.
 * @throws {ResolveError} with code "GenericFailure" when nothing is found or package metadata
 *   is invalid, for example "Resolve './missing' failed in '/project/src'" (kind "NotFound").
 * `options` ({@link CallOptions}): conditions, extensions, main fields and fullySpecified for
 * this call only, and whether `baseDir` is the importing file.
 * @throws {ModpathError} for arguments of the wrong type, and for a call option that is not one
 *   (code "InvalidArg", the key as `option`) or has a value of the wrong type.
 */
export function resolve(
  resolver: ResolverHandle,
  baseDir: string,
  request: string,
  options?: CallOptions | null,
): string;

/**
 * A failed resolve as the calls that do not throw answer it: a plain object with what the
 * {@link ResolveError} carries, without the stack an Error captures (most of a warm failure's
 * cost). Tell it from an answer with `typeof answer !== "string"`.
 */
export interface ResolveFailure {
  kind: ErrorKind;
  message: string;
  request: string;
  baseDir: string;
  /** The package.json the failure is about, for the kinds that are about one. */
  packageJsonPath?: string;
}

/**
 * {@link resolve} for hot paths: the same answer, or a failed resolve as a
 * {@link ResolveFailure} value, not thrown.
 * @throws {ModpathError} for arguments of the wrong type.
 */
export function tryResolve(
  resolver: ResolverHandle,
  baseDir: string,
  request: string,
  options?: CallOptions | null,
): string | ResolveFailure;

/** Options of {@link resolveTypes}. */
export interface ResolveTypesOptions {
  /** TypeScript's `moduleResolution` (any letter case). */
  moduleResolution: 'bundler' | 'node16' | 'nodenext';
  /** The importing file's resolution mode; default 'import'. */
  resolutionMode?: 'import' | 'require';
  /** The TypeScript version `typesVersions` and `types@<range>` are matched against; default "5.9". */
  typescriptVersion?: string;
  /**
   * A tsconfig file (or its directory) whose `paths`, `baseUrl`, `rootDirs`, `moduleSuffixes`,
   * `customConditions` and `resolveJsonModule` apply, its `extends` followed.
   */
  tsconfig?: string;
}

/** What a declaration lookup looked at: the paths not there, and the files read that shaped it. */
export interface TypesLookups {
  failedLookupLocations: string[];
  affectingLocations: string[];
}

/** The file TypeScript's checker takes, as its `ResolvedModuleFull` says it. */
export interface ResolvedTypes extends TypesLookups {
  resolvedFileName: string;
  /** ".d.ts", ".ts", ".d.mts", ".js", ... */
  extension: string;
  isExternalLibraryImport: boolean;
  /** The package the file belongs to, when its package.json has a name and a version. */
  packageId?: { name: string; subModuleName: string; version: string };
}

/**
 * The declaration file (or, for an untyped module, the JavaScript file) TypeScript resolves
 * `request` to from `baseDir`, under `moduleResolution` bundler, node16 or nodenext; a request
 * that finds nothing answers a {@link ResolveFailure} with the lookups made.
 * @throws {OptionError} for options of the wrong shape; {@link ModpathError} for a tsconfig that
 *   cannot be read.
 */
export function resolveTypes(
  resolver: ResolverHandle,
  baseDir: string,
  request: string,
  options: ResolveTypesOptions,
): ResolvedTypes | (ResolveFailure & TypesLookups);

/** How the calls that may answer many failures deliver them. */
export interface FailureOptions {
  /** Failures as {@link ResolveFailure} values instead of Errors; default false. */
  plainFailures?: boolean | null;
}

/**
 * {@link resolve} done on the thread pool: a Promise of the same answer, rejected with the same
 * error (message, code, kind, request, baseDir) as resolve throws, or, with `plainFailures`,
 * fulfilled with a {@link ResolveFailure}. The resolver is kept alive until the Promise settles.
 * @throws {ModpathError} at once for arguments or options of the wrong type.
 */
export function resolveAsync(
  resolver: ResolverHandle,
  baseDir: string,
  request: string,
  options: CallOptions & FailureOptions & { plainFailures: true },
): Promise<string | ResolveFailure>;
export function resolveAsync(
  resolver: ResolverHandle,
  baseDir: string,
  request: string,
  options?: (CallOptions & FailureOptions) | null,
): Promise<string>;

/** Options of {@link resolveBatch}. */
export interface BatchOptions extends FailureOptions {
  /** How many threads resolve the pairs: an integer from 1 to 1024; default min(cores, 8). */
  threads?: number | null;
}

/**
 * {@link resolve} for every [baseDir, request] pair in one call, on several threads: the answers
 * in order, each the string resolve answers or, as a value and not thrown, the Error it throws
 * (a {@link ResolveFailure} with `plainFailures`).
 * @throws {ModpathError} for arguments or options of the wrong type.
 */
export function resolveBatch(
  resolver: ResolverHandle,
  pairs: ReadonlyArray<readonly [string, string]>,
  options: BatchOptions & { plainFailures: true },
): Array<string | ResolveFailure>;
export function resolveBatch(
  resolver: ResolverHandle,
  pairs: ReadonlyArray<readonly [string, string]>,
  options?: BatchOptions | null,
): Array<string | ResolveError>;

/**
 * {@link resolve} for many requests in one call, on several threads, in the shape that costs the
 * JavaScript thread least: the requests as an array, their base directories as a parallel array
 * of the same length or one string for all. Each answer or failure is at its request's index:
 * the string resolve answers or a {@link ResolveFailure} (an Error with `plainFailures: false`).
 * @throws {ModpathError} for arguments or options of the wrong type, or lists of two lengths.
 */
export function resolveMany(
  resolver: ResolverHandle,
  baseDirs: string | readonly string[],
  requests: readonly string[],
  options: BatchOptions & { plainFailures: false },
): Array<string | ResolveError>;
export function resolveMany(
  resolver: ResolverHandle,
  baseDirs: string | readonly string[],
  requests: readonly string[],
  options?: BatchOptions | null,
): Array<string | ResolveFailure>;

/**
 * {@link resolve} with the answer taken apart: the path, query and fragment, the governing
 * package.json and the module format.
 * @throws exactly as {@link resolve} does.
 */
export function resolveDetailed(
  resolver: ResolverHandle,
  baseDir: string,
  request: string,
  options?: CallOptions | null,
): DetailedResult;

/** The paths an answer of {@link resolveWithDependencies} rests on. */
export interface Dependencies {
  /**
   * Every path read or tested that was there, in the order first asked: the found file, each
   * package.json and tsconfig file consulted, the directories looked into, and the symbolic links
   * met on the way to any of them. A change to one of these may change the answer.
   */
  fileDependencies: string[];
  /**
   * Every path tested that was not there: each candidate file, package.json, tsconfig.json and
   * node_modules directory tried. A file or directory made at one of these may change the answer;
   * made anywhere else, it does not. A path below a missing directory listed here is left out: it
   * can only be made after the directory.
   */
  missingDependencies: string[];
}

/** A resolve with its dependencies: the answer. */
export interface DependenciesFound extends Dependencies {
  /** What {@link resolve} answers. */
  path: string;
  error?: never;
}

/** A resolve with its dependencies: the failure, which a watcher needs the paths of too. */
export interface DependenciesFailed extends Dependencies {
  path: null;
  /** What {@link resolve} throws. */
  error: ResolveError;
}

export type ResolveWithDependenciesResult = DependenciesFound | DependenciesFailed;

/**
 * {@link resolve}, and the paths its answer rests on, for watch mode: watch `fileDependencies`
 * for changes and `missingDependencies` for creation, and hand a changed path to
 * {@link purgeCache}. With `fileSystemCache`, a kept answer is worked out again from the same
 * facts, so it reports what its first resolve did. Costs more than resolve; resolve itself costs
 * nothing more for it.
 * @throws {ModpathError} for arguments of the wrong type; a failed resolve is returned as
 *   `error`, not thrown.
 */
export function resolveWithDependencies(
  resolver: ResolverHandle,
  baseDir: string,
  request: string,
  options?: CallOptions | null,
): ResolveWithDependenciesResult;

/**
 * The kind of a {@link TraceEntry}: what part of the resolve it records.
 * - `builtin`: the request names a built-in module (with the `builtins` option);
 * - `tsconfig`, `tsconfig-path`: the tsconfig governing the base, and each `paths` candidate;
 * - `alias`, `fallback`: an entry whose key the request starts with (rewritten, skipped or mapped
 *   to nothing);
 * - `resolve`: the pipeline entered with a request (`subject`, in `detail`), and how it got there;
 * - `description`: the description file governing a directory: "read", "cached", "stale, read
 *   again", "none up to the root" or "invalid";
 * - `exports`, `imports`: the key asked, the key matched, the condition chosen and the targets;
 * - `browser`: a browser-field entry that matched;
 * - `file`, `directory`, `node-modules`, `package`: a path tested: "file", "directory" or "missing";
 * - `main-field`: a main field of a directory's description file;
 * - `skip`: a candidate left for the next one, and why;
 * - `loop`: a rewrite that came back to a request being resolved;
 * - `real-path`: the found path with its links resolved, when that changed it;
 * - `result`: the answer ("found", "ignored") or the failure ("failed", the kind, the message).
 */
export type TraceStep =
  | 'builtin'
  | 'tsconfig'
  | 'tsconfig-path'
  | 'alias'
  | 'fallback'
  | 'resolve'
  | 'description'
  | 'exports'
  | 'imports'
  | 'browser'
  | 'file'
  | 'directory'
  | 'main-field'
  | 'node-modules'
  | 'package'
  | 'skip'
  | 'loop'
  | 'real-path'
  | 'result';

/** One step of a traced resolve. */
export interface TraceEntry {
  /** How many rewrites deep the step ran: 0 for the request as asked. */
  depth: number;
  step: TraceStep;
  /** What was looked at: a path, a key, a request. */
  subject: string;
  /** What it decided, in a word or a short phrase ("file", "missing", "matched", "rewritten"). */
  outcome: string;
  /** What it led to or why, or "". */
  detail: string;
}

interface TracedBase {
  /** Every step in order. */
  trace: TraceEntry[];
  /**
   * One line: "found <path>", "mapped to nothing", or why nothing matched, such as
   * "no file among: /src/a, /src/a.js" or "not exported: the keys were '.', './feature'".
   */
  summary: string;
}

/** A traced resolve that found an answer. */
export interface TracedAnswer extends TracedBase {
  ok: true;
  /** What {@link resolve} answers: the path, or {@link IGNORED}. */
  path: string;
  /** Whether the request was mapped to nothing. */
  ignored: boolean;
  error: null;
}

/** A traced resolve that failed. */
export interface TracedFailure extends TracedBase {
  ok: false;
  path: null;
  ignored: false;
  /** The Error {@link resolve} throws, as a value. */
  error: ResolveError;
}

export type TracedResolve = TracedAnswer | TracedFailure;

/**
 * {@link resolve} with the road the request took: every step with what it looked at and what it
 * decided, and a one-line summary. A failure is part of the answer, not thrown. The answer memo
 * of `fileSystemCache` is neither asked nor filled, so the road is walked every time; the cached
 * facts are used and the trace says so.
 * @throws {ModpathError} for arguments of the wrong type.
 */
export function resolveWithTrace(
  resolver: ResolverHandle,
  baseDir: string,
  request: string,
  options?: CallOptions | null,
): TracedResolve;

/**
 * Whether the file at `path` has side effects for a bundler, by its governing description file:
 * true without one or without `sideEffects`; the flag when it is a boolean; for a list, whether
 * a pattern matches the path relative to the package directory (a pattern without `/` matches
 * the file name at any depth; `*`, `**`, `?`, `{a,b}`; a leading `./` is dropped).
 * @throws exactly as {@link loadSideEffects} does.
 */
export function hasSideEffects(resolver: ResolverHandle, path: string): boolean;

/** What {@link resolveForBundler} answers: one shape for every answer. */
export interface BundlerAnswer {
  /** The found path without query and fragment; `node:<name>` for a built-in; null when ignored. */
  path: string | null;
  query: string;
  fragment: string;
  /** As {@link DetailedAnswer}'s; null for a built-in or an ignored request. */
  moduleType: ModuleType | null;
  /** What {@link hasSideEffects} answers for the file; false for an ignored request. */
  sideEffects: boolean;
  builtin: boolean;
  /** The request is mapped to nothing (an empty module). */
  ignored: boolean;
  kind?: never;
}

/**
 * A bundler's question in one call: {@link resolveDetailed}'s path, query, fragment and module
 * type, and {@link hasSideEffects} for the file, from one walk (kept, with `fileSystemCache`, as
 * resolve's answers are). A failed resolve is a {@link ResolveFailure}, returned; tell it by
 * `kind`. A description file that cannot be read governs nothing here: the module type is then
 * by the file name, and side effects are assumed.
 * @throws {ModpathError} for arguments of the wrong type.
 */
export function resolveForBundler(
  resolver: ResolverHandle,
  baseDir: string,
  request: string,
  options?: CallOptions | null,
): BundlerAnswer | ResolveFailure;

/**
 * The `sideEffects` declaration of the description file that governs `path` (a file or a
 * directory), as written.
 * @returns `null` when no description file lies above `path`.
 * @throws {SideEffectsError} with code "GenericFailure" when that description file is invalid
 *   (kind "InvalidPackageConfig"), or no directory on the way up of `path` exists ("NotFound").
 * @throws {ModpathError} for arguments of the wrong type.
 */
export function loadSideEffects(resolver: ResolverHandle, path: string): SideEffectsResult | null;

/**
 * Forgets what the cache behind `handle` (a resolver's or a shared one) learned of the file
 * system: with `paths`, only what concerns those paths and the paths below them (compared
 * lexically), together with the parsed description files of their directories; without, all of
 * it. Use it from a file watcher with `fileSystemCache` on.
 */
export function purgeCache(
  handle: ResolverHandle | CacheHandle,
  paths?: readonly string[] | null,
): void;

/**
 * A resolver as an object: each method is one call of the function of the same job on the
 * resolver's handle, at no measurable cost per call. Stricter than {@link create}: a key that is
 * not an option is rejected.
 *
 * ```ts
 * const resolver = new Resolver({ conditionNames: ["import", "node"] });
 * resolver.resolve("/proj/src", "./util");
 * ```
 */
export class Resolver {
  /**
   * Makes a resolver with its own private cache; without `options`, with every default.
   * @throws {OptionError} for a key that is not an option (code "InvalidArg", the key as
   *   `option`, the key most likely meant in the message) or a value of the wrong type.
   * @throws {ModpathError} with code "ObjectExpected" when `options` is not an object.
   */
  constructor(options?: ResolverOptions);

  /**
   * Makes a resolver that shares `cache` (from {@link createExternalCache}) with every other
   * resolver made with it: parsed `package.json` files and, with `fileSystemCache`, the file
   * system facts. The options are checked before the cache handle.
   * @throws {OptionError} for bad options.
   * @throws {ModpathError} when `cache` is not a cache handle.
   */
  static withCache<T extends Resolver>(
    this: new (options?: ResolverOptions) => T,
    options: ResolverOptions | undefined,
    cache: CacheHandle,
  ): T;

  /** The handle behind the resolver, which the functions ({@link resolve}, ...) take too. */
  readonly handle: ResolverHandle;

  /** {@link resolve} with this resolver. */
  resolve(baseDir: string, request: string, options?: CallOptions | null): string;

  /** {@link tryResolve} with this resolver. */
  tryResolve(
    baseDir: string,
    request: string,
    options?: CallOptions | null,
  ): string | ResolveFailure;

  /** {@link resolveAsync} with this resolver. */
  resolveAsync(
    baseDir: string,
    request: string,
    options: CallOptions & FailureOptions & { plainFailures: true },
  ): Promise<string | ResolveFailure>;
  resolveAsync(
    baseDir: string,
    request: string,
    options?: (CallOptions & FailureOptions) | null,
  ): Promise<string>;

  /** {@link resolveBatch} with this resolver. */
  resolveBatch(
    pairs: ReadonlyArray<readonly [string, string]>,
    options: BatchOptions & { plainFailures: true },
  ): Array<string | ResolveFailure>;
  resolveBatch(
    pairs: ReadonlyArray<readonly [string, string]>,
    options?: BatchOptions | null,
  ): Array<string | ResolveError>;

  /** {@link resolveMany} with this resolver. */
  resolveMany(
    baseDirs: string | readonly string[],
    requests: readonly string[],
    options: BatchOptions & { plainFailures: false },
  ): Array<string | ResolveError>;
  resolveMany(
    baseDirs: string | readonly string[],
    requests: readonly string[],
    options?: BatchOptions | null,
  ): Array<string | ResolveFailure>;

  /** {@link loadSideEffects} with this resolver. */
  loadSideEffects(path: string): SideEffectsResult | null;

  /** {@link resolveDetailed} with this resolver. */
  resolveDetailed(baseDir: string, request: string, options?: CallOptions | null): DetailedResult;

  /** {@link hasSideEffects} with this resolver. */
  hasSideEffects(path: string): boolean;

  /** {@link resolveForBundler} with this resolver. */
  resolveForBundler(
    baseDir: string,
    request: string,
    options?: CallOptions | null,
  ): BundlerAnswer | ResolveFailure;

  /** {@link resolveWithDependencies} with this resolver. */
  resolveWithDependencies(
    baseDir: string,
    request: string,
    options?: CallOptions | null,
  ): ResolveWithDependenciesResult;

  /** {@link resolveTypes} with this resolver. */
  resolveTypes(
    baseDir: string,
    request: string,
    options: ResolveTypesOptions,
  ): ResolvedTypes | (ResolveFailure & TypesLookups);
  /** {@link resolveWithTrace} with this resolver. */
  resolveWithTrace(baseDir: string, request: string, options?: CallOptions | null): TracedResolve;

  /**
   * {@link purgeCache} of this resolver's cache: with a shared cache, every resolver using it
   * forgets.
   */
  purge(paths?: readonly string[] | null): void;
}

/** What {@link resolve} answers for an ignored request: the five-letter string `"false"`. */
export const IGNORED: 'false';
