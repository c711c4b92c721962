// Run time of a Node program without and with modpath/register, median of N interleaved runs:
// `node tests/tools/bench-register.js ENTRY [rounds]` (NODE_FOR_REGISTER: another Node binary).
'use strict';
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const [entry, rounds = '5'] = process.argv.slice(2);
const node = process.env.NODE_FOR_REGISTER || process.execPath;
const hook = path.resolve(__dirname, '../../lib/adapters/register.js');
const variants = { node: [], 'node --import modpath/register': ['--import', hook] };
const times = Object.fromEntries(Object.keys(variants).map((k) => [k, []]));
const outs = {};
for (let i = 0; i < Number(rounds) + 1; i++) {
  for (const [name, args] of Object.entries(variants)) {
    const t = performance.now();
    const r = spawnSync(node, [...args, path.resolve(entry)], { encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`${name}: ${r.stderr}`);
    if (i > 0) times[name].push(performance.now() - t);
    outs[name] = r.stdout;
  }
}
const [a, b] = Object.values(outs);
for (const [name, t] of Object.entries(times)) {
  t.sort((x, y) => x - y);
  console.log(`${name}: median ${t[t.length >> 1].toFixed(0)} ms`);
}
console.log('same output:', a === b);
