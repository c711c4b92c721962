'use strict';
// modpath as an esbuild plugin: `plugins: [require('modpath/esbuild')()]`. The build's own
// options (platform, conditions, mainFields, resolveExtensions, nodePaths, tsconfig, alias,
// external, preserveSymlinks) become modpath's; what modpath does not find is left to esbuild,
// which then tolerates it as it does its own misses (an optional `require` in `try`/`catch`).
const nodePath = require('node:path');
const common = require('./common.js');

const JS_KINDS = new Set([
  'entry-point',
  'import-statement',
  'require-call',
  'dynamic-import',
  'require-resolve',
]);

const DEFAULT_MAIN_FIELDS = {
  browser: ['browser', 'module', 'main'],
  node: ['main', 'module'],
  neutral: [],
};

// esbuild's `external` entries: an exact path, or one `*` standing for any text.
function externalMatcher(patterns) {
  const exact = new Set();
  const wild = [];
  for (const p of patterns) {
    const star = p.indexOf('*');
    if (star === -1) exact.add(p);
    else wild.push([p.slice(0, star), p.slice(star + 1)]);
  }
  return (request) => {
    if (exact.has(request)) return true;
    // A package named external takes its subpaths with it, as in esbuild.
    for (const name of exact) if (request.startsWith(name + '/')) return true;
    return wild.some(
      ([pre, post]) =>
        request.length >= pre.length + post.length &&
        request.startsWith(pre) &&
        request.endsWith(post),
    );
  };
}

function isBare(request) {
  return !(
    request.startsWith('./') ||
    request.startsWith('../') ||
    request === '.' ||
    request === '..' ||
    nodePath.isAbsolute(request)
  );
}

module.exports = function modpathEsbuild(options = {}) {
  const { watch = true, ...modpathOptions } = options;
  return {
    name: 'modpath',
    setup(build) {
      const o = build.initialOptions;
      const cwd = o.absWorkingDir ?? process.cwd();
      const platform = o.platform ?? 'browser';
      // esbuild adds `module` unless conditions are given.
      const custom = o.conditions ?? ['module'];
      const base = [...custom, ...(platform === 'neutral' ? [] : [platform])];
      const aliasEntries = Object.entries(o.alias ?? {}).map(([key, value]) => ({ key, value }));
      const resolverFor = common.resolverSet({
        extensions: o.resolveExtensions ?? ['.tsx', '.ts', '.jsx', '.js', '.css', '.json'],
        // esbuild tries TypeScript's files for the JavaScript names TypeScript lets one write.
        extensionAlias: {
          '.js': ['.js', '.ts', '.tsx'],
          '.jsx': ['.jsx', '.ts', '.tsx'],
          '.mjs': ['.mjs', '.mts'],
          '.cjs': ['.cjs', '.cts'],
        },
        mainFields: o.mainFields ?? DEFAULT_MAIN_FIELDS[platform],
        browserField: platform === 'browser',
        modules: ['node_modules', ...(o.nodePaths ?? []).map((p) => nodePath.resolve(cwd, p))],
        tsconfigPath: o.tsconfig ? nodePath.resolve(cwd, o.tsconfig) : 'auto',
        symlinks: !o.preserveSymlinks,
        builtins: platform === 'node' ? common.NODE_BUILTINS : null,
        ...(aliasEntries.length ? { alias: aliasEntries, aliasInNodeModules: true } : {}),
        // Facts kept for one build, as esbuild keeps its own: every later build starts with
        // none (below), so a watch rebuild sees what changed.
        fileSystemCache: true,
        ...modpathOptions,
      });
      const forRequire = resolverFor({ conditionNames: [...base, 'require', 'default'] });
      const forImport = resolverFor({ conditionNames: [...base, 'import', 'default'] });
      const external = externalMatcher(o.external ?? []);
      const packagesExternal = o.packages === 'external';
      // esbuild keeps the union of the lists over a build, so each path is sent once per build:
      // the lists cross esbuild's pipe with every answer.
      const sent = new Set();
      // The requests of this build answered with their lists: a request asked again (the same
      // import in another file of one directory) rests on paths already sent, and takes the kept
      // answer instead of a walk that notes every path.
      const listed = new Set();
      let builds = 0;
      build.onStart(() => {
        sent.clear();
        listed.clear();
        if (builds++ > 0) resolverFor.purge();
      });
      const watchLists = ({ fileDependencies, missingDependencies }) => {
        const fresh = (p) => !sent.has(p) && sent.add(p);
        const { dirs, files } = common.splitDirectories(
          fileDependencies.filter(fresh),
          nodePath.sep,
        );
        return { watchFiles: [...files, ...missingDependencies.filter(fresh)], watchDirs: dirs };
      };

      build.onResolve({ filter: /.*/ }, (args) => {
        if (!JS_KINDS.has(args.kind) || (args.namespace !== 'file' && args.namespace !== ''))
          return undefined;
        const request = args.path;
        if (external(request) || (packagesExternal && isBare(request))) return undefined;
        const resolver =
          args.kind === 'require-call' || args.kind === 'require-resolve' ? forRequire : forImport;
        const baseDir = args.resolveDir || cwd;
        let deps = null;
        if (watch) {
          const key = `${resolver === forRequire ? 'r' : 'i'}${baseDir}\0${request}`;
          if (!listed.has(key)) {
            listed.add(key);
            deps = common.resolveWithDependencies(resolver, baseDir, request);
          }
        }
        const r = deps ?? common.lookup(resolver, baseDir, request);
        // No location: esbuild places the message at the import in the importing file.
        if (r.error) return { errors: [{ text: r.error.message, detail: r.error }] };
        const { found } = r;
        // esbuild's own resolver goes on, and watches what it looks at.
        if (!found) return undefined;
        const watchOut = deps ? watchLists(deps) : {};
        if (found.ignored) return { path: request, namespace: 'modpath-empty', ...watchOut };
        // The built-in as written: `fs` stays `fs` in the output, as esbuild leaves it.
        if (found.builtin) return { path: request, external: true };
        return {
          path: found.path,
          suffix: found.query + found.fragment || undefined,
          sideEffects: common.sideEffects(resolver, found),
          ...watchOut,
        };
      });
      build.onLoad({ filter: /.*/, namespace: 'modpath-empty' }, () => ({ contents: '' }));
    },
  };
};
