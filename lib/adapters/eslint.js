'use strict';
// modpath as an import resolver for ESLint's import plugins.
// eslint-plugin-import-x (interface version 3), in a flat config:
//   settings: { 'import-x/resolver-next': [require('modpath/eslint').createResolver()] }
// eslint-plugin-import, and import-x's older setting (interface version 2), by name:
//   settings: { 'import/resolver': { 'modpath/eslint': { /* modpath options */ } } }
// Each file's imports are resolved from its directory with the nearest tsconfig.json at or above
// it, so `paths` and `.js` written for `.ts` are found as TypeScript finds them.
const { isBuiltin } = require('node:module');
const nodePath = require('node:path');
const common = require('./common.js');

const DEFAULTS = {
  extensions: ['.ts', '.tsx', '.mts', '.cts', '.mjs', '.cjs', '.js', '.jsx', '.json', '.node'],
  extensionAlias: {
    '.js': ['.ts', '.tsx', '.js', '.jsx'],
    '.jsx': ['.tsx', '.jsx'],
    '.mjs': ['.mts', '.mjs'],
    '.cjs': ['.cts', '.cjs'],
  },
  conditionNames: ['types', 'import', 'require', 'node', 'default'],
  mainFields: ['types', 'typings', 'module', 'main'],
  tsconfigPath: 'auto',
};

function createResolver(options = {}) {
  const resolverFor = common.resolverSet({ ...DEFAULTS, ...options });
  const resolver = resolverFor();
  return {
    interfaceVersion: 3,
    name: 'modpath',
    resolve(source, file) {
      if (isBuiltin(source) || source.startsWith('data:')) return { found: true, path: null };
      // Not found, not exported, a broken package.json: unresolved, for the rule to report.
      const { found } = common.lookup(resolver, nodePath.dirname(file), source);
      if (!found) return { found: false };
      if (found.ignored || found.builtin) return { found: true, path: null };
      return { found: true, path: found.path };
    },
  };
}

// Interface version 2: the plugin passes the settings' object with each call.
const byConfig = new Map();
function resolve(source, file, config) {
  const key = JSON.stringify(config ?? {});
  let r = byConfig.get(key);
  if (!r) {
    r = createResolver(config ?? {});
    byConfig.set(key, r);
  }
  return r.resolve(source, file);
}

module.exports = { interfaceVersion: 2, resolve, createResolver };
