#!/usr/bin/env node
// What purgeCache costs on a warm file-system cache, against re-resolving the whole workload:
// purges of 1, 100 and 1,000 paths (files the workload resolved to, spread over it), and of one
// path that matches nothing. The first purge of a cache is timed on its own.
//
//   node bench/purge.js [--addon FILE] [--rounds N] [--workload require|import]
//
// With two --addon options, both builds are measured in this one process, in turns.
'use strict';

const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

const workload = require('./workload.js');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

const CONDITIONS = { require: ['node', 'require'], import: ['node', 'import'] };

function parseArgs(argv) {
  const opts = { addons: [], rounds: 5, style: 'require' };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--addon') opts.addons.push(path.resolve(value()));
    else if (a === '--rounds') opts.rounds = Number(value());
    else if (a === '--workload') opts.style = value();
    else throw new Error(`unknown argument ${a}`);
  }
  if (opts.addons.length === 0) opts.addons.push(path.resolve(__dirname, '../build/modpath.node'));
  if (!CONDITIONS[opts.style]) throw new Error(`no workload ${opts.style}`);
  return opts;
}

function median(values) {
  const s = [...values].sort((x, y) => x - y);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

function ms(ns) {
  return (ns / 1e6).toFixed(ns < 1e7 ? 3 : 1);
}

function time(fn) {
  const t0 = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - t0);
}

function pass(addon, handle, work) {
  const answers = [];
  for (const [base, request] of work) {
    try {
      answers.push(addon.resolve(handle, base, request));
    } catch {
      answers.push(undefined);
    }
  }
  return answers;
}

// `count` answers spread evenly over the workload, each a file.
function pick(answers, count) {
  const files = [...new Set(answers.filter((a) => typeof a === 'string' && a !== 'false'))];
  const out = [];
  for (let i = 0; i < count && files.length; i++) {
    out.push(files[Math.floor((i * files.length) / count)].replace(/[?#].*$/, ''));
  }
  return out;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const w = await workload.load();
  const work = w[opts.style];
  const builds = opts.addons.map((file) => ({ file, addon: require(file) }));
  const options = {
    conditionNames: CONDITIONS[opts.style],
    extensions: ['.js', '.json', '.node'],
    mainFields: ['main'],
    mainFiles: ['index'],
    fileSystemCache: true,
  };
  const cases = [
    'first purge, 1 path',
    'nothing matched',
    '1 path',
    '100 paths',
    '1,000 paths',
    'resolve again',
    'resolve all',
  ];
  const results = builds.map(() => new Map(cases.map((c) => [c, []])));
  for (let round = 0; round < opts.rounds; round++) {
    for (let b = 0; b < builds.length; b++) {
      const { addon } = builds[(b + round) % builds.length];
      const r = results[(b + round) % builds.length];
      gc();
      const handle = addon.create(options);
      const answers = pass(addon, handle, work);
      pass(addon, handle, work); // the second ask keeps the answers
      const sets = { '1 path': pick(answers, 1), '100 paths': pick(answers, 100), '1,000 paths': pick(answers, 1000) };
      r.get('first purge, 1 path').push(time(() => addon.purgeCache(handle, sets['1 path'])));
      r.get('nothing matched').push(time(() => addon.purgeCache(handle, ['/no/such/dir/x.js'])));
      for (const name of ['1 path', '100 paths', '1,000 paths']) {
        pass(addon, handle, work); // warm again
        pass(addon, handle, work);
        r.get(name).push(time(() => addon.purgeCache(handle, sets[name])));
      }
      r.get('resolve again').push(time(() => pass(addon, handle, work)));
      addon.purgeCache(handle);
      r.get('resolve all').push(time(() => pass(addon, handle, work)));
    }
  }
  const head = ['case', ...builds.map((b) => `${path.basename(path.dirname(b.file))}/${path.basename(b.file)}, ms`)];
  console.log(`Workload ${opts.style}: ${work.length} requests, fileSystemCache, ${opts.rounds} rounds, median.\n`);
  console.log(`| ${head.join(' | ')} |`);
  console.log(`|---|${builds.map(() => '--:').join('|')}|`);
  for (const c of cases) {
    const label =
      c === 'resolve all'
        ? 'resolve the workload after a purge of everything'
        : c === 'resolve again'
          ? 'resolve the workload after the purge of 1,000 paths'
          : `purge ${c}`;
    console.log(`| ${label} | ${results.map((r) => ms(median(r.get(c)))).join(' | ')} |`);
  }
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
