// Build time of Rollup 4 with @rollup/plugin-node-resolve against modpath/rollup (both with
// @rollup/plugin-commonjs), median of N interleaved runs, checking the same modules and bytes:
// `node tests/tools/bench-rollup.js ENTRY [browser] [rounds]` (run where ENTRY's node_modules is).
'use strict';
const path = require('node:path');
const { rollup } = require('rollup');
const nodeResolve = require('@rollup/plugin-node-resolve').default;
const commonjs = require('@rollup/plugin-commonjs').default;
const modpathRollup = require('../../lib/adapters/rollup.js');

const [entry, platform = 'node', rounds = '5'] = process.argv.slice(2);
const browser = platform === 'browser';
const json = {
  name: 'json',
  transform: (code, id) => (id.endsWith('.json') ? `export default ${code};` : null),
};
async function build(resolvePlugin) {
  const bundle = await rollup({
    input: path.resolve(entry),
    plugins: [resolvePlugin, commonjs(), json],
    onwarn() {},
  });
  const { output } = await bundle.generate({ format: 'esm', inlineDynamicImports: true });
  await bundle.close();
  return { modules: bundle.cache.modules.map((m) => m.id).sort(), code: output[0].code };
}
const variants = {
  '@rollup/plugin-node-resolve': () => nodeResolve({ browser }),
  'modpath/rollup': () => modpathRollup({ browser }),
};
(async () => {
  const times = Object.fromEntries(Object.keys(variants).map((k) => [k, []]));
  const outputs = {};
  for (let i = 0; i < Number(rounds) + 1; i++) {
    for (const [name, make] of Object.entries(variants)) {
      const t = performance.now();
      outputs[name] = await build(make());
      if (i > 0) times[name].push(performance.now() - t); // round 0 warms up
    }
  }
  const ref = outputs['@rollup/plugin-node-resolve'];
  for (const [name, t] of Object.entries(times)) {
    t.sort((a, b) => a - b);
    const o = outputs[name];
    console.log(
      `${name}: median ${t[t.length >> 1].toFixed(0)} ms, modules ${o.modules.length},`,
      `same modules ${o.modules.join() === ref.modules.join()}, same bytes ${o.code === ref.code}`,
    );
  }
})();
