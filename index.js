// The package entry: loads the native addon built into build/ and re-exports its functions.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

// MODPATH_ADDON_PATH points at another build of the addon (the sanitizer runs in CI use it).
const addonPath =
  path.resolve(process.env.MODPATH_ADDON_PATH || path.join(__dirname, 'build', 'modpath.node'));

function load() {
  try {
    return require(addonPath);
  } catch (err) {
    if (!fs.existsSync(addonPath)) {
      const e = new Error(
        `modpath: the native addon is not built (${addonPath} is missing). ` +
          `Run \`npm rebuild modpath\`, or \`node scripts/build.js\` in ${__dirname}; ` +
          'building needs CMake 3.20+ and a C++20 compiler.',
        { cause: err },
      );
      e.code = 'MODPATH_ADDON_NOT_BUILT';
      throw e;
    }
    throw err;
  }
}

const addon = load();

module.exports = {
  // The addon's functions themselves, unwrapped: they are called thousands of times per build.
  create: addon.create,
  createExternalCache: addon.createExternalCache,
  createWithExternalCache: addon.createWithExternalCache,
  resolve: addon.resolve,
  loadSideEffects: addon.loadSideEffects,
  purgeCache: addon.purgeCache,
  // What `resolve` answers for a request mapped to nothing: a string, not the boolean.
  IGNORED: 'false',
};
