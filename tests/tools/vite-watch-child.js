// The Vite watch-mode scenario of vite.test.js, in a process of its own: a file watcher stays
// open after the watcher is closed (seen with modpath/rollup's watch files, not without), which
// would keep the test runner from exiting. Prints "ok" when every rebuild picked its change up.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const modpathRollup = require('../../lib/adapters/rollup.js');
const { writeTree } = require('../js/helpers');

(async () => {
  const dir = process.argv[2];
  const vite = await import('vite');
  writeTree(dir, {
    'package.json': { name: 'w', type: 'module' },
    'src/main.js': "import v from 'pkg'; import { maybe } from './maybe'; console.log(v, maybe);",
    // Vite's watcher passes over node_modules, so the package is in a module directory of its own.
    'vendor/pkg/package.json': { name: 'pkg', main: 'a.js' },
    'vendor/pkg/a.js': 'export default "MAIN_A";',
    'vendor/pkg/b.js': 'export default "MAIN_B";',
    'vendor/pkg/index.js': 'export default "INDEX";',
    'src/maybe.js': 'export const maybe = "MAYBE_1";',
  });
  const outFile = path.join(dir, 'dist', 'out.js');
  const watcher = await vite.build({
    root: dir,
    configFile: false,
    logLevel: 'silent',
    plugins: [modpathRollup({ modules: ['node_modules', path.join(dir, 'vendor')] })],
    build: {
      minify: false,
      watch: {},
      lib: { entry: 'src/main.js', formats: ['es'], fileName: 'out' },
    },
  });
  let next = null;
  let first = null;
  watcher.on('event', (e) => {
    if (e.code === 'END' && !next) first ??= fs.readFileSync(outFile, 'utf8');
    if (e.code === 'END') next?.(fs.readFileSync(outFile, 'utf8'));
    if (e.code === 'ERROR') next?.(`ERROR ${e.error.message}`);
  });
  // Each change is made again every 3 s until a rebuild comes: Rollup sets its watches up anew
  // after each build, and a change made before they are in place goes unseen (seen under load).
  const rebuild = (change, what) =>
    new Promise((resolve, reject) => {
      const again = setInterval(change, 3000);
      const timer = setTimeout(() => {
        clearInterval(again);
        reject(new Error(`no rebuild within 15 s: ${what}`));
      }, 15000);
      next = (code) => {
        clearTimeout(timer);
        clearInterval(again);
        next = null;
        resolve(code);
      };
      change();
    });
  try {
    const initial = first ?? (await rebuild(() => {}, 'the first build'));
    assert.match(initial, /MAIN_A/);
    const pkg = path.join(dir, 'vendor', 'pkg', 'package.json');
    assert.match(
      await rebuild(
        () => fs.writeFileSync(pkg, JSON.stringify({ name: 'pkg', main: 'b.js' })),
        'main changed',
      ),
      /MAIN_B/,
    );
    // `./maybe` found maybe.js; maybe.mjs comes first among Vite's extensions.
    assert.match(
      await rebuild(
        () =>
          fs.writeFileSync(path.join(dir, 'src', 'maybe.mjs'), 'export const maybe = "MAYBE_2";'),
        'maybe.mjs made',
      ),
      /MAYBE_2/,
    );
    assert.match(
      await rebuild(
        () => fs.rmSync(path.join(dir, 'vendor', 'pkg', 'b.js'), { force: true }),
        'b.js removed',
      ),
      /INDEX/,
    );
  } finally {
    await watcher.close();
  }
  console.log('ok');
  process.exit(0);
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
