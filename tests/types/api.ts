// Uses every export of the package as typed, from CommonJS: `tsc --strict --noEmit` over this
// file and api.mts must pass (the typings step of .ci/run). Each line after @ts-expect-error must
// fail to type-check, so that the typings stay as strict as the code.
import modpath = require('modpath');
import {
  IGNORED,
  Resolver,
  create,
  createExternalCache,
  createWithExternalCache,
  hasSideEffects,
  loadSideEffects,
  purgeCache,
  resolve,
  resolveAsync,
  resolveBatch,
  resolveDetailed,
  resolveWithDependencies,
  resolveWithTrace,
  resolveTypes,
  tryResolve,
  resolveForBundler,
  resolveMany,
} from 'modpath';
import type {
  AliasEntry,
  BundlerAnswer,
  CacheHandle,
  CallOptions,
  Dependencies,
  DetailedResult,
  ErrorKind,
  ModpathError,
  ModuleType,
  OptionError,
  OptionKey,
  PackageJsonFields,
  ResolveError,
  ResolveFailure,
  ResolverFileSystem,
  ResolverHandle,
  ResolverOptions,
  ResolveWithDependenciesResult,
  SideEffectsError,
  SideEffectsResult,
  TraceEntry,
  TraceStep,
  TracedResolve,
} from 'modpath';

const alias: AliasEntry[] = [
  { key: '@app', value: './src' },
  { key: 'fsevents' },
  { key: 'x', value: null },
];
// The object form: a value, several, or false.
const aliasObject: ResolverOptions['alias'] = {
  '@app': '/proj/src',
  lib$: 'lib/dist/index.js',
  '@c/*': ['/proj/c/*', '/proj/d/*', false],
  fsevents: false,
};
create({ alias: aliasObject, fallback: { path: 'path-browserify' } });
const options: ResolverOptions = {
  extensions: ['.ts', '.js'],
  enforceExtension: null,
  alias,
  browserField: true,
  conditionNames: ['import', 'node'],
  symlinks: false,
  descriptionFile: 'package.json',
  mainFiles: ['index'],
  mainFields: ['module', 'main'],
  modules: ['node_modules'],
  preferRelative: false,
  tsconfigPath: undefined,
  fileSystemCache: true,
  aliasInNodeModules: false,
  extensionAlias: { '.js': ['.ts', '.js'] },
  fallback: [{ key: 'path', value: 'path-browserify' }],
  fullySpecified: false,
  aliasFields: ['module-browser'],
  exportsFields: ['exports'],
  importsFields: ['imports'],
  descriptionFiles: ['package.json'],
  builtins: ['fs', 'fs/promises'],
  roots: ['/proj/public'],
  preferAbsolute: false,
  restrictions: ['/proj/src', /\.m?js$/, { source: '\\.ts$', flags: 'i' }],
  resolveToContext: false,
  pnp: 'auto',
};
const undeclared: ErrorKind = 'UndeclaredDependency';

// A file system of the caller's: only statSync and readFileSync are required.
const files: Record<string, string> = { '/proj/src/util.js': '' };
const memory: ResolverFileSystem = {
  statSync: (p) => (p in files ? { mode: 0o100644, mtimeMs: 0, size: files[p].length } : undefined),
  readFileSync: (p) => files[p],
  readdirSync: () => ['util.js'],
};
const inMemory: ResolverHandle = create({ fileSystem: memory, fileSystemCache: true });
// @ts-expect-error statSync is required
const noStat: ResolverFileSystem = { readFileSync: () => '' };

// The functions.
const handle: ResolverHandle = create(options);
const cache: CacheHandle = createExternalCache();
const shared: ResolverHandle = createWithExternalCache({}, cache);
const found: string = resolve(handle, '/proj/src', './util');
const ignored: boolean = resolve(shared, '/proj/src', 'fsevents') === IGNORED;
const effects: SideEffectsResult | null = loadSideEffects(
  handle,
  '/proj/node_modules/lib/index.js',
);
if (effects !== null) {
  const pkg: string = effects.pkgFilePath;
  const flag: boolean | undefined = effects.boolVal;
  const list: string[] | undefined = effects.arrayVal;
  void [pkg, flag, list];
}
const detailed: DetailedResult = resolveDetailed(handle, '/proj/src', './util?raw');
if (!detailed.ignored) {
  const parts: string[] = [detailed.path, detailed.query, detailed.fragment];
  const pkgPath: string | null = detailed.packageJsonPath;
  const format: ModuleType | null = detailed.moduleType;
  const isBuiltin: boolean = detailed.builtin;
  const fields: PackageJsonFields | null = detailed.packageJson;
  const effects: boolean | readonly string[] | null | undefined = fields?.sideEffects;
  void [parts, pkgPath, format, isBuiltin, fields?.name, fields?.version, fields?.type, effects];
}
const hasEffects: boolean = hasSideEffects(handle, '/proj/node_modules/lib/index.js');
const viaClass: boolean = new Resolver({ builtins: null }).hasSideEffects('/proj/a.js');
const detailedViaClass: DetailedResult = new Resolver().resolveDetailed('/proj', 'fs');
const later: Promise<string> = resolveAsync(handle, '/proj/src', './util');
const laterViaClass: Promise<string> = new Resolver().resolveAsync('/proj', './util');
// @ts-expect-error the answer comes as a Promise, not a string
const notYet: string = resolveAsync(handle, '/proj/src', './util');
const batch: Array<string | ResolveError> = resolveBatch(handle, [['/proj', './a']], {
  threads: 4,
});
const batchViaClass: Array<string | ResolveError> = new Resolver().resolveBatch([['/proj', 'x']]);
// @ts-expect-error a pair is a baseDir and a request, both strings
resolveBatch(handle, [['/proj', 1]]);
const withDeps: ResolveWithDependenciesResult = resolveWithDependencies(handle, '/proj', './a');
const toWatch: string[] = [...withDeps.fileDependencies, ...withDeps.missingDependencies];
if (withDeps.path === null) {
  const failed: ResolveError = withDeps.error;
  void failed;
} else {
  const resolvedPath: string = withDeps.path;
  void resolvedPath;
}
const depsViaClass: Dependencies = new Resolver().resolveWithDependencies('/proj', './a');
purgeCache(handle, depsViaClass.fileDependencies);
// @ts-expect-error a found answer carries no error
const noError: ResolveError = (withDeps as { path: string } & typeof withDeps).error;
purgeCache(handle);
purgeCache(cache, ['/proj/src/util.ts']);
purgeCache(handle, null);
const sameFunction: typeof resolve = modpath.resolve;

// The Resolver class.
const resolver = new Resolver(options);
const defaults = new Resolver();
const sharing: Resolver = Resolver.withCache({ conditionNames: ['require'] }, cache);
const fromResolver: string = resolver.resolve('/proj/src', './util?raw');
const sideEffects: SideEffectsResult | null = sharing.loadSideEffects('/proj/src/a.js');
resolver.purge();
resolver.purge(['/proj/src']);
defaults.purge(null);
const itsHandle: ResolverHandle = resolver.handle;
resolve(defaults.handle, '/proj', './a');
const browser: CallOptions = { conditionNames: ['browser', 'import'], fullySpecified: true };
const fromFile: CallOptions = { baseIsFile: true, extensions: ['.ts'], mainFields: ['module'] };
resolve(handle, '/proj/src/a.ts', './b', fromFile);
const perCall: string = resolver.resolve('/proj/src', 'pkg', browser);
const perCallAsync: Promise<string> = resolveAsync(handle, '/proj', 'pkg', browser);
resolver.resolveDetailed('/proj', 'pkg', null);
resolveWithDependencies(handle, '/proj', 'pkg', browser);
resolver.resolveWithTrace('file:///proj/a.js', 'pkg', fromFile);
class Tracing extends Resolver {
  override resolve(baseDir: string, request: string): string {
    return super.resolve(baseDir, request);
  }
}
const traced: Tracing = Tracing.withCache({}, cache);

// Errors: the optional properties tell them apart.
function describeError(e: unknown): string {
  const err = e as ModpathError;
  if (err.kind !== undefined && err.request !== undefined) {
    const r = err as ResolveError;
    const kind: ErrorKind = r.kind;
    const pkg: string | undefined = r.packageJsonPath;
    const why: string = r.reason;
    return `${r.code} ${kind}: ${r.request} in ${r.baseDir}${pkg ? ` (see ${pkg})` : ''}: ${why}`;
  }
  if (err.kind !== undefined && err.path !== undefined) {
    const s = err as SideEffectsError;
    return `${s.kind}: ${s.path}`;
  }
  if (err.option !== undefined) {
    const o = err as OptionError;
    return `${o.code}: ${o.option} ${o.message}`;
  }
  return `${err.code}: ${err.message}`;
}
try {
  resolver.resolve('/proj', './missing');
} catch (e) {
  describeError(e);
}
const kinds: ErrorKind[] = [
  'NotFound',
  'NotExported',
  'InvalidPackageTarget',
  'InvalidPackageConfig',
  'InvalidRequest',
  'InvalidTsconfig',
  'InvalidJson',
  'RewriteCycle',
  'TooManyRewrites',
  'Io',
  'Internal',
];
const key: OptionKey = 'extensions';

// What the typings refuse.
// @ts-expect-error a restriction is a path or a pattern, not a number
create({ restrictions: [1] });
// @ts-expect-error an unknown key, which the Resolver rejects at run time too
new Resolver({ extension: ['.js'] });
// @ts-expect-error a list given as a string
new Resolver({ extensions: '.js' });
// @ts-expect-error the handle is read-only
resolver.handle = handle;
// @ts-expect-error no such call option
resolver.resolve('/proj', 'pkg', { conditions: ['browser'] });
// @ts-expect-error conditions are a list
resolve(handle, '/proj', 'pkg', { conditionNames: 'browser' });
// @ts-expect-error a cache handle is no resolver handle
resolve(cache, '/', './a');
// @ts-expect-error a Resolver is no cache
Resolver.withCache({}, resolver);
// @ts-expect-error no such kind
const badKind: ErrorKind = 'Missing';
// @ts-expect-error no such option
const badKey: OptionKey = 'extension';
// @ts-expect-error builtins is a list of names, not a flag
new Resolver({ builtins: true });
// @ts-expect-error an ignored answer has no path
const noPath: string = (resolveDetailed(handle, '/', 'x') as { ignored: true }).path;
// @ts-expect-error the answer is a string, not a boolean
const notBoolean: boolean = resolver.resolve('/', 'x');

// The calls that do not throw: an answer, or a failure as a plain value.
const tried: string | ResolveFailure = tryResolve(handle, '/proj', './a');
if (typeof tried !== 'string') {
  const failed: [ErrorKind, string, string, string, string | undefined] = [
    tried.kind,
    tried.message,
    tried.request,
    tried.baseDir,
    tried.packageJsonPath,
  ];
  const why: string = tried.reason;
  void [failed, why];
}
const triedViaClass: string | ResolveFailure = new Resolver().tryResolve('/proj', './a');
const plainAsync: Promise<string | ResolveFailure> = resolveAsync(handle, '/', './a', {
  plainFailures: true,
});
const plainBatch: Array<string | ResolveFailure> = resolveBatch(handle, [['/', './a']], {
  threads: 2,
  plainFailures: true,
});
const errorBatch: Array<string | ResolveError> = new Resolver().resolveBatch([['/', './a']]);
void [triedViaClass, plainAsync, plainBatch, errorBatch];
// @ts-expect-error a failure is no string
const notOnlyString: string = tryResolve(handle, '/', './a');
// @ts-expect-error with plain failures, a batch's elements may be no Error
const notErrors: Array<string | ResolveError> = resolveBatch(handle, [], { plainFailures: true });

const forBundler = resolveForBundler(handle, '/proj', './a');
if (forBundler.kind !== undefined) {
  const failedKind: ErrorKind = forBundler.kind;
  void failedKind;
} else {
  const answer: BundlerAnswer = forBundler;
  const effects: boolean = answer.sideEffects;
  const type: ModuleType | null = answer.moduleType;
  const fields: PackageJsonFields | null = answer.packageJson;
  void [effects, type, answer.path, answer.builtin, answer.ignored, fields];
}
const manyPlain: Array<string | ResolveFailure> = resolveMany(handle, '/proj', ['./a', './b']);
const manyErrors: Array<string | ResolveError> = new Resolver().resolveMany(['/a'], ['./a'], {
  threads: 2,
  plainFailures: false,
});
void [manyPlain, manyErrors];
// @ts-expect-error the requests are a list
resolveMany(handle, '/proj', './a');
const forBundlerViaClass = new Resolver().resolveForBundler('/proj', './a');
void forBundlerViaClass;
// @ts-expect-error the answer may be a failure, which has no sideEffects
const unchecked: boolean = resolveForBundler(handle, '/', './a').sideEffects;

const road: TracedResolve = resolveWithTrace(handle, '/proj/src', './util');
const roadViaClass: TracedResolve = new Resolver().resolveWithTrace('/proj', 'pkg/sub');
const typed = resolveTypes(handle, '/proj/src', 'pkg', { moduleResolution: 'node16' });
const typedFile: string | undefined =
  'resolvedFileName' in typed ? typed.resolvedFileName : typed.failedLookupLocations[0];
const typedViaClass = new Resolver().resolveTypes('/proj', './a', {
  moduleResolution: 'bundler',
  resolutionMode: 'require',
  typescriptVersion: '5.9',
  tsconfig: '/proj/tsconfig.json',
});
// @ts-expect-error: node10 is not a mode resolveTypes answers for
resolveTypes(handle, '/proj', 'x', { moduleResolution: 'node10' });
const steps: TraceEntry[] = road.trace;
const firstStep: TraceStep | undefined = steps[0]?.step;
const why: string = road.summary;
if (road.ok) {
  const foundPath: string = road.path;
  const none: null = road.error;
  void [foundPath, none];
} else {
  const kind: ErrorKind = road.error.kind;
  const noAnswer: null = road.path;
  void [kind, noAnswer];
}
// @ts-expect-error a trace entry's depth is a number
const badDepth: string = steps[0].depth;
// @ts-expect-error no such step
const badStep: TraceStep = 'lookup';
// @ts-expect-error a failed trace may have no path: narrow on ok first
const unchecked: string = road.path;

void [
  inMemory,
  noStat,
  found,
  ignored,
  sameFunction,
  sharing,
  fromResolver,
  sideEffects,
  itsHandle,
  traced,
  kinds,
  key,
  badKind,
  badKey,
  notBoolean,
  detailed,
  hasEffects,
  viaClass,
  detailedViaClass,
  noPath,
  later,
  laterViaClass,
  notYet,
  batch,
  batchViaClass,
  toWatch,
  noError,
  road,
  roadViaClass,
  typedFile,
  typedViaClass,
  firstStep,
  why,
  badDepth,
  badStep,
  unchecked,
];
