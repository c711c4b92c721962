'use strict';
// modpath as Jest's resolver (jest.config.js: `resolver: 'modpath/jest'`). Jest's own options
// become modpath's: `conditions` (from the test environment), `extensions`
// (moduleFileExtensions), `moduleDirectory` (moduleDirectories) and then `paths` (modulePaths)
// as `modules`. What modpath does not answer goes to Jest's `defaultResolver`: a miss (Jest then
// throws its own error), built-ins, and calls with `packageFilter` or `pathFilter`, which only
// Jest's resolver applies.
const nodePath = require('node:path');
const common = require('./common.js');

const resolverFor = common.resolverSet({ builtins: common.NODE_BUILTINS });

function modpathJest(request, options) {
  const { defaultResolver } = options;
  if (options.packageFilter || options.pathFilter) return defaultResolver(request, options);
  let resolver;
  try {
    resolver = resolverFor({
      conditionNames: options.conditions ?? ['require', 'node', 'default'],
      extensions: options.extensions ?? ['.js', '.json', '.node'],
      modules: [
        ...(options.moduleDirectory ?? ['node_modules']),
        ...(options.paths ?? []).map((p) => nodePath.resolve(options.rootDir ?? '', p)),
      ],
    });
  } catch (err) {
    // A module directory modpath does not take (`src/lib`, relative): Jest's own rules.
    if (err.option) return defaultResolver(request, options);
    throw err;
  }
  const { found, error } = common.lookup(resolver, options.basedir, request);
  if (error) throw Object.assign(new Error(error.message), error);
  if (!found || found.builtin) return defaultResolver(request, options);
  if (found.ignored) {
    throw Object.assign(new Error(`Cannot find module '${request}': it is mapped to nothing`), {
      code: 'MODULE_NOT_FOUND',
    });
  }
  return found.path;
}

module.exports = modpathJest;
