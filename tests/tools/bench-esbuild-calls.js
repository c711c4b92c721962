// The JavaScript-thread time modpath/esbuild's onResolve takes per import, for two copies of the
// adapter side by side: `node tests/tools/bench-esbuild-calls.js ENTRY PLATFORM A.js B.js
// [rounds]` (run in the directory whose node_modules ENTRY uses). One esbuild build records the
// arguments esbuild gives the callback; then each adapter's callback is called with all of them,
// in rounds that alternate the two (a warm-up round first), with watch lists on and off; the
// figure is the median of the rounds' time per call.
'use strict';
const path = require('node:path');
const esbuild = require('esbuild');

const [entry, platform = 'browser', a, b, rounds = '9'] = process.argv.slice(2);

// The callbacks a plugin registers, for a build with these options.
function callbacks(plugin, initialOptions) {
  const onResolve = [];
  plugin.setup({
    initialOptions,
    onStart() {},
    onLoad() {},
    onResolve: (filter, fn) => onResolve.push(fn),
  });
  return onResolve;
}

(async () => {
  const initialOptions = { entryPoints: [path.resolve(entry)], bundle: true, platform };
  const asked = [];
  await esbuild.build({
    ...initialOptions,
    write: false,
    logLevel: 'silent',
    plugins: [
      {
        name: 'record',
        setup(build) {
          build.onResolve({ filter: /.*/ }, (args) => {
            asked.push({ ...args });
            return undefined;
          });
        },
      },
    ],
  });
  const variants = [];
  for (const file of [a, b])
    for (const watch of [true, false]) {
      const [fn] = callbacks(require(path.resolve(file))({ watch }), initialOptions);
      variants.push({ name: `${path.basename(file)} watch ${watch}`, fn, times: [] });
    }
  for (let i = 0; i <= Number(rounds); i++) {
    for (const v of i % 2 ? variants : [...variants].reverse()) {
      const t = process.hrtime.bigint();
      for (const args of asked) v.fn(args);
      if (i > 0) v.times.push(Number(process.hrtime.bigint() - t) / asked.length);
    }
  }
  console.log(`${asked.length} imports, ${rounds} rounds`);
  for (const v of variants) {
    v.times.sort((x, y) => x - y);
    console.log(`${v.name}: median ${(v.times[v.times.length >> 1] / 1000).toFixed(2)} µs/import`);
  }
})();
