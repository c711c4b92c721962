'use strict';
// What every adapter asks of modpath, in one place: a resolver per option set (all sharing one
// cache) with the options that vary per import given per call, "the answer or null" without a
// thrown Error for the tools that go on with their own resolver when modpath finds nothing, side
// effects, and the paths an answer rests on for watch modes.
const { builtinModules } = require('node:module');
const { Resolver, createExternalCache, purgeCache } = require('../../index.js');

const NODE_BUILTINS = builtinModules;

// The options a call may carry itself (see docs/tool-authors.md, options per call): a tool's
// per-import variations (conditions by import kind, webpack's fullySpecified per issuer) cost
// no resolver of their own.
const PER_CALL = new Set(['conditionNames', 'extensions', 'mainFields', 'fullySpecified']);

// RegExps (webpack's restrictions) would all be `{}` to JSON.stringify.
const keyOf = (options) =>
  JSON.stringify(options, (_k, v) => (v instanceof RegExp ? `RegExp ${v}` : v));

// One cache per adapter instance, one resolver per set of the other options (most adapters have
// one), and per set of call options one kept object, which is what the addon wants: it remembers
// each object it has read. `targetFor(extra)` answers `{ resolver, options }`, what the calls
// below take.
function resolverSet(baseOptions = {}) {
  const cache = createExternalCache();
  const resolvers = new Map();
  const callOptions = new Map();
  const targetFor = (extra = {}) => {
    const fixed = {};
    const perCall = {};
    for (const [k, v] of Object.entries({ ...baseOptions, ...extra })) {
      if (PER_CALL.has(k) && v !== undefined && v !== null) perCall[k] = v;
      else fixed[k] = v;
    }
    const key = keyOf(fixed);
    let resolver = resolvers.get(key);
    if (!resolver) {
      resolver = Resolver.withCache(fixed, cache);
      resolvers.set(key, resolver);
    }
    const callKey = `${key}\n${keyOf(perCall)}`;
    let target = callOptions.get(callKey);
    if (!target) {
      target = { resolver, options: Object.keys(perCall).length ? perCall : undefined };
      callOptions.set(callKey, target);
    }
    return target;
  };
  // For watch modes with fileSystemCache: what the resolvers learned of these paths (all, without).
  targetFor.purge = (paths) => purgeCache(cache, paths);
  return targetFor;
}

// resolveForBundler's answer (with `sideEffects`) as `found`, null when nothing was found (the
// tool goes on by its own rules), and any other failure (not exported, a bad package.json) as
// `error`, a plain object with `kind` and `message`: no Error is made for a failure.
function lookup(target, baseDir, request) {
  const r = target.resolver.resolveForBundler(baseDir, request, target.options);
  if (r.kind === undefined) return { found: r, error: null };
  return { found: null, error: r.kind === 'NotFound' ? null : r };
}

// As lookup, also answering the paths the answer rests on. `found` has no `sideEffects` here.
function resolveWithDependencies(target, baseDir, request) {
  const { resolver, options } = target;
  const r = resolver.resolveWithDependencies(baseDir, request, options);
  const deps = { fileDependencies: r.fileDependencies, missingDependencies: r.missingDependencies };
  if (r.error) return { found: null, error: r.error.kind === 'NotFound' ? null : r.error, ...deps };
  let found;
  if (r.path === 'false') found = { ignored: true };
  else if (hasQueryOrFragment(request)) found = lookup(target, baseDir, request).found;
  else {
    const builtin = r.path.startsWith('node:') && !request.startsWith('.');
    found = { ignored: false, path: r.path, query: '', fragment: '', builtin };
  }
  return { found, error: null, ...deps };
}

// `#name` at the start is an `imports` key, not a fragment.
function hasQueryOrFragment(request) {
  return request.includes('?') || request.indexOf('#', 1) !== -1;
}

// Whether a found file has side effects: lookup's answer says it, resolveWithDependencies' not.
function sideEffects(target, found) {
  if (found.sideEffects !== undefined) return found.sideEffects;
  try {
    return target.resolver.hasSideEffects(found.path);
  } catch {
    return true;
  }
}

// The package.json governing a found file, or undefined.
function packageJsonOf(target, file) {
  try {
    return target.resolver.loadSideEffects(file)?.pkgFilePath ?? undefined;
  } catch {
    return undefined;
  }
}

// Directories among the paths an answer rests on are the ones other paths are below.
function splitDirectories(paths, sep) {
  const sorted = [...new Set(paths)].sort();
  const dirs = [];
  const files = [];
  for (let i = 0; i < sorted.length; i++) {
    const next = sorted[i + 1];
    if (next !== undefined && next.startsWith(sorted[i] + sep)) dirs.push(sorted[i]);
    else files.push(sorted[i]);
  }
  return { dirs, files };
}

module.exports = {
  NODE_BUILTINS,
  resolverSet,
  lookup,
  resolveWithDependencies,
  sideEffects,
  packageJsonOf,
  splitDirectories,
};
