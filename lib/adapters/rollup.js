'use strict';
// modpath as a Rollup 4 or Vite plugin: `plugins: [require('modpath/rollup')()]`. It answers
// `resolveId` with the importer's directory as base, the conditions of `require` or `import`
// (`@rollup/plugin-commonjs` says which) and of the environment (Vite's client or SSR), and
// `null` when modpath finds nothing, so the other plugins and Rollup go on.
const nodePath = require('node:path');
const common = require('./common.js');

const EMPTY = '\0modpath:empty';

// A package name of a bare request (`@scope/name/sub` → `@scope/name`), or null.
function packageName(request) {
  if (request.startsWith('.') || request.startsWith('/') || nodePath.isAbsolute(request))
    return null;
  const parts = request.split('/');
  return request.startsWith('@') ? parts.slice(0, 2).join('/') : parts[0];
}

module.exports = function modpathRollup(options = {}) {
  const {
    browser = false,
    exportConditions = [],
    mainFields,
    extensions,
    preferBuiltins = true,
    dedupe = [],
    rootDir = process.cwd(),
    ...modpathOptions
  } = options;
  const devProd = exportConditions.some((c) => c === 'development' || c === 'production')
    ? []
    : [
        process.env.NODE_ENV && process.env.NODE_ENV !== 'production'
          ? 'development'
          : 'production',
      ];
  let vite = null; // Vite's resolved config, when running in Vite
  let symlinks = true;
  let resolverFor = null;
  const dedupeSet = () => new Set([...dedupe, ...(vite?.resolve?.dedupe ?? [])]);

  function setUp() {
    // Vite tries `main` after its own mainFields.
    const viteFields = vite?.resolve?.mainFields;
    const fields = viteFields
      ? [...viteFields, ...(viteFields.includes('main') ? [] : ['main'])]
      : mainFields;
    resolverFor = common.resolverSet({
      extensions: vite?.resolve?.extensions ?? extensions ?? ['.mjs', '.js', '.json', '.node'],
      mainFields: fields ?? (browser ? ['browser', 'module', 'main'] : ['module', 'main']),
      symlinks,
      builtins: preferBuiltins ? common.NODE_BUILTINS : null,
      ...modpathOptions,
    });
  }

  // The conditions for this call: Vite's environment ones when in Vite, else the ones
  // @rollup/plugin-node-resolve uses, with `require` or `import`.
  function conditionsFor(isRequire, environment, ssr) {
    const kind = isRequire ? 'require' : 'import';
    if (vite) {
      const env = environment?.config?.resolve?.conditions;
      const server = isServer(environment, ssr);
      const list =
        env ??
        (server ? vite.ssr?.resolve?.conditions : vite.resolve?.conditions) ??
        (server ? ['module', 'node'] : ['module', 'browser']);
      return [
        ...list.map((c) =>
          c === 'development|production' ? (vite.isProduction ? 'production' : 'development') : c,
        ),
        kind,
        'default',
        ...exportConditions,
      ];
    }
    return [
      'default',
      'module',
      kind,
      ...exportConditions,
      ...devProd,
      ...(browser ? ['browser'] : []),
    ];
  }

  function isServer(environment, ssr) {
    return Boolean(ssr) || environment?.config?.consumer === 'server';
  }

  function bundled(name, environment) {
    const noExternal = environment?.config?.resolve?.noExternal ?? vite.ssr?.noExternal;
    if (noExternal === true) return true;
    return [noExternal ?? []].flat().some((p) => (p instanceof RegExp ? p.test(name) : p === name));
  }

  // Watch mode: Rollup keeps a cached module's resolved imports while its code is unchanged, so
  // an importer whose answers rest on a changed path is transformed (and resolved) again.
  const importersOf = new Map();
  const stale = new Set();

  return {
    name: 'modpath',
    watchChange(id) {
      for (const importer of importersOf.get(id) ?? []) stale.add(importer);
    },
    shouldTransformCachedModule({ id }) {
      return stale.delete(id) || null;
    },
    // In Vite, before its own resolver; its alias plugin runs before this, so `resolve.alias`
    // (RegExp keys too) is Vite's to apply and the rewritten request comes here.
    enforce: 'pre',
    configResolved(config) {
      vite = config;
      symlinks = !config.resolve?.preserveSymlinks;
      setUp();
    },
    buildStart(buildOptions) {
      if (!vite) {
        symlinks = !buildOptions.preserveSymlinks;
        setUp();
      }
    },
    resolveId(source, importer, opts = {}) {
      if (source.startsWith('\0') || source.startsWith('/@') || importer?.startsWith('\0'))
        return null;
      if (!resolverFor) setUp();
      const isRequire = Boolean(opts.custom?.['node-resolve']?.isRequire);
      const resolver = resolverFor({
        conditionNames: conditionsFor(isRequire, this?.environment, opts.ssr),
        // Vite applies `browser` field mappings (bare keys of the importer's package too) for
        // the client, not for SSR.
        browserField: vite ? !isServer(this?.environment, opts.ssr) : browser,
      });
      const name = packageName(source);
      // Vite's SSR build keeps packages external unless `ssr.noExternal` names them: its call.
      if (
        name &&
        vite &&
        isServer(this?.environment, opts.ssr) &&
        !bundled(name, this?.environment)
      )
        return null;
      // A deduplicated package is the root's copy, whoever imports it.
      const baseDir =
        !importer || (name && dedupeSet().has(name))
          ? (vite?.root ?? rootDir)
          : nodePath.dirname(importer.replace(/[?#].*$/, ''));
      let found;
      if (this?.meta?.watchMode && typeof this.addWatchFile === 'function') {
        const r = common.resolveWithDependencies(resolver, baseDir, source);
        if (r.error) return this.error(r.error.message);
        if (!r.found) return null;
        // Files only: Rollup's watcher would take a directory (node_modules) with all below it.
        const { files } = common.splitDirectories(r.fileDependencies, nodePath.sep);
        for (const f of [...files, ...r.missingDependencies]) {
          this.addWatchFile(f);
          if (importer) {
            if (!importersOf.has(f)) importersOf.set(f, new Set());
            importersOf.get(f).add(importer);
          }
        }
        found = r.found;
      } else {
        const r = common.lookup(resolver, baseDir, source);
        if (r.error) return this.error(r.error.message);
        if (!r.found) return null;
        found = r.found;
      }
      if (found.ignored) return EMPTY;
      // The built-in as written, external, as @rollup/plugin-node-resolve leaves it.
      if (found.builtin) return false;
      return {
        id: found.path + found.query + found.fragment,
        moduleSideEffects: common.sideEffects(resolver, found) ? null : false,
      };
    },
    load(id) {
      return id === EMPTY ? 'export default {};' : null;
    },
  };
};
