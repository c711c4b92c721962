#!/usr/bin/env node
// Two builds of the addon side by side in one process: checks that they give the same answer to
// every request of the benchmark workloads, and times them in interleaved rounds. Prints Markdown.
//
//   node bench/ab.js --a BEFORE/modpath.node --b AFTER/modpath.node
//                    [--rounds N] [--slice N] [--out FILE] [--no-answers]
//
// Both modes run.js gives modpath: default and fileSystemCache. cold = a new resolver for every
// timed pass (making it is timed too); warm = one resolver per build, warmed by one untimed pass.
// In every round each build makes one pass per workload, mode and cold/warm; the two passes take
// turns every --slice requests (default 500; 0: whole passes, one after the other), and who goes
// first is swapped every slice and every round. A garbage collection comes before every timed
// pass. Rounds default to 7. Every difference of answers goes to
// bench/corpus/ab-differences.json, and the exit status is then 1.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

const workload = require('./workload.js');

const benchDir = __dirname;
const differencesFile = path.join(workload.corpusDir, 'ab-differences.json');
const STYLES = ['require', 'import'];
const CONDITIONS = { require: ['node', 'require'], import: ['node', 'import'] };
const EXTENSIONS = ['.js', '.json', '.node'];
const MODES = [
  { id: 'default', extra: {} },
  { id: 'fileSystemCache', extra: { fileSystemCache: true } },
];
// With the file-system cache the first ask runs on empty caches, the second on cached facts (and
// keeps the answer), the third returns the kept answer: three code paths, each compared.
const ASKS = { default: ['first'], fileSystemCache: ['first', 'second', 'third'] };

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

function fail(message) {
  process.stderr.write(`ab: ${message}\n`);
  process.exit(2);
}

function log(message) {
  process.stderr.write(`${message}\n`);
}

function parseArgs(argv) {
  const opts = { a: null, b: null, rounds: 7, slice: 500, out: null, answers: true };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) fail(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--a') opts.a = path.resolve(value());
    else if (arg === '--b') opts.b = path.resolve(value());
    else if (arg === '--rounds') opts.rounds = Math.max(1, parseInt(value(), 10) || 0);
    else if (arg === '--slice') opts.slice = Math.max(0, parseInt(value(), 10) || 0);
    else if (arg === '--out') opts.out = path.resolve(value());
    else if (arg === '--no-answers') opts.answers = false;
    else if (arg === '--help' || arg === '-h') {
      const head = fs.readFileSync(__filename, 'utf8').split('\n');
      process.stdout.write(head.slice(1, head.indexOf("'use strict';"))
        .map((l) => l.replace(/^\/\/ ?/, '')).join('\n') + '\n');
      process.exit(0);
    } else fail(`unknown argument '${arg}'`);
  }
  if (!opts.a || !opts.b) fail('both --a FILE and --b FILE are needed (see --help)');
  return opts;
}

// ---------------------------------------------------------------------------------------------
// Loading the two builds.

function describeFile(file) {
  let st;
  try {
    st = fs.statSync(file);
  } catch (e) {
    fail(`cannot read ${file}: ${e.message}`);
  }
  const sha = crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
  return { file, real: fs.realpathSync(file), dev: st.dev, ino: st.ino, size: st.size, sha };
}

// The files mapped into this process, from the kernel's own list.
function mappedFiles() {
  const files = new Set();
  for (const line of fs.readFileSync('/proc/self/maps', 'utf8').split('\n')) {
    const i = line.indexOf('/');
    if (i >= 0) files.add(line.slice(i));
  }
  return files;
}

// The dynamic loader hands back the library already loaded for a file it has seen (same path,
// or same device and inode), so both must be distinct files; and once loaded, both must be
// mapped, or B would be A under another name and every comparison would be void.
function loadBuilds(opts) {
  const a = describeFile(opts.a);
  const b = describeFile(opts.b);
  if (a.real === b.real || (a.dev === b.dev && a.ino === b.ino)) {
    fail('--a and --b are the same file; copy one of them to another path first');
  }
  // A .wasm file is the WebAssembly build, an instance of its own whatever the path.
  const loadOne = (x) =>
    x.real.endsWith('.wasm') ? require('../lib/wasm/node.js').load(x.real) : require(x.real);
  a.addon = loadOne(a);
  b.addon = loadOne(b);
  const mapped = mappedFiles();
  const missing = [a, b]
    .filter((x) => !x.real.endsWith('.wasm') && !mapped.has(x.real))
    .map((x) => x.real);
  if (missing.length) fail(`not mapped as a library of its own: ${missing.join(', ')}`);
  if (a.addon === b.addon || a.addon.resolve === b.addon.resolve) {
    fail('both paths gave the same module object');
  }
  for (const x of [a, b]) {
    for (const name of ['create', 'resolve']) {
      if (typeof x.addon[name] !== 'function') fail(`${x.file} exports no ${name}()`);
    }
  }
  // Each works on its own handles; a handle of one is never given to the other, since the
  // handle check is the same in every build and a record's layout need not be.
  const request = path.basename(__filename);
  for (const x of [a, b]) {
    const answer = x.addon.resolve(x.addon.create({}), benchDir, `./${request}`);
    if (answer !== __filename) fail(`${x.file} resolves ./${request} to ${answer}`);
  }
  return { a, b };
}

// ---------------------------------------------------------------------------------------------
// Resolving.

function options(style, mode) {
  return {
    conditionNames: CONDITIONS[style],
    extensions: EXTENSIONS,
    mainFields: ['main'],
    mainFiles: ['index'],
    symlinks: true,
    ...mode.extra,
  };
}

// The timed function, as run.js has it: the answer, or undefined for a failed request.
function timedFn(addon, handle) {
  const resolve = addon.resolve;
  return (base, request) => {
    try {
      return resolve(handle, base, request);
    } catch {
      return undefined;
    }
  };
}

function explain(addon, handle, base, request) {
  try {
    const value = addon.resolve(handle, base, request);
    return typeof value === 'string' ? { path: value } : { value: String(value) };
  } catch (e) {
    return e instanceof Error ? { error: e.message, code: e.code } : { thrown: String(e) };
  }
}

function sameAnswer(x, y) {
  return x.path === y.path && x.value === y.value && x.error === y.error && x.code === y.code &&
    x.thrown === y.thrown;
}

function timedPass(fn, work) {
  let answered = 0;
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < work.length; i++) {
    const w = work[i];
    if (fn(w[0], w[1]) !== undefined) answered++;
  }
  return { ns: Number(process.hrtime.bigint() - t0), answered };
}

function median(values) {
  const s = [...values].sort((x, y) => x - y);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

// Node-API finalizers may wait for the event loop: a turn of it lets the resolvers of earlier
// passes free their native memory before the next pass is timed.
const turn = () => new Promise((done) => setImmediate(done));

async function settle() {
  await turn();
  gc();
  await turn();
  gc();
}

// ---------------------------------------------------------------------------------------------

function compareAnswers(builds, w) {
  const counts = [];
  const differences = [];
  for (const style of STYLES) {
    const work = w[style];
    for (const mode of MODES) {
      const ha = builds.a.addon.create(options(style, mode));
      const hb = builds.b.addon.create(options(style, mode));
      for (const ask of ASKS[mode.id]) {
        const c = { style, mode: mode.id, ask, compared: 0, identical: 0, answeredA: 0, answeredB: 0 };
        for (let i = 0; i < work.length; i++) {
          const [base, request] = work[i];
          const x = explain(builds.a.addon, ha, base, request);
          const y = explain(builds.b.addon, hb, base, request);
          c.compared++;
          if (x.path !== undefined) c.answeredA++;
          if (y.path !== undefined) c.answeredB++;
          if (sameAnswer(x, y)) c.identical++;
          else differences.push({ workload: style, mode: mode.id, ask, base, request, a: x, b: y });
        }
        counts.push(c);
        log(`answers: ${style}, ${mode.id}, ${ask} ask: ${c.compared - c.identical} differ`);
      }
    }
  }
  return { counts, differences };
}

// The workload cut into slices of `size` requests (0: one slice), made before any timing.
function slices(work, size) {
  if (size <= 0) return [work];
  const parts = [];
  for (let from = 0; from < work.length; from += size) parts.push(work.slice(from, from + size));
  return parts;
}

// One pass of each build over the same slices, taking turns slice by slice (who goes first
// swapped every slice, starting with order[0]), so both see the same phase of a noisy machine.
// `ns` holds what was spent already (making cold resolvers) and gets each build's slices added.
function interleavedPass(fns, parts, order, ns) {
  const swapped = [order[1], order[0]];
  for (let k = 0; k < parts.length; k++) {
    for (const id of k % 2 === 0 ? order : swapped) ns[id] += timedPass(fns[id], parts[k]).ns;
  }
}

async function timeBuilds(builds, w, rounds, sliceSize) {
  const ids = ['a', 'b'];
  const cases = [];
  for (const style of STYLES) for (const mode of MODES) cases.push({ style, mode });
  const parts = {};
  for (const style of STYLES) parts[style] = slices(w[style], sliceSize);
  const times = new Map(); // `${style}/${mode}/${pass}/${id}` -> [ns per resolve], one per round
  const push = (key, ns) => {
    if (!times.has(key)) times.set(key, []);
    times.get(key).push(ns);
  };

  const warm = new Map();
  for (const { style, mode } of cases) {
    const fns = {};
    for (const id of ids) {
      const addon = builds[id].addon;
      fns[id] = timedFn(addon, addon.create(options(style, mode)));
      timedPass(fns[id], w[style]);
    }
    warm.set(`${style}/${mode.id}`, fns);
  }
  log('warm-up passes done');

  for (let round = 0; round < rounds; round++) {
    const t0 = Date.now();
    const order = round % 2 === 0 ? ids : [...ids].reverse();
    for (const { style, mode } of cases) {
      const n = w[style].length;
      const key = (pass, id) => `${style}/${mode.id}/${pass}/${id}`;
      // Whole passes one after the other: the order of the round. Interleaved: one pass each.
      const runs = sliceSize > 0 ? [order] : order.map((id) => [id]);
      const cold = { a: 0, b: 0 };
      for (const run of runs) {
        await settle();
        const fns = {};
        for (const id of run) {
          const addon = builds[id].addon;
          const t = process.hrtime.bigint();
          fns[id] = timedFn(addon, addon.create(options(style, mode)));
          cold[id] += Number(process.hrtime.bigint() - t);
        }
        if (run.length === 2) interleavedPass(fns, parts[style], run, cold);
        else cold[run[0]] += timedPass(fns[run[0]], w[style]).ns;
      }
      const hot = { a: 0, b: 0 };
      const fns = warm.get(`${style}/${mode.id}`);
      for (const run of runs) {
        await settle();
        if (run.length === 2) interleavedPass(fns, parts[style], run, hot);
        else hot[run[0]] += timedPass(fns[run[0]], w[style]).ns;
      }
      for (const id of ids) {
        push(key('cold', id), cold[id] / n);
        push(key('warm', id), hot[id] / n);
      }
    }
    log(`round ${round + 1}/${rounds} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
  }
  warm.clear();
  return { cases, times };
}

// ---------------------------------------------------------------------------------------------
// Report.

const fmtInt = (n) => Math.round(n).toLocaleString('en-US');
const cell = (text) => String(text).replace(/\|/g, '\\|').replace(/\n/g, ' ');

function short(p) {
  return typeof p === 'string' ? p.split(benchDir + path.sep).join('') : p;
}

function answerText(x) {
  if (x.path !== undefined) return short(x.path);
  if (x.error !== undefined) return `error ${x.code}: ${short(x.error)}`;
  return x.value !== undefined ? `value ${x.value}` : `thrown ${x.thrown}`;
}

function machine() {
  const cpu = os.cpus()[0] ? os.cpus()[0].model : 'unknown CPU';
  return `${cpu}, ${os.cpus().length} cores, ${os.type()} ${os.release()}, Node.js ${process.version}`;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const started = Date.now();
  const builds = loadBuilds(opts);
  const w = await workload.load();
  const sizes = { require: w.require.length, import: w.import.length };
  log(`A ${builds.a.real}\nB ${builds.b.real}\nrequire ${sizes.require} requests, import ` +
    `${sizes.import} requests; ${opts.rounds} round${opts.rounds === 1 ? '' : 's'}`);

  let answers = null;
  if (opts.answers) {
    const t0 = Date.now();
    answers = compareAnswers(builds, w);
    fs.writeFileSync(differencesFile, JSON.stringify(answers.differences, null, 1));
    log(`answers compared (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
    await settle();
  }

  const { cases, times } = await timeBuilds(builds, w, opts.rounds, opts.slice);

  const lines = [];
  lines.push(`### modpath A/B, ${new Date().toISOString().slice(0, 10)}`, '');
  lines.push(`Machine: ${machine()}.  `);
  for (const id of ['a', 'b']) {
    const x = builds[id];
    lines.push(`${id.toUpperCase()}: \`${x.real}\` (${fmtInt(x.size)} bytes, sha256 ` +
      `${x.sha.slice(0, 12)}).  `);
  }
  lines.push(`Both loaded as libraries of their own (native ones mapped in /proc/self/maps)` +
    `${builds.a.sha === builds.b.sha ? '; the two files are byte for byte the same' : ''}.  `);
  lines.push(`Workloads: require ${fmtInt(sizes.require)} requests, import ${fmtInt(sizes.import)} ` +
    `requests. ${opts.rounds} round${opts.rounds === 1 ? '' : 's'}, A and B alternating.`, '');

  if (answers) {
    const total = answers.counts.reduce((s, c) => s + c.compared, 0);
    const same = answers.counts.reduce((s, c) => s + c.identical, 0);
    lines.push(`Answers: ${fmtInt(total)} compared, ${fmtInt(same)} identical, ` +
      `${fmtInt(total - same)} differing.`, '');
    lines.push('| workload | mode | ask | compared | identical | differing | answered A | answered B |');
    lines.push('|---|---|---|--:|--:|--:|--:|--:|');
    for (const c of answers.counts) {
      lines.push(`| ${c.style} | ${c.mode} | ${c.ask} | ${fmtInt(c.compared)} | ` +
        `${fmtInt(c.identical)} | ${fmtInt(c.compared - c.identical)} | ${fmtInt(c.answeredA)} | ` +
        `${fmtInt(c.answeredB)} |`);
    }
    lines.push('');
    const diffs = answers.differences;
    if (diffs.length) {
      lines.push(`Differences (all ${fmtInt(diffs.length)} in \`${short(differencesFile)}\`; ` +
        `${Math.min(10, diffs.length)} shown):`, '');
      lines.push('| workload | mode | ask | request | base | A | B |', '|---|---|---|---|---|---|---|');
      const n = Math.min(10, diffs.length);
      for (let k = 0; k < n; k++) {
        const d = diffs[Math.floor((k * diffs.length) / n)];
        lines.push(`| ${d.workload} | ${d.mode} | ${d.ask} | \`${cell(d.request)}\` | ` +
          `\`${cell(short(d.base))}\` | ${cell(answerText(d.a)).slice(0, 160)} | ` +
          `${cell(answerText(d.b)).slice(0, 160)} |`);
      }
      lines.push('');
    }
  }

  lines.push('| workload | mode | pass | A ns/resolve | B ns/resolve | B/A | B/A per round, min | max |');
  lines.push('|---|---|---|--:|--:|--:|--:|--:|');
  for (const { style, mode } of cases) {
    for (const pass of ['cold', 'warm']) {
      const ta = times.get(`${style}/${mode.id}/${pass}/a`);
      const tb = times.get(`${style}/${mode.id}/${pass}/b`);
      const ratios = ta.map((t, i) => tb[i] / t);
      const ma = median(ta);
      const mb = median(tb);
      lines.push(`| ${style} | ${mode.id} | ${pass} | ${fmtInt(ma)} | ${fmtInt(mb)} | ` +
        `${(mb / ma).toFixed(3)} | ${Math.min(...ratios).toFixed(3)} | ` +
        `${Math.max(...ratios).toFixed(3)} |`);
    }
  }
  lines.push('');
  lines.push('Medians over the rounds; B/A is the ratio of the medians, min and max those of the ' +
    `rounds. ${opts.slice > 0 ? `A and B took turns every ${fmtInt(opts.slice)} requests within ` +
    'each pass' : 'A and B made whole passes one after the other'}.`, '');
  lines.push(`Total run time: ${((Date.now() - started) / 1000).toFixed(0)} s.`);

  const text = lines.join('\n') + '\n';
  process.stdout.write(text);
  if (opts.out) fs.writeFileSync(opts.out, text);
  if (answers && answers.differences.length) process.exitCode = 1;
}

main().catch((e) => {
  process.stderr.write(`ab: ${e && e.stack ? e.stack : e}\n`);
  process.exit(2);
});
