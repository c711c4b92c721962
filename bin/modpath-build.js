#!/usr/bin/env node
// `npx modpath-build`: builds the native addon from the sources shipped in the package, for a
// platform without a prebuilt binary (see scripts/build.js for the options).
'use strict';

require('../scripts/build.js');
