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
  /** A plain prefix of the request (no wildcard, no exact-match marker). Required. */
  key: string;
  /**
   * The replacement for `key`. When missing (or `null`/`undefined`), every request starting with
   * `key` is ignored: `resolve` answers {@link IGNORED}.
   */
  value?: string | null;
}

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
  alias?: readonly AliasEntry[] | null;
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
  /** File names (without extension) tried in a directory, in order. Default: `["index"]`. */
  mainFiles?: readonly string[] | null;
  /** Description file keys naming a directory's entry file, in order. Default: `["main"]`. */
  mainFields?: readonly string[] | null;
  /**
   * Accepted and type-checked for compatibility, but without effect: packages are always looked
   * up in `node_modules` directories. Default: none.
   */
  modules?: readonly string[] | null;
  /**
   * Whether a bare request such as `util` is first tried as `./util`. Default: `false`.
   */
  preferRelative?: boolean | null;
  /**
   * A tsconfig file whose `compilerOptions.baseUrl` and `paths` map requests first (its `extends`
   * chain is followed). Default: none.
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
  fallback?: readonly AliasEntry[] | null;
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
 * What every function throws: `message` says what failed, `code` names the kind of failure
 * ("GenericFailure" for every resolution and side-effects failure; "InvalidArg",
 * "StringExpected", "BooleanExpected", "ObjectExpected" and the like for bad arguments).
 * A native failure that is no answer, such as running out of memory, is thrown as
 * "GenericFailure" too, with a message such as "modpath: out of memory while resolving".
 */
export type ModpathError = Error & { code: string };

/**
 * Makes a resolver with its own private cache.
 * @throws {ModpathError} when `options` is not an object or one of its values has the wrong type.
 */
export function create(options: ResolverOptions): ResolverHandle;

/** Makes a cache that several resolvers can share. */
export function createExternalCache(): CacheHandle;

/**
 * Makes a resolver that shares `cache` with every other resolver made from it. The options are
 * checked before the cache handle.
 * @throws {ModpathError} for bad options, or when `cache` is not a cache handle.
 */
export function createWithExternalCache(options: ResolverOptions, cache: CacheHandle): ResolverHandle;

/**
 * Resolves `request` (as written in an `import` or `require`, with an optional `?query` and
 * `#fragment`) from the directory `baseDir`.
 * @returns the found path followed by the request's query and fragment, or the string
 *   `"false"` ({@link IGNORED}) when the request is mapped to nothing.
 * @throws {ModpathError} with code "GenericFailure" when nothing is found or package metadata
 *   is invalid, for example "Resolve './missing' failed in '/project/src'".
 */
export function resolve(resolver: ResolverHandle, baseDir: string, request: string): string;

/**
 * The `sideEffects` declaration of the description file that governs `path` (a file or a
 * directory), as written.
 * @returns `null` when no description file lies above `path`.
 * @throws {ModpathError} with code "GenericFailure" when that description file is invalid.
 */
export function loadSideEffects(resolver: ResolverHandle, path: string): SideEffectsResult | null;

/**
 * Forgets what the cache behind `handle` (a resolver's or a shared one) learned of the file
 * system: with `paths`, only what concerns those paths and the paths below them (compared
 * lexically), together with the parsed description files of their directories; without, all of
 * it. Use it from a file watcher with `fileSystemCache` on.
 */
export function purgeCache(handle: ResolverHandle | CacheHandle, paths?: readonly string[] | null): void;

/** What {@link resolve} answers for an ignored request: the five-letter string `"false"`. */
export const IGNORED: 'false';
