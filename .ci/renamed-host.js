// Run by .ci/windows.sh in a copy of node.exe under another name, as Electron and other
// embedders are: the addon must bind its Node-API imports to whichever executable loads it.
// It loads the addon named by MODPATH_ADDON_PATH and resolves requests for the clone's own
// packages, each answer compared with Node's require.resolve; prints one line per check and
// exits non-zero on the first wrong one.
'use strict';

const path = require('node:path');

const root = path.resolve(__dirname, '..');
const host = path.basename(process.execPath);

function fail(message) {
  process.stderr.write(`renamed host ${host}: ${message}\n`);
  process.exit(1);
}

// Under node.exe itself the check would pass with the import bound by name.
if (/^node(\.exe)?$/i.test(host)) fail('run me in a copy of node.exe under another name');

let modpath;
try {
  modpath = require(root);
} catch (err) {
  fail(`the addon does not load: ${err.message}`);
}

// Packages with an `exports` map (conditions), main fields, a scope, and relative files.
const REQUESTS = [
  'acorn',
  'ajv',
  'debug',
  'eslint',
  'eslint/use-at-your-own-risk',
  '@eslint/js',
  'js-yaml',
  'node-api-headers/package.json',
  './index.js',
  './lib/cli',
];
const resolver = modpath.create({ conditionNames: ['node', 'require'] });
const expected = REQUESTS.map((r) => require.resolve(r, { paths: [root] }));

const mismatches = [];
const compare = (how, answers) => {
  answers.forEach((a, i) => {
    if (a !== expected[i]) mismatches.push(`${how} '${REQUESTS[i]}': ${a}, not ${expected[i]}`);
  });
};

async function main() {
  compare(
    'resolve',
    REQUESTS.map((r) => modpath.resolve(resolver, root, r)),
  );
  // The thread pool and the thread-safe call back into JavaScript.
  compare(
    'resolveBatch',
    modpath.resolveBatch(
      resolver,
      REQUESTS.map((r) => [root, r]),
      { threads: 2 },
    ),
  );
  compare(
    'resolveAsync',
    await Promise.all(REQUESTS.map((r) => modpath.resolveAsync(resolver, root, r))),
  );
  let missing;
  try {
    missing = modpath.resolve(resolver, root, 'no-such-package-here');
  } catch (err) {
    missing = err.kind;
  }
  if (missing !== 'NotFound') mismatches.push(`a missing package gives ${missing}, not NotFound`);
  if (mismatches.length > 0) fail(mismatches.join('\n'));
  process.stdout.write(
    `renamed host ${host}: the addon loaded; ${REQUESTS.length} requests ` +
      'resolved alike by resolve, resolveBatch and resolveAsync as by require.resolve\n',
  );
}

main().catch((err) => fail(err.stack || String(err)));
