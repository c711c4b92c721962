#!/usr/bin/env node
// What a call with its own conditions costs against a call with the resolver's own: the import
// workload of the corpus through a resolver made with conditions `node, import` (its own), and
// through one made with `node, require` asked per call for `node, import` with one kept options
// object (per call, kept object) or with a new object of the same set every call (per call, new
// object); each also through the function on the handle. Every answer is compared first. Warm: two untimed passes each before the rounds. In
// every round each way makes one pass, taking turns every --slice requests, who goes first
// rotated every slice and every round, after a garbage collection. Prints the median
// nanoseconds per call over the rounds, and each way's ratio to the resolver's own, in
// Markdown.
//
//   node bench/call-options.js [--rounds N] [--slice N] [--addon FILE]
'use strict';

const os = require('node:os');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

function parseArgs(argv) {
  const opts = { rounds: 9, slice: 500, addon: null };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--rounds') opts.rounds = Math.max(1, Number(value()));
    else if (arg === '--slice') opts.slice = Math.max(1, Number(value()));
    else if (arg === '--addon') opts.addon = path.resolve(value());
    else throw new Error(`unknown argument ${arg}`);
  }
  return opts;
}

const opts = parseArgs(process.argv.slice(2));
if (opts.addon) process.env.MODPATH_ADDON_PATH = opts.addon;
const modpath = require('..');
const workload = require('./workload.js');

function median(list) {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function answer(fn) {
  try {
    return fn();
  } catch (err) {
    return `error ${err.kind}`;
  }
}

async function main() {
  const w = await workload.load();
  const work = w.import;
  const IMPORT = ['node', 'import'];
  const rows = [];
  for (const fileSystemCache of [false, true]) {
    const own = new modpath.Resolver({ conditionNames: IMPORT, fileSystemCache });
    const other = new modpath.Resolver({ conditionNames: ['node', 'require'], fileSystemCache });
    const kept = { conditionNames: IMPORT };
    // Each way answers one request, for the comparison, and times a slice in a loop of its own,
    // so that no call site is shared between ways.
    const ways = {
      "resolver's own": (b, r) => own.resolve(b, r),
      "resolver's own, function": (b, r) => modpath.resolve(own.handle, b, r),
      'per call, kept object': (b, r) => other.resolve(b, r, kept),
      'per call, kept object, function': (b, r) => modpath.resolve(other.handle, b, r, kept),
      'per call, new object': (b, r) => other.resolve(b, r, { conditionNames: IMPORT }),
    };
    const loops = {
      "resolver's own": (part) => {
        for (const [b, r] of part) own.resolve(b, r);
      },
      "resolver's own, function": (part) => {
        for (const [b, r] of part) modpath.resolve(own.handle, b, r);
      },
      'per call, kept object': (part) => {
        for (const [b, r] of part) other.resolve(b, r, kept);
      },
      'per call, kept object, function': (part) => {
        for (const [b, r] of part) modpath.resolve(other.handle, b, r, kept);
      },
      'per call, new object': (part) => {
        for (const [b, r] of part) other.resolve(b, r, { conditionNames: IMPORT });
      },
    };
    const names = Object.keys(ways);
    // Warm, and the same answers every way.
    let differing = 0;
    // Twice, so that with fileSystemCache every way's answers are kept (from the second ask).
    for (const [base, request] of work) answer(() => ways[names[0]](base, request));
    // Only found answers are timed: a thrown Error costs far more than a resolve, and more
    // through some frames than others, which would swamp what is measured here.
    const found = [];
    for (const [base, request] of work) {
      const first = answer(() => ways[names[0]](base, request));
      for (const name of names.slice(1))
        if (answer(() => ways[name](base, request)) !== first) differing++;
      if (!first.startsWith('error ')) found.push([base, request]);
    }
    const parts = [];
    for (let from = 0; from < found.length; from += opts.slice)
      parts.push(found.slice(from, from + opts.slice));
    const perRound = Object.fromEntries(names.map((n) => [n, []]));
    for (let round = 0; round < opts.rounds; round++) {
      const spent = Object.fromEntries(names.map((n) => [n, 0n]));
      gc();
      parts.forEach((part, p) => {
        for (let k = 0; k < names.length; k++) {
          const name = names[(k + p + round) % names.length];
          const loop = loops[name];
          const t0 = process.hrtime.bigint();
          loop(part);
          spent[name] += process.hrtime.bigint() - t0;
        }
      });
      for (const n of names) perRound[n].push(Number(spent[n]) / found.length);
    }
    const base = median(perRound[names[0]]);
    for (const n of names) {
      const m = median(perRound[n]);
      rows.push(`| ${fileSystemCache ? 'fileSystemCache' : 'default'} | ${n} | ${m.toFixed(0)} | ` +
        `${(m / base).toFixed(3)} | ${differing} |`);
    }
  }
  console.log(`${work.length} requests (import workload; the found ones timed), ${opts.rounds} rounds, slice ` +
    `${opts.slice}; load average ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}\n`);
  console.log('| mode | call | ns/resolve (median) | / own | answers differing |');
  console.log('|---|---|---|---|---|');
  for (const row of rows) console.log(row);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
