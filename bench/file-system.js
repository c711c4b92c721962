#!/usr/bin/env node
// What the fileSystem option costs per resolve over the native file system: the same requests
// by a resolver asking the disk natively and one asking it through a JavaScript object.
//
//   corpus: requests of the require workload (bench/corpus), evenly spread, asked of the disk
//           natively and through node:fs given as `fileSystem` (the same tree, the same answers)
//   memfs:  a tree made here, on disk (native) and the same tree in memfs
//
// In every round each variant makes a cold pass (a new resolver) and a warm one (the same
// resolver again), in an order rotated every round, with a garbage collection before each.
// Prints the median nanoseconds per resolve over the rounds, in Markdown, with the load average.
//
//   node bench/file-system.js [--rounds N] [--requests N] [--addon FILE]
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

function parseArgs(argv) {
  const opts = { rounds: 9, requests: 4000, addon: null };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--rounds') opts.rounds = Math.max(1, Number(value()));
    else if (arg === '--requests') opts.requests = Math.max(1, Number(value()));
    else if (arg === '--addon') opts.addon = path.resolve(value());
    else throw new Error(`unknown argument ${arg}`);
  }
  return opts;
}

const opts = parseArgs(process.argv.slice(2));
if (opts.addon) process.env.MODPATH_ADDON_PATH = opts.addon;
const modpath = require('..');
const { Volume, createFsFromVolume } = require('memfs');

function corpusPairs(count) {
  const file = path.join(__dirname, 'corpus', 'workload.json');
  if (!fs.existsSync(file)) return null;
  const w = JSON.parse(fs.readFileSync(file, 'utf8'));
  const step = Math.max(1, Math.floor(w.require.length / count));
  const pairs = [];
  for (let i = 0; i < w.require.length && pairs.length < count; i += step) {
    const [d, request] = w.require[i];
    pairs.push([path.join(__dirname, 'corpus', w.dirs[d]), request]);
  }
  return pairs;
}

// Packages with a package.json and a main file, and source files asked for from a few
// directories: about as many bare as relative requests. Written to disk and to memfs alike.
function madeTree(count) {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-bench-fs-')));
  const files = {};
  const dirs = ['src', 'src/a', 'src/b', 'src/a/deep', 'lib'];
  const perDir = Math.ceil(count / dirs.length / 2);
  const pairs = [];
  for (let i = 0; i < perDir; i++) {
    files[`node_modules/pkg-${i}/package.json`] = JSON.stringify({ name: `pkg-${i}`, main: 'lib/index.js' });
    files[`node_modules/pkg-${i}/lib/index.js`] = '';
    for (const d of dirs) {
      files[`${d}/file-${i}.js`] = '';
      pairs.push([path.join(dir, d), `pkg-${i}`], [path.join(dir, d), `./file-${i}`]);
    }
  }
  const vol = new Volume();
  for (const [rel, text] of Object.entries(files)) {
    const file = path.join(dir, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
    vol.mkdirSync(path.dirname(file), { recursive: true });
    vol.writeFileSync(file, text);
  }
  return { dir, pairs: pairs.slice(0, count), memfs: createFsFromVolume(vol) };
}

function pass(r, pairs) {
  let answered = 0;
  const start = process.hrtime.bigint();
  for (const [base, request] of pairs) {
    try {
      modpath.resolve(r, base, request);
      answered++;
    } catch {
      // failures cost too, and are part of the workload
    }
  }
  return { ns: Number(process.hrtime.bigint() - start) / pairs.length, answered };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function measure(title, pairs, variants) {
  const rows = [];
  for (const fileSystemCache of [false, true]) {
    const times = variants.map(() => ({ cold: [], warm: [] }));
    const answered = variants.map(() => new Set());
    for (let round = 0; round < opts.rounds; round++) {
      for (let k = 0; k < variants.length; k++) {
        const v = (k + round) % variants.length;
        gc();
        const r = modpath.create({ ...variants[v].options, fileSystemCache });
        const cold = pass(r, pairs);
        const warm = pass(r, pairs);
        times[v].cold.push(cold.ns);
        times[v].warm.push(warm.ns);
        answered[v].add(cold.answered).add(warm.answered);
      }
    }
    const base = times[0];
    variants.forEach((variant, v) => {
      const cold = median(times[v].cold);
      const warm = median(times[v].warm);
      rows.push(
        `| ${title} | ${fileSystemCache ? 'kept facts' : 'live'} | ${variant.name} | ` +
          `${(cold / 1000).toFixed(2)} | ${(cold / median(base.cold)).toFixed(2)}x | ` +
          `${(warm / 1000).toFixed(2)} | ${(warm / median(base.warm)).toFixed(2)}x | ` +
          `${[...answered[v]].join('/')} of ${pairs.length} |`,
      );
    });
  }
  return rows;
}

const out = [];
out.push(`load average before: ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}; ` +
  `${opts.rounds} rounds; medians, µs per resolve`);
out.push('');
out.push('| tree | mode | file system | cold µs | cold vs native | warm µs | warm vs native | answered |');
out.push('|---|---|---|---|---|---|---|---|');
const corpus = corpusPairs(opts.requests);
const corpusOptions = { conditionNames: ['node', 'require'] };
if (corpus) {
  out.push(...measure('corpus', corpus, [
    { name: 'native', options: corpusOptions },
    { name: 'node:fs as fileSystem', options: { ...corpusOptions, fileSystem: fs } },
  ]));
}
const made = madeTree(opts.requests);
try {
  out.push(...measure('made tree', made.pairs, [
    { name: 'native (disk)', options: {} },
    { name: 'memfs as fileSystem', options: { fileSystem: made.memfs } },
    { name: 'node:fs as fileSystem', options: { fileSystem: fs } },
  ]));
} finally {
  fs.rmSync(made.dir, { recursive: true, force: true });
}
out.push('');
out.push(`load average after: ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}`);
console.log(out.join('\n'));
