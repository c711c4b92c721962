#!/usr/bin/env node
// What the Resolver class costs per call over the bare function on a handle: the same requests
// through `modpath.resolve(handle, dir, request)` and `resolver.resolve(dir, request)`, over a
// tree made in a temporary directory. In every round both faces make one pass, taking turns
// every --slice requests (default 250), who goes first swapped every slice and every round, so
// that both see the same phases of a busy machine. Prints the median nanoseconds per call of
// each over the rounds, in Markdown, next to the same measure of the bare function against
// itself (the noise floor).
//
//   node bench/resolver-object.js [--rounds N] [--requests N] [--slice N] [--addon FILE]
//
// Modes: fileSystemCache (warm: every answer kept, the cheapest calls there are, so the one
// where a wrapper would show most) and the default (every call asks the file system).
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

function parseArgs(argv) {
  const opts = { rounds: 9, requests: 5000, slice: 250, addon: null };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--rounds') opts.rounds = Math.max(1, Number(value()));
    else if (arg === '--requests') opts.requests = Math.max(1, Number(value()));
    else if (arg === '--slice') opts.slice = Math.max(1, Number(value()));
    else if (arg === '--addon') opts.addon = path.resolve(value());
    else throw new Error(`unknown argument ${arg}`);
  }
  return opts;
}

const opts = parseArgs(process.argv.slice(2));
// Set before the package loads, which reads it once.
if (opts.addon) process.env.MODPATH_ADDON_PATH = opts.addon;
const modpath = require('..');

// Packages under node_modules with a main file, and source files in a few directories, each
// asked for from each of those directories: about as many bare as relative requests.
function makeTree(count) {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-bench-object-')));
  const dirs = ['src', 'src/a', 'src/b', 'src/a/deep', 'lib'].map((d) => path.join(dir, d));
  for (const d of dirs) fs.mkdirSync(d, { recursive: true });
  const perDir = Math.ceil(count / dirs.length / 2);
  const work = [];
  for (let i = 0; i < perDir; i++) {
    const pkg = path.join(dir, 'node_modules', `pkg-${i}`);
    fs.mkdirSync(path.join(pkg, 'lib'), { recursive: true });
    fs.writeFileSync(path.join(pkg, 'package.json'),
      JSON.stringify({ name: `pkg-${i}`, version: '1.0.0', main: 'lib/index.js' }));
    fs.writeFileSync(path.join(pkg, 'lib', 'index.js'), '');
  }
  for (const d of dirs) {
    for (let i = 0; i < perDir; i++) {
      fs.writeFileSync(path.join(d, `file-${i}.js`), '');
      work.push([d, `./file-${i}`], [d, `pkg-${i}`]);
    }
  }
  return { dir, work: work.slice(0, count) };
}

// One function per face, so that each call site sees one shape only. Each resolves
// work[from, to) and answers the time taken and the summed lengths of the answers.
function sliceBare(handle, work, from, to) {
  const t0 = process.hrtime.bigint();
  let length = 0;
  for (let i = from; i < to; i++) {
    length += modpath.resolve(handle, work[i][0], work[i][1]).length;
  }
  return [Number(process.hrtime.bigint() - t0), length];
}

function sliceObject(resolver, work, from, to) {
  const t0 = process.hrtime.bigint();
  let length = 0;
  for (let i = from; i < to; i++) {
    length += resolver.resolve(work[i][0], work[i][1]).length;
  }
  return [Number(process.hrtime.bigint() - t0), length];
}

// One pass of faces a and b over `work`, in turns of `slice` requests: the time of each, in
// nanoseconds, and the lengths of its answers. A face is [slice function, its handle or object].
function round(a, b, work, slice, bFirst) {
  const time = [0, 0];
  const length = [0, 0];
  let first = bFirst;
  for (let from = 0; from < work.length; from += slice) {
    const to = Math.min(from + slice, work.length);
    for (const i of first ? [1, 0] : [0, 1]) {
      const [run, target] = i === 0 ? a : b;
      const [t, l] = run(target, work, from, to);
      time[i] += t;
      length[i] += l;
    }
    first = !first;
  }
  return { time, length };
}

function median(values) {
  const s = [...values].sort((x, y) => x - y);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

// Median nanoseconds per call of faces a and b, and of the per-round differences b - a, with
// their range.
function compare(a, b, work) {
  // Warm-up, untimed: answers are kept from the second ask, and both loops get compiled.
  let expected = 0;
  for (let i = 0; i < 3; i++) {
    const { length } = round(a, b, work, opts.slice, i % 2 === 1);
    if (length[0] !== length[1]) throw new Error('the faces disagree');
    expected = length[0];
  }
  const times = [[], []];
  const differences = [];
  for (let r = 0; r < opts.rounds; r++) {
    gc();
    const { time, length } = round(a, b, work, opts.slice, r % 2 === 1);
    if (length[0] !== expected || length[1] !== expected) throw new Error('answers changed');
    times[0].push(time[0] / work.length);
    times[1].push(time[1] / work.length);
    differences.push((time[1] - time[0]) / work.length);
  }
  return { a: median(times[0]), b: median(times[1]), difference: median(differences),
    low: Math.min(...differences), high: Math.max(...differences) };
}

const signed = (x, digits = 0) => {
  const text = x.toFixed(digits);
  return Number(text) > 0 ? `+${text}` : Number(text) === 0 ? (0).toFixed(digits) : text;
};

function main() {
  const { dir, work } = makeTree(opts.requests);
  const modes = [
    { name: 'fileSystemCache, warm', options: { fileSystemCache: true } },
    { name: 'default (live file system)', options: {} },
  ];
  const lines = [
    `Node.js ${process.version}, ${os.cpus()[0].model}; ${work.length} resolves per pass and ` +
      `face, ${opts.rounds} rounds, turns of ${opts.slice}, median.`,
    '',
    '| mode | faces compared (a, b) | a, ns/call | b, ns/call | b - a, ns | ' +
      'median of the per-round b - a, ns | their range, ns |',
    '|---|---|--:|--:|--:|--:|--:|',
  ];
  try {
    for (const mode of modes) {
      const pairs = [
        ['bare function, Resolver method', [sliceBare, modpath.create(mode.options)],
          [sliceObject, new modpath.Resolver(mode.options)]],
        // The same face twice: how far apart two equal faces measure, the noise to read the
        // row above against.
        ['bare function, bare function', [sliceBare, modpath.create(mode.options)],
          [sliceBare, modpath.create(mode.options)]],
      ];
      for (const [faces, a, b] of pairs) {
        const c = compare(a, b, work);
        lines.push(`| ${mode.name} | ${faces} | ${c.a.toFixed(0)} | ${c.b.toFixed(0)} | ` +
          `${signed(c.b - c.a)} (${signed((c.b / c.a - 1) * 100, 1)}%) | ` +
          `${signed(c.difference, 1)} | ${signed(c.low)} … ${signed(c.high)} |`);
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  process.stdout.write(`${lines.join('\n')}\n`);
}

main();
