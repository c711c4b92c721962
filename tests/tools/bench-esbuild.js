// Build time of esbuild with its own resolver against modpath's plugin, median of N interleaved
// runs: `node tests/tools/bench-esbuild.js ENTRY [platform] [rounds]`. Checks on the way that
// both builds read the same inputs and write the same bytes.
'use strict';
const esbuild = require('esbuild');
const path = require('node:path');
const plugin = require('../../lib/adapters/esbuild.js');

const [entry, platform = 'node', rounds = '5'] = process.argv.slice(2);
const nodePaths = process.env.NODE_PATHS ? process.env.NODE_PATHS.split(path.delimiter) : [];
const build = (plugins) =>
  esbuild.build({
    entryPoints: [path.resolve(entry)],
    bundle: true,
    write: false,
    metafile: true,
    platform,
    logLevel: 'silent',
    nodePaths,
    plugins,
  });
const variants = {
  esbuild: () => [],
  'modpath (watch lists)': () => [plugin()],
  'modpath (watch: false)': () => [plugin({ watch: false })],
};
(async () => {
  const times = Object.fromEntries(Object.keys(variants).map((k) => [k, []]));
  const outputs = {};
  for (let i = 0; i < Number(rounds) + 1; i++) {
    for (const [name, plugins] of Object.entries(variants)) {
      const t = performance.now();
      const r = await build(plugins());
      const ms = performance.now() - t;
      if (i > 0) times[name].push(ms); // the first round warms the JIT and the disk cache
      outputs[name] = { text: r.outputFiles[0].text, inputs: Object.keys(r.metafile.inputs) };
    }
  }
  const ref = outputs.esbuild;
  for (const [name, t] of Object.entries(times)) {
    t.sort((a, b) => a - b);
    const o = outputs[name];
    console.log(
      `${name}: median ${t[t.length >> 1].toFixed(0)} ms, inputs ${o.inputs.length},`,
      `same inputs ${o.inputs.sort().join() === ref.inputs.sort().join()},`,
      `same bytes ${o.text === ref.text}`,
    );
  }
})();
