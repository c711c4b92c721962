// The package entry: loads the native addon (see addon.js) and re-exports its functions.
'use strict';

// addon.js finds the binary: MODPATH_ADDON_PATH, the platform package, or build/; else the
// WebAssembly build.
module.exports = require('./lib/api.js')(
  require('./addon.js').load(),
  require('./lib/pnp_archives.js'),
);
