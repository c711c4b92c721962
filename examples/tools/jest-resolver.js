// A Jest resolver (jest.config.js: `resolver: require.resolve('./jest-resolver.js')`): one
// modpath resolver per set of conditions, extensions and module directories Jest asks with, kept
// for the run. Jest's `moduleDirectories` and then `modulePaths` become `modules`.
const { builtinModules } = require('node:module');
const path = require('node:path');
const { Resolver } = require('modpath');

const resolvers = new Map();

module.exports = (request, options) => {
  const conditionNames = options.conditions ?? ['require', 'node', 'default'];
  const extensions = options.extensions ?? ['.js', '.json', '.node'];
  const modules = [
    ...(options.moduleDirectory ?? ['node_modules']),
    ...(options.paths ?? []).map((p) => path.resolve(p)),
  ];
  const key = JSON.stringify([conditionNames, extensions, modules]);
  let resolver = resolvers.get(key);
  if (!resolver) {
    resolver = new Resolver({ conditionNames, extensions, modules, builtins: builtinModules });
    resolvers.set(key, resolver);
  }
  const found = resolver.resolveDetailed(options.basedir, request); // throws when nothing is found
  if (found.ignored) {
    throw Object.assign(new Error(`'${request}' is mapped to nothing`), {
      code: 'MODULE_NOT_FOUND',
    });
  }
  return found.path;
};
