'use strict';
// The resolve hook of modpath/register, shared by the synchronous hook (module.registerHooks) and
// the asynchronous one (module.register): a `file:` parent and its request in, a `file:` URL and
// the format out; anything modpath does not answer goes to Node's own resolver.
const { isBuiltin } = require('node:module');
const nodePath = require('node:path');
const { fileURLToPath, pathToFileURL } = require('node:url');
const common = require('./common.js');

const FORMATS = { module: 'module', commonjs: 'commonjs', json: 'json' };

function createResolve(options = {}) {
  const resolverFor = common.resolverSet({
    tsconfigPath: 'auto',
    extensions: ['.js', '.mjs', '.cjs', '.json', '.node'],
    ...options,
  });
  // Returns Node's answer shape, or null for Node's own resolver to answer.
  return function resolve(specifier, context) {
    const parent = context.parentURL;
    if (!parent || !parent.startsWith('file:')) return null;
    if (isBuiltin(specifier)) return null;
    let request = specifier;
    if (specifier.startsWith('file:')) request = fileURLToPath(specifier);
    else if (/^[a-z][a-z0-9+.-]*:/i.test(specifier)) return null; // data:, http:, ...
    // Node names the conditions of each call: `import` or `require`, and --conditions.
    const conditionNames = [...(context.conditions ?? ['node', 'import']), 'default'];
    const resolver = resolverFor({ conditionNames });
    const dir = nodePath.dirname(fileURLToPath(parent));
    const { found, error } = common.lookup(resolver, dir, request);
    if (error) throw Object.assign(new Error(error.message), error);
    if (!found || found.ignored || found.builtin) return null;
    const url = pathToFileURL(found.path).href + found.query + found.fragment;
    return { url, format: FORMATS[found.moduleType], shortCircuit: true };
  };
}

module.exports = { createResolve };
