// Build time of webpack 5 with enhanced-resolve against modpath/webpack, median of N interleaved
// runs, checking the same modules and bytes: `node tests/tools/bench-webpack.js ENTRY [target]
// [rounds]` (run in the directory whose node_modules ENTRY uses).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const webpack = require('webpack');
const ModpathWebpackPlugin = require('../../lib/adapters/webpack.js');

const [entry, target = 'web', rounds = '5'] = process.argv.slice(2);
const out = fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-bench-webpack-'));
function build(name, plugins) {
  return new Promise((resolve, reject) => {
    const compiler = webpack({
      mode: 'production',
      context: process.cwd(),
      entry: path.resolve(entry),
      target,
      output: { path: path.join(out, name), filename: 'bundle.js' },
      optimization: { minimize: false },
      cache: false,
      infrastructureLogging: { level: 'error' },
      plugins,
    });
    compiler.run((err, stats) => {
      compiler.close(() => {});
      if (err) return reject(err);
      const json = stats.toJson({ modules: true, source: false });
      resolve({
        modules: json.modules.flatMap((m) => (m.modules ?? [m]).map((x) => x.identifier)).sort(),
        code: fs.readFileSync(path.join(out, name, 'bundle.js'), 'utf8'),
      });
    });
  });
}
const variants = {
  'enhanced-resolve': () => [],
  'modpath/webpack': () => [new ModpathWebpackPlugin()],
};
(async () => {
  const times = Object.fromEntries(Object.keys(variants).map((k) => [k, []]));
  const outputs = {};
  for (let i = 0; i < Number(rounds) + 1; i++) {
    for (const [name, make] of Object.entries(variants)) {
      const t = performance.now();
      outputs[name] = await build(name.replace('/', '-'), make());
      if (i > 0) times[name].push(performance.now() - t); // round 0 warms up
    }
  }
  const ref = outputs['enhanced-resolve'];
  for (const [name, t] of Object.entries(times)) {
    t.sort((a, b) => a - b);
    const o = outputs[name];
    console.log(
      `${name}: median ${t[t.length >> 1].toFixed(0)} ms, modules ${o.modules.length},`,
      `same modules ${o.modules.join() === ref.modules.join()}, same bytes ${o.code === ref.code}`,
    );
  }
  fs.rmSync(out, { recursive: true, force: true });
})();
