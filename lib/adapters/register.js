'use strict';
// Node resolving with modpath's rules, tsconfig `paths` included:
//   node --import modpath/register app.js     (or --require modpath/register)
// or `require('modpath/register').register(options)` for options of one's own. Where Node has
// module.registerHooks (22.15 and later), a synchronous hook covers `import` and `require`;
// elsewhere module.register installs an asynchronous one, which covers `import`.
const nodeModule = require('node:module');
const { pathToFileURL } = require('node:url');
const { createResolve } = require('./register-core.js');

let registered = false;

function register(options = {}) {
  if (registered) return;
  registered = true;
  if (typeof nodeModule.registerHooks === 'function') {
    const resolveWith = createResolve(options);
    nodeModule.registerHooks({
      resolve: (specifier, context, nextResolve) =>
        resolveWith(specifier, context) ?? nextResolve(specifier, context),
    });
  } else if (typeof nodeModule.register === 'function') {
    nodeModule.register(pathToFileURL(require.resolve('./register-hooks.mjs')), {
      data: options,
    });
  } else {
    throw new Error('modpath/register needs Node.js 20.6 or later (module.register)');
  }
}

// Loaded by --import or --require: registered with the defaults, or MODPATH_REGISTER's JSON.
register(process.env.MODPATH_REGISTER ? JSON.parse(process.env.MODPATH_REGISTER) : {});

module.exports = { register };
