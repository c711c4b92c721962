// Run time of one Jest suite with Jest's own resolver against modpath/jest, median of N
// interleaved runs, checking that both pass the same suite:
// `node tests/tools/bench-jest.js DIR [rounds]` (DIR: a rootDir with one test file).
'use strict';
const path = require('node:path');
const { runCLI } = require('jest');

const [dir, rounds = '5'] = process.argv.slice(2);
const variants = {
  jest: undefined,
  'modpath/jest': path.resolve(__dirname, '../../lib/adapters/jest.js'),
};
(async () => {
  const times = Object.fromEntries(Object.keys(variants).map((k) => [k, []]));
  for (let i = 0; i < Number(rounds) + 1; i++) {
    for (const [name, resolver] of Object.entries(variants)) {
      const t = performance.now();
      const { results } = await runCLI(
        {
          rootDir: path.resolve(dir),
          resolver,
          runInBand: true,
          silent: true,
          cache: false,
          watchman: false,
          ci: true,
        },
        [path.resolve(dir)],
      );
      if (results.numFailedTests || !results.numPassedTests) throw new Error(`${name} failed`);
      if (i > 0) times[name].push(performance.now() - t);
    }
  }
  for (const [name, t] of Object.entries(times)) {
    t.sort((a, b) => a - b);
    console.log(`${name}: median ${t[t.length >> 1].toFixed(0)} ms`);
  }
})();
