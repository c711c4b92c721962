// Build time of Vite 6 with its own resolver against modpath/rollup, median of N interleaved
// runs, checking the same output bytes: `node tests/tools/bench-vite.js ROOT ENTRY [ssr] [rounds]`.
'use strict';
const path = require('node:path');
const modpathRollup = require('../../lib/adapters/rollup.js');

const [root, entry, mode = 'client', rounds = '5'] = process.argv.slice(2);
async function build(vite, plugins) {
  const out = await vite.build({
    root: path.resolve(root),
    configFile: false,
    logLevel: 'silent',
    plugins,
    build: {
      write: false,
      minify: false,
      ...(mode === 'ssr'
        ? { ssr: path.resolve(entry) }
        : { lib: { entry: path.resolve(entry), formats: ['es'], fileName: 'out' } }),
    },
  });
  return (Array.isArray(out) ? out[0] : out).output[0].code;
}
(async () => {
  const vite = await import('vite');
  const variants = { vite: () => [], 'modpath/rollup': () => [modpathRollup()] };
  const times = Object.fromEntries(Object.keys(variants).map((k) => [k, []]));
  const outputs = {};
  for (let i = 0; i < Number(rounds) + 1; i++) {
    for (const [name, make] of Object.entries(variants)) {
      const t = performance.now();
      outputs[name] = await build(vite, make());
      if (i > 0) times[name].push(performance.now() - t); // round 0 warms up
    }
  }
  for (const [name, t] of Object.entries(times)) {
    t.sort((a, b) => a - b);
    console.log(
      `${name}: median ${t[t.length >> 1].toFixed(0)} ms, same bytes ${outputs[name] === outputs.vite}`,
    );
  }
})();
