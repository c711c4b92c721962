#!/usr/bin/env node
// Throughput of the require workload (as bench/ab.js loads it) through resolveBatch at 1, 2, 4
// and 8 threads against the sync resolve loop and oxc-resolver's async() under Promise.all.
// cold = a new resolver for every timed pass (making it is timed too); warm = one resolver warmed
// by an untimed pass. Medians over --rounds (default 5) rounds. Prints Markdown.
//
//   node bench/batch.js [--rounds N]
'use strict';

const os = require('node:os');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

const modpath = require('..');
const workload = require('./workload.js');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

const CONDITIONS = ['node', 'require'];
const EXTENSIONS = ['.js', '.json', '.node'];
const MODES = [
  { id: 'default', extra: {} },
  { id: 'fileSystemCache', extra: { fileSystemCache: true } },
];
const THREADS = [1, 2, 4, 8];

function oxcFactory() {
  const { ResolverFactory } = require(path.join(__dirname, 'node_modules', 'oxc-resolver'));
  // The options bench/run.js gives it.
  return () => new ResolverFactory({
    conditionNames: CONDITIONS, extensions: EXTENSIONS, mainFields: ['main'],
    mainFiles: ['index'], symlinks: true, aliasFields: [], exportsFields: ['exports'],
    importsFields: ['imports'], nodePath: false,
  });
}

function cases(mode) {
  const options = { conditionNames: CONDITIONS, extensions: EXTENSIONS, ...mode.extra };
  const list = [{
    id: 'sync resolve',
    make: () => modpath.create(options),
    run: (r, pairs) => {
      let found = 0;
      for (const [base, request] of pairs) {
        try {
          modpath.resolve(r, base, request);
          found += 1;
        } catch {
          // A failure is an answer too.
        }
      }
      return found;
    },
  }];
  for (const threads of THREADS) {
    list.push({
      id: `resolveBatch, ${threads} thread${threads === 1 ? '' : 's'}`,
      make: () => modpath.create(options),
      run: (r, pairs) => modpath.resolveBatch(r, pairs, { threads })
        .filter((x) => typeof x === 'string').length,
    });
  }
  const makeOxc = oxcFactory();
  list.push({
    id: 'oxc-resolver async(), Promise.all',
    make: makeOxc,
    run: async (r, pairs) => (await Promise.all(pairs.map(([b, q]) => r.async(b, q))))
      .filter((x) => x.path !== undefined).length,
  });
  return list;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function main() {
  const roundsArg = process.argv.indexOf('--rounds');
  const rounds = roundsArg >= 0 ? Number(process.argv[roundsArg + 1]) : 5;
  const w = await workload.load();
  const pairs = w.require;
  const rows = [];
  for (const mode of MODES) {
    for (const temperature of ['cold', 'warm']) {
      const list = cases(mode);
      const warm = new Map();
      if (temperature === 'warm') {
        for (const c of list) {
          const r = c.make();
          await c.run(r, pairs);
          warm.set(c.id, r);
        }
      }
      const times = new Map(list.map((c) => [c.id, []]));
      const found = new Map();
      for (let round = 0; round < rounds; round += 1) {
        for (const c of list) {
          gc();
          const t0 = process.hrtime.bigint();
          const r = temperature === 'warm' ? warm.get(c.id) : c.make();
          found.set(c.id, await c.run(r, pairs));
          times.get(c.id).push(Number(process.hrtime.bigint() - t0) / 1e6);
        }
      }
      const base = median(times.get('sync resolve'));
      for (const c of list) {
        const ms = median(times.get(c.id));
        rows.push(`| ${mode.id} | ${temperature} | ${c.id} | ${ms.toFixed(1)} | ` +
          `${Math.round(pairs.length / ms * 1000).toLocaleString('en-US')} | ` +
          `${(base / ms).toFixed(2)}× | ${found.get(c.id)} |`);
      }
      process.stderr.write(`${mode.id} ${temperature} done\n`);
    }
  }
  console.log(`${pairs.length} require requests; ${os.cpus().length} cores (${os.cpus()[0].model}); ` +
    `Node.js ${process.version}; medians of ${rounds} rounds\n`);
  console.log('| mode | cache | call | ms per pass | requests/s | vs sync resolve | found |');
  console.log('|---|---|---|---|---|---|---|');
  for (const row of rows) console.log(row);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
