// Uses the package as an ES module, as typed for `import`: `tsc --strict --noEmit` over this file
// must pass. The named exports, the default export and the types are those of api.ts.
import modpath, {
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
  resolveDetailed,
  resolveWithDependencies,
  resolveWithTrace,
} from 'modpath';
import type {
  DetailedResult,
  ModpathError,
  ResolveError,
  ResolverOptions,
  SideEffectsResult,
  TracedResolve,
} from 'modpath';

const options: ResolverOptions = { conditionNames: ['import', 'node'], fileSystemCache: true };
const cache = createExternalCache();
const resolver: Resolver = Resolver.withCache(options, cache);
const answer: string = resolver.resolve('/proj/src', './util');
const same: typeof resolve = modpath.resolve;
const viaDefault: Resolver = new modpath.Resolver();
const effects: SideEffectsResult | null = loadSideEffects(create({}), '/proj/a.js');
resolve(createWithExternalCache({}, cache), '/proj', 'x') === IGNORED;
const detailed: DetailedResult = resolveDetailed(create({ builtins: ['fs'] }), '/proj', 'fs');
const pure: boolean = hasSideEffects(create({}), '/proj/a.js');
const later: Promise<string> = resolveAsync(create({}), '/proj', './util');
const { fileDependencies } = resolveWithDependencies(create({}), '/proj', './util');
purgeCache(cache, fileDependencies);
const road: TracedResolve = resolveWithTrace(create({}), '/proj', './util');
const reason: string = road.ok ? road.path : road.summary;
purgeCache(cache);
try {
  resolver.resolve('/proj', './missing');
} catch (e) {
  const err = e as ModpathError;
  if (err.kind !== undefined) void (err as ResolveError).baseDir;
}
// @ts-expect-error an unknown key
new Resolver({ extension: ['.js'] });

void [answer, same, viaDefault, effects, detailed, pure, later, road, reason];
