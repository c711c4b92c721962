'use strict';
// modpath inside webpack 5's resolvers: `plugins: [new (require('modpath/webpack'))()]`. Each
// normal, context and loader resolver webpack makes (per dependency type, so with `byDependency`
// and the rules' `fullySpecified` merged) gets modpath's answer first, from that resolver's own
// options; the answer carries the description file webpack reads for `sideEffects` and `type`,
// and the paths it rests on go to webpack's file and missing dependencies for watch mode and the
// persistent cache. A miss, and any option modpath has no rule for, leave the request (or the
// whole resolver) to enhanced-resolve.
const fs = require('node:fs');
const nodePath = require('node:path');
const common = require('./common.js');

const NAME = 'modpath';

// modpath's options for webpack's resolve options, or null where modpath lacks the behaviour:
// nested main fields (a path into the description file), main fields not read as relative
// paths, fields given as paths, module directories given as relative paths, a tsconfig given
// as an object.
function translate(o) {
  const arr = (v, d) => (v === undefined ? d : v);
  const strings = (list) => list.every((f) => typeof f === 'string');
  if (o.tsconfig && typeof o.tsconfig === 'object') return null;
  const extensions = arr(o.extensions, ['.js', '.json', '.wasm']);
  const mainFields = [];
  for (const f of arr(o.mainFields, ['main'])) {
    const field = mainField(f);
    if (field === null) return null;
    mainFields.push(field);
  }
  const descriptionFiles = arr(o.descriptionFiles, ['package.json']);
  const exportsFields = arr(o.exportsFields, ['exports']);
  const importsFields = arr(o.importsFields, ['imports']);
  const aliasFields = arr(o.aliasFields, []);
  if (![descriptionFiles, exportsFields, importsFields, aliasFields].every(strings)) return null;
  const modules = arr(o.modules, ['node_modules']);
  if (modules.some((m) => !nodePath.isAbsolute(m) && /[\\/]|^\.\.?$/.test(m))) return null;
  const roots = arr(o.roots, []);
  if (roots.some((r) => !nodePath.isAbsolute(r))) return null;
  const alias = translateAlias(o.alias);
  const fallback = translateAlias(o.fallback);
  if (alias === null || fallback === null) return null;
  // The browser field alone is modpath's browserField; any other list keeps webpack's order.
  const browserOnly = aliasFields.length === 1 && aliasFields[0] === 'browser';
  return {
    extensions,
    // Said always: the extensions go per call, and webpack's default reads them.
    enforceExtension: Boolean(o.enforceExtension ?? extensions.includes('')),
    conditionNames: arr(o.conditionNames, []),
    mainFields,
    mainFiles: arr(o.mainFiles, ['index']),
    modules,
    descriptionFiles,
    exportsFields,
    importsFields,
    browserField: browserOnly,
    ...(aliasFields.length && !browserOnly ? { aliasFields } : {}),
    symlinks: o.symlinks !== false,
    preferRelative: Boolean(o.preferRelative),
    preferAbsolute: Boolean(o.preferAbsolute),
    fullySpecified: Boolean(o.fullySpecified),
    resolveToContext: Boolean(o.resolveToContext),
    ...(roots.length ? { roots } : {}),
    ...((o.restrictions ?? []).length ? { restrictions: o.restrictions } : {}),
    ...(o.extensionAlias ? { extensionAlias: o.extensionAlias } : {}),
    // webpack's `tsconfig: true`: the project's tsconfig.json, found as TypeScript finds it.
    ...(o.tsconfig === true ? { tsconfigPath: 'auto' } : {}),
    ...(typeof o.tsconfig === 'string' ? { tsconfigPath: o.tsconfig } : {}),
    // webpack aliases requests from inside node_modules too.
    ...(alias.length ? { alias, aliasInNodeModules: true } : {}),
    ...(fallback.length ? { fallback } : {}),
  };
}

// A main field as modpath reads one (a key of the description file whose value is a path
// relative to the package), or null: `["a", "b"]` names a nested key, and `forceRelative: false`
// reads the value as a request.
function mainField(f) {
  if (typeof f === 'string') return f;
  const name = Array.isArray(f) ? f : f && typeof f === 'object' ? f.name : undefined;
  if (f && typeof f === 'object' && !Array.isArray(f) && f.forceRelative === false) return null;
  if (typeof name === 'string') return name;
  if (Array.isArray(name) && name.length === 1 && typeof name[0] === 'string') return name[0];
  return null;
}

// webpack's `alias` (or `fallback`), an object or a list of `{ name, alias, onlyModule }`, as
// modpath's entries. webpack matches a key as the whole request or a prefix ending at a `/`
// (`pkg` is not `pkgextra`), and `key$` or `onlyModule` as the whole request only: so each key
// becomes modpath's exact `key$` and `key/*` with the rest after the value. A list of values is
// tried in order, as modpath tries entries of one key. Keys and values holding `*` are left to
// enhanced-resolve, which reads the star as text.
function translateAlias(alias) {
  if (!alias) return [];
  const entries = Array.isArray(alias)
    ? alias.map((a) => [a.name, a.alias, a.onlyModule])
    : Object.entries(alias).map(([k, v]) => [k, v, false]);
  const out = [];
  for (const [name, value, onlyModule] of entries) {
    if (typeof name !== 'string' || name.includes('*')) return null;
    const whole = onlyModule || name.endsWith('$');
    const key = name.endsWith('$') ? name.slice(0, -1) : name;
    if (key === '') return null;
    for (const v of Array.isArray(value) ? value : [value]) {
      if (v === false) {
        out.push({ key: `${key}$` });
        if (!whole) out.push({ key: `${key}/*` });
      } else if (typeof v === 'string' && !v.includes('*')) {
        out.push({ key: `${key}$`, value: v });
        if (!whole) out.push({ key: `${key}/*`, value: `${v}/*` });
      } else return null;
    }
  }
  return out;
}
// Whether a request meets one of webpack's alias keys, or null for no alias.
function aliasMatcher(alias) {
  const names = !alias
    ? []
    : Array.isArray(alias)
      ? alias.map((a) => [a.name, Boolean(a.onlyModule)])
      : Object.keys(alias).map((k) => [k, false]);
  if (!names.length) return null;
  const keys = names.map(([n, whole]) => (n.endsWith('$') ? [n.slice(0, -1), true] : [n, whole]));
  return (request) =>
    keys.some(([k, whole]) => request === k || (!whole && request.startsWith(`${k}/`)));
}

// The package name and subpath of a bare request (`pkg` and `sub/x` of `pkg/sub/x`, `@s/pkg`
// and `sub/x` of `@s/pkg/sub/x`), without its query; the subpath is '' for none.
function bareParts(request) {
  if (/^[./#\\]/.test(request) || nodePath.isAbsolute(request)) return { name: '', sub: '' };
  const parts = request.replace(/[?#].*$/, '').split('/');
  const n = request.startsWith('@') ? 2 : 1;
  return { name: parts.slice(0, n).join('/'), sub: parts.slice(n).join('/') };
}

// The file names a fully specified subpath stands for: itself, and with `extensionAlias` each
// extension its own stands for (`x.js` as `x.ts`).
function namesOf(sub, extensionAlias) {
  const names = [sub];
  for (const [ext, list] of Object.entries(extensionAlias ?? {}))
    if (sub.endsWith(ext))
      for (const e of Array.isArray(list) ? list : [list])
        names.push(sub.slice(0, -ext.length) + e);
  return names;
}

class ModpathWebpackPlugin {
  constructor(options = {}) {
    this.options = options;
  }

  apply(compiler) {
    // modpath's file-system cache, forgotten as webpack forgets its own input file system's:
    // wholly before each run, the changed and removed paths before each watch rebuild.
    const resolverFor = common.resolverSet({ fileSystemCache: true });
    compiler.hooks.beforeRun.tap(NAME, () => resolverFor.purge());
    compiler.hooks.watchRun.tap(NAME, (c) => {
      if (!c.modifiedFiles && !c.removedFiles) return resolverFor.purge();
      const changed = [...(c.modifiedFiles ?? []), ...(c.removedFiles ?? [])];
      if (changed.length) resolverFor.purge(changed);
    });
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
      // webpack ends the search at an alias whose values all fail, where modpath goes on with
      // the request as written; an answer for an aliased request that the request as written
      // also gives may be that one, and is left to enhanced-resolve.
      const aliased = aliasMatcher(resolveOptions.alias);
      const plain = aliased && resolverFor({ ...translated, alias: [], ...this.options });
      const fromWritten = (base, asked, found) => {
        if (!aliased || !aliased(asked)) return false;
        const other = common.lookup(plain, base, asked).found;
        return (
          Boolean(other) &&
          other.ignored === found.ignored &&
          (other.path ?? undefined) === found.path
        );
      };
      // webpack's fullySpecified also holds for the file a bare subpath names in a package
      // without exports (`pkg/sub` is not `pkg/sub.js`), where modpath's looks it up as usual.
      const exportsFields = translated.exportsFields;
      // The package is the directory of its name above the file (a package.json nearer to the
      // file, as `yargs/helpers/package.json`, has no say in exports); none found: handed back.
      const notFullySpecified = (asked, file) => {
        if (!translated.fullySpecified) return false;
        const { sub, name } = bareParts(asked);
        if (!sub) return false;
        const written = file.split(nodePath.sep).join('/');
        if (namesOf(sub, translated.extensionAlias).some((n) => written.endsWith(`/${n}`)))
          return false;
        let dir = nodePath.dirname(file);
        while (!dir.endsWith(nodePath.sep + name.split('/').join(nodePath.sep))) {
          const up = nodePath.dirname(dir);
          if (up === dir) return true;
          dir = up;
        }
        const data = describe(nodePath.join(dir, translated.descriptionFiles[0] ?? 'package.json'));
        return !exportsFields.some((f) => data?.[f] !== undefined);
      };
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
          if (!r.found || r.found.builtin || fromWritten(base, asked, r.found)) return callback();
          if (r.found.ignored) return callback(null, { ...request, path: false });
          const detailed = r.found;
          const pkg = common.packageJsonOf(modpath, detailed.path);
          if (notFullySpecified(asked, detailed.path)) return callback();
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
    compiler.resolverFactory.hooks.resolver.for('context').tap(NAME, hook);
  }
}

module.exports = ModpathWebpackPlugin;
