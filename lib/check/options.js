// The resolver options of a check: the project's own (its modpath.config.json under the flags),
// over defaults for JavaScript and TypeScript sources, made into one resolver per kind of request.
'use strict';

const { builtinModules } = require('node:module');
const path = require('node:path');
const { readRegularFile, CONFIG_LIMIT } = require('./read.js');

// The name of the options file a project may keep at its root (the --options file's shape).
const CONFIG_FILE = 'modpath.config.json';

// What a project of JavaScript and TypeScript sources needs where the resolver's own defaults
// are those of Node.js alone; each applies only where the project's options leave the key out.
const CHECK_DEFAULTS = {
  extensions: ['.js', '.jsx', '.ts', '.tsx', '.mjs', '.cjs', '.mts', '.cts', '.json', '.node'],
  // TypeScript's rule: `./a.js` written in a source file may name a.ts.
  extensionAlias: {
    '.js': ['.js', '.ts', '.tsx'],
    '.jsx': ['.jsx', '.tsx'],
    '.mjs': ['.mjs', '.mts'],
    '.cjs': ['.cjs', '.cts'],
  },
  tsconfigPath: 'auto',
  builtins: builtinModules,
  fileSystemCache: true,
};

// Type-only requests are looked up as TypeScript looks them up: declaration files, the `types`
// condition and field, then the @types package of a bare name.
const TYPE_EXTENSIONS = ['.ts', '.tsx', '.d.ts', '.mts', '.d.mts', '.cts', '.d.cts'];

// A TypeScript file's value imports are checked against declaration files too, as tsc does
// (`import { Config } from './config'` with only config.d.ts there): each extension a request
// may end in, and the declaration file that stands for it.
const DECLARATION_OF = { '.js': '.d.ts', '.jsx': '.d.ts', '.mjs': '.d.mts', '.cjs': '.d.cts' };

function readConfig(root) {
  const file = path.join(root, CONFIG_FILE);
  // Every answer depends on it: one that cannot be read stops the check.
  const read = readRegularFile(file, CONFIG_LIMIT);
  if (read.missing) return {};
  if (read.skipped !== undefined) throw new Error(`${file} is not read: ${read.skipped}`);
  const text = read.text;
  let value;
  try {
    value = JSON.parse(text);
  } catch (err) {
    throw new Error(`${file} is not valid JSON: ${err.message}`);
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new Error(`${file} must hold a JSON object`);
  }
  return value;
}

// The three resolvers' options from the project's: import and require conditions by syntax.
function resolverOptions(options) {
  const base = { ...CHECK_DEFAULTS };
  for (const [key, value] of Object.entries(options)) if (value !== undefined) base[key] = value;
  const list = (value, fallback) => (Array.isArray(value) ? value : fallback);
  const conditions = list(base.conditionNames, ['node']).filter(
    (c) => c !== 'import' && c !== 'require',
  );
  const exts = list(base.extensions, CHECK_DEFAULTS.extensions);
  // After everything tried today, so that what resolved before keeps its answer.
  const declarations = {
    extensions: [...exts, ...['.d.ts', '.d.mts', '.d.cts'].filter((e) => !exts.includes(e))],
    extensionAlias: { ...base.extensionAlias },
  };
  const aliases =
    base.extensionAlias !== null && typeof base.extensionAlias === 'object'
      ? base.extensionAlias
      : {};
  for (const [ext, declaration] of Object.entries(DECLARATION_OF)) {
    const tried = Array.isArray(aliases[ext]) ? aliases[ext] : [ext];
    declarations.extensionAlias[ext] = tried.includes(declaration)
      ? tried
      : [...tried, declaration];
  }
  return {
    import: { ...base, conditionNames: [...conditions, 'import'] },
    require: { ...base, conditionNames: [...conditions, 'require'] },
    tsImport: { ...base, conditionNames: [...conditions, 'import'], ...declarations },
    tsRequire: { ...base, conditionNames: [...conditions, 'require'], ...declarations },
    types: {
      ...base,
      conditionNames: ['types', ...conditions, 'import'],
      extensions: [...TYPE_EXTENSIONS, ...exts.filter((e) => !TYPE_EXTENSIONS.includes(e))],
      mainFields: ['types', 'typings', ...list(base.mainFields, ['main'])],
      extensionAlias: {
        ...base.extensionAlias,
        '.js': ['.ts', '.tsx', '.d.ts', '.js'],
        '.mjs': ['.mts', '.d.mts', '.mjs'],
        '.cjs': ['.cts', '.d.cts', '.cjs'],
      },
    },
  };
}

// One resolver per kind of request, all on one cache. The project's options as given come
// first, so that a bad value is reported as the user wrote it.
function createResolvers(modpath, options) {
  const cache = modpath.createExternalCache();
  const resolvers = {};
  for (const [kind, opts] of [
    ['project', { ...CHECK_DEFAULTS, ...options }],
    ...Object.entries(resolverOptions(options)),
  ]) {
    try {
      resolvers[kind] = modpath.createWithExternalCache(opts, cache);
    } catch (err) {
      err.message = `invalid options: ${err.option ? `${err.option}: ` : ''}${err.message}`;
      err.code = 'MODPATH_CHECK_OPTIONS';
      throw err;
    }
  }
  return resolvers;
}

// `@scope/name/sub` → `@types/scope__name/sub`; null for requests no @types package serves.
function typesPackageOf(request) {
  if (
    request.startsWith('.') ||
    request.startsWith('/') ||
    request.startsWith('#') ||
    request.startsWith('@types/') ||
    request.includes(':')
  ) {
    return null;
  }
  const parts = request.split('/');
  if (request.startsWith('@')) {
    if (parts.length < 2) return null;
    return ['@types', `${parts[0].slice(1)}__${parts[1]}`, ...parts.slice(2)].join('/');
  }
  return ['@types', ...parts].join('/');
}

module.exports = {
  CONFIG_FILE,
  CHECK_DEFAULTS,
  readConfig,
  resolverOptions,
  createResolvers,
  typesPackageOf,
};
