#!/usr/bin/env node
// The modpath command line (lib/cli/ reads the arguments and runs the command).
'use strict';

Promise.resolve(require('../lib/cli/index.js').main(process.argv.slice(2))).then((status) => {
  process.exitCode = status;
});
