'use strict';
// modpath inside webpack 5's resolvers: `plugins: [new (require('modpath/webpack'))()]`. Each
// normal and loader resolver webpack makes (per dependency type, so with `byDependency` merged)
// gets modpath's answer first, from that resolver's own options; the answer carries the
// description file webpack reads for `sideEffects` and `type`, and the paths it rests on go to
// webpack's file and missing dependencies for watch mode and the persistent cache. A miss, and any
// option modpath does not take in webpack's shape, leave the request to enhanced-resolve.
const fs = require('node:fs');
const nodePath = require('node:path');
const common = require('./common.js');

const NAME = 'modpath';

// modpath's options for webpack's resolve options, or null where they need enhanced-resolve.
function translate(o) {
  const arr = (v, d) => (v === undefined ? d : v);
  const same = (a, b) => JSON.stringify(arr(a, b)) === JSON.stringify(b);
  if (o.resolveToContext || o.fullySpecified || o.enforceExtension) return null;
  if (o.tsconfig && typeof o.tsconfig === 'object') return null;
  if ((o.restrictions ?? []).length || (o.fallback && Object.keys(o.fallback).length)) return null;
  if (!same(o.descriptionFiles, ['package.json'])) return null;
  if (!same(o.exportsFields, ['exports']) || !same(o.importsFields, ['imports'])) return null;
  const mainFields = arr(o.mainFields, ['main']);
  if (mainFields.some((f) => typeof f !== 'string')) return null;
  const aliasFields = arr(o.aliasFields, []);
  if (aliasFields.some((f) => f !== 'browser')) return null;
  const modules = arr(o.modules, ['node_modules']);
  if (modules.some((m) => !nodePath.isAbsolute(m) && /[\\/]|^\.\.?$/.test(m))) return null;
  const alias = translateAlias(o.alias);
  if (alias === null) return null;
  return {
    extensions: arr(o.extensions, ['.js', '.json', '.wasm']),
    conditionNames: arr(o.conditionNames, []),
    mainFields,
    mainFiles: arr(o.mainFiles, ['index']),
    modules,
    browserField: aliasFields.includes('browser'),
    symlinks: o.symlinks !== false,
    preferRelative: Boolean(o.preferRelative),
    ...(o.extensionAlias ? { extensionAlias: o.extensionAlias } : {}),
    // webpack's `tsconfig: true`: the project's tsconfig.json, found as TypeScript finds it.
    ...(o.tsconfig === true ? { tsconfigPath: 'auto' } : {}),
    ...(typeof o.tsconfig === 'string' ? { tsconfigPath: o.tsconfig } : {}),
    ...(alias.length ? { alias } : {}),
  };
}

// webpack's `alias` as an object of prefixes to a path or false; the `$` exact form and lists of
// targets are webpack's own.
function translateAlias(alias) {
  if (!alias) return [];
  const entries = Array.isArray(alias)
    ? alias.map((a) => [a.name, a.alias, a.onlyModule])
    : Object.entries(alias).map(([k, v]) => [k, v, false]);
  const out = [];
  for (const [key, value, onlyModule] of entries) {
    if (onlyModule || key.endsWith('$') || Array.isArray(value)) return null;
    if (value === false) out.push({ key });
    else if (typeof value === 'string') out.push({ key, value });
    else return null;
  }
  return out;
}

class ModpathWebpackPlugin {
  constructor(options = {}) {
    this.options = options;
  }

  apply(compiler) {
    const resolverFor = common.resolverSet();
    let descriptions = new Map(); // package.json path -> parsed, for one compilation
    compiler.hooks.thisCompilation.tap(NAME, () => {
      descriptions = new Map();
    });
    const describe = (file) => {
      if (!descriptions.has(file)) {
        let data = null;
        try {
          data = JSON.parse(fs.readFileSync(file, 'utf8'));
        } catch {
          // enhanced-resolve would not have found it either
        }
        descriptions.set(file, data);
      }
      return descriptions.get(file);
    };
    const hook = (resolver, resolveOptions) => {
      const translated = translate(resolveOptions);
      if (!translated) return;
      const modpath = resolverFor({ ...translated, ...this.options });
      resolver
        .getHook('resolve')
        .tapAsync({ name: NAME, before: 'ParsePlugin' }, (request, resolveContext, callback) => {
          const base = request.path;
          const asked = request.request;
          if (typeof base !== 'string' || typeof asked !== 'string' || asked.startsWith('!'))
            return callback();
          const r = common.resolveWithDependencies(modpath, base, asked);
          if (resolveContext.fileDependencies || resolveContext.missingDependencies) {
            const { files } = common.splitDirectories(r.fileDependencies, nodePath.sep);
            for (const f of files) resolveContext.fileDependencies?.add(f);
            for (const f of r.missingDependencies) resolveContext.missingDependencies?.add(f);
          }
          // A miss, or a failure webpack words itself (not exported): enhanced-resolve goes on.
          if (!r.found || r.found.builtin) return callback();
          if (r.found.ignored) return callback(null, { ...request, path: false });
          const detailed = r.found;
          const pkg = common.packageJsonOf(modpath, detailed.path);
          const root = pkg ? nodePath.dirname(pkg) : undefined;
          return callback(null, {
            ...request,
            path: detailed.path,
            request: undefined,
            query: detailed.query,
            fragment: detailed.fragment,
            descriptionFilePath: pkg,
            descriptionFileRoot: root,
            descriptionFileData: pkg ? describe(pkg) : undefined,
            relativePath: root
              ? `./${nodePath.relative(root, detailed.path).split(nodePath.sep).join('/')}`
              : undefined,
          });
        });
    };
    compiler.resolverFactory.hooks.resolver.for('normal').tap(NAME, hook);
    compiler.resolverFactory.hooks.resolver.for('loader').tap(NAME, hook);
  }
}

module.exports = ModpathWebpackPlugin;
