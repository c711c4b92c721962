// ESLint with eslint-plugin-import-x's `no-unresolved` over a source tree, with import-x's own
// node resolver against modpath/eslint: findings compared, median of N interleaved runs:
// `node tests/tools/bench-eslint.js DIR [rounds]`.
'use strict';
const path = require('node:path');
const { ESLint } = require('eslint');
const importX = require('eslint-plugin-import-x');
const modpathEslint = require('../../lib/adapters/eslint.js');

const [dir, rounds = '5'] = process.argv.slice(2);
const config = (resolver) => [
  {
    files: ['**/*.{js,cjs,mjs}'],
    languageOptions: { sourceType: 'module', ecmaVersion: 'latest' },
    plugins: { 'import-x': importX },
    settings: { 'import-x/resolver-next': [resolver] },
    rules: { 'import-x/no-unresolved': ['error', { commonjs: true }] },
  },
];
const variants = {
  'import-x node resolver': () => importX.createNodeResolver(),
  'modpath/eslint': () => modpathEslint.createResolver(),
};
(async () => {
  const times = Object.fromEntries(Object.keys(variants).map((k) => [k, []]));
  const found = {};
  for (let i = 0; i < Number(rounds) + 1; i++) {
    for (const [name, make] of Object.entries(variants)) {
      const eslint = new ESLint({
        cwd: path.resolve(dir),
        overrideConfigFile: true,
        overrideConfig: config(make()),
        ignore: false,
      });
      const t = performance.now();
      const results = await eslint.lintFiles(['**/*.{js,cjs,mjs}']);
      if (i > 0) times[name].push(performance.now() - t);
      found[name] = results
        .flatMap((r) =>
          r.messages.map((m) => `${path.relative(dir, r.filePath)}:${m.line} ${m.message}`),
        )
        .sort();
    }
  }
  const [a, b] = Object.values(found);
  for (const [name, t] of Object.entries(times)) {
    t.sort((x, y) => x - y);
    console.log(
      `${name}: median ${t[t.length >> 1].toFixed(0)} ms, ${found[name].length} findings`,
    );
  }
  console.log(
    'only import-x:',
    a.filter((f) => !b.includes(f)),
  );
  console.log(
    'only modpath:',
    b.filter((f) => !a.includes(f)),
  );
})();
