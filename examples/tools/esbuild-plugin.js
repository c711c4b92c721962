// esbuild resolves every import through modpath: `plugins: [modpath({ conditionNames: [...] })]`.
const { builtinModules } = require('node:module');
const nodePath = require('node:path');
const { Resolver } = require('modpath');

module.exports = (options = {}) => ({
  name: 'modpath',
  setup(build) {
    // esbuild's `nodePaths` are looked in after node_modules, as esbuild looks in them.
    const { nodePaths = [], absWorkingDir = process.cwd() } = build.initialOptions;
    const modules = options.modules ?? [
      'node_modules',
      ...nodePaths.map((p) => nodePath.resolve(absWorkingDir, p)),
    ];
    const resolver = new Resolver({ builtins: builtinModules, ...options, modules });
    build.onResolve({ filter: /.*/ }, ({ path, resolveDir }) => {
      // One call per import: the path, and whether the file has side effects.
      const found = resolver.resolveForBundler(resolveDir, path);
      if (found.kind !== undefined) return { errors: [{ text: found.message }] };
      if (found.ignored) return { path, namespace: 'modpath-empty' };
      if (found.builtin) return { path: found.path, external: true };
      return {
        path: found.path,
        suffix: found.query + found.fragment,
        sideEffects: found.sideEffects,
      };
    });
    build.onLoad({ filter: /.*/, namespace: 'modpath-empty' }, () => ({ contents: '' }));
  },
});
