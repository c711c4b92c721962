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
  return {
    import: { ...base, conditionNames: [...conditions, 'import'] },
    require: { ...base, conditionNames: [...conditions, 'require'] },
    tsImport: { ...base, conditionNames: [...conditions, 'import'] },
    tsRequire: { ...base, conditionNames: [...conditions, 'require'] },
    // The resolver whose cache resolveTypes asks through (its options are TypeScript's own).
    types: { ...base },
  };
}

// The moduleResolution and tsconfig a project's TypeScript requests are answered with: the
// project's tsconfig.json where it names node16 or nodenext, bundler otherwise (the closest to
// node10's and classic's leniency of the modes resolveTypes knows).
function typesSettings(root) {
  const file = path.join(root, 'tsconfig.json');
  const read = readRegularFile(file, CONFIG_LIMIT);
  if (read.missing || read.skipped !== undefined) return { moduleResolution: 'bundler' };
  const named = /"moduleResolution"\s*:\s*"(node16|nodenext)"/i.exec(withoutComments(read.text));
  return { moduleResolution: named ? named[1].toLowerCase() : 'bundler', tsconfig: file };
}

// JSON with comments as tsconfig files have them, the comments blanked (strings kept whole).
function withoutComments(text) {
  return text.replace(/"(?:[^"\\\n]|\\.)*"|\/\/[^\n]*|\/\*[\s\S]*?\*\//g, (m) =>
    m.startsWith('"') ? m : ' ',
  );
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
  typesSettings,
  typesPackageOf,
};
