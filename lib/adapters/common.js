'use strict';
// What every adapter asks of modpath, in one place: a resolver per option set (all sharing one
// cache), "resolve or null" for the tools that go on with their own resolver when modpath finds
// nothing, side effects, and the paths an answer rests on for watch modes.
const { builtinModules } = require('node:module');
const { Resolver, createExternalCache } = require('../../index.js');

const NODE_BUILTINS = builtinModules;

// One cache per adapter instance: its resolvers (one per condition set) share parsed
// package.json files.
function resolverSet(baseOptions = {}) {
  const cache = createExternalCache();
  const resolvers = new Map();
  return function resolverFor(extra = {}) {
    const options = { ...baseOptions, ...extra };
    const key = JSON.stringify(options);
    let resolver = resolvers.get(key);
    if (!resolver) {
      resolver = Resolver.withCache(options, cache);
      resolvers.set(key, resolver);
    }
    return resolver;
  };
}

// The detailed answer, or null when nothing was found (the tool goes on by its own rules); any
// other failure (not exported, a bad package.json) is thrown.
function resolveOrNull(resolver, baseDir, request) {
  try {
    return resolver.resolveDetailed(baseDir, request);
  } catch (err) {
    if (err.kind === 'NotFound') return null;
    throw err;
  }
}

// As resolveOrNull, also answering the paths the answer rests on, and the failure as a value.
// `found` is resolveDetailed's shape, or null with `error` set.
function resolveWithDependencies(resolver, baseDir, request) {
  const r = resolver.resolveWithDependencies(baseDir, request);
  const deps = { fileDependencies: r.fileDependencies, missingDependencies: r.missingDependencies };
  if (r.error) return { found: null, error: r.error.kind === 'NotFound' ? null : r.error, ...deps };
  let found;
  if (r.path === 'false') found = { ignored: true };
  else if (hasQueryOrFragment(request)) found = resolver.resolveDetailed(baseDir, request);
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

function sideEffects(resolver, file) {
  try {
    return resolver.hasSideEffects(file);
  } catch {
    return true;
  }
}

// The package.json governing a found file, or undefined.
function packageJsonOf(resolver, file) {
  try {
    return resolver.loadSideEffects(file)?.pkgFilePath ?? undefined;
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
  resolveOrNull,
  resolveWithDependencies,
  sideEffects,
  packageJsonOf,
  splitDirectories,
};
