#!/usr/bin/env node
// The benchmark runner: times modpath against oxc-resolver, enhanced-resolve and Node's
// require.resolve over the corpus workloads, checks modpath's answers against oxc-resolver's,
// and measures peak memory and system calls per resolve in child processes. Prints Markdown.
//
//   node bench/run.js [--rounds N] [--out FILE] [--resolvers a,b] [--no-memory] [--no-syscalls]
//
// Modes: "cold" makes a new resolver with empty caches for every timed pass; "warm" makes one
// resolver, runs one untimed pass over the workload, then times the rounds with it.
// Child-process modes (used by the runner itself):
//   --memory NAME --style S                   one cold pass, prints its peak RSS as JSON
//   --syscalls NAME --mode warm --passes K    K passes with one resolver, for strace -c
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const Module = require('node:module');
const os = require('node:os');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

const workload = require('./workload.js');

const benchDir = __dirname;
const rootDir = path.resolve(benchDir, '..');
const STYLES = ['require', 'import'];
const CONDITIONS = { require: ['node', 'require'], import: ['node', 'import'] };
const EXTENSIONS = ['.js', '.json', '.node'];

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

// ---------------------------------------------------------------------------------------------
// The resolvers. make(style) answers { fn, explain }: fn(baseDir, request) returns the answer
// string or undefined when the request failed; explain returns { path } or { error }.

function modpathResolver(extra) {
  return (style) => {
    const modpath = require(path.join(rootDir, 'index.js'));
    const handle = modpath.create({
      conditionNames: CONDITIONS[style],
      extensions: EXTENSIONS,
      mainFields: ['main'],
      mainFiles: ['index'],
      symlinks: true,
      ...extra,
    });
    return {
      fn(base, request) {
        try {
          return modpath.resolve(handle, base, request);
        } catch {
          return undefined;
        }
      },
      explain(base, request) {
        try {
          return { path: modpath.resolve(handle, base, request) };
        } catch (e) {
          return { error: e.message };
        }
      },
    };
  };
}

// The options both peers take alike, equivalent to modpath's.
function peerOptions(style) {
  return {
    conditionNames: CONDITIONS[style],
    extensions: EXTENSIONS,
    mainFields: ['main'],
    mainFiles: ['index'],
    symlinks: true,
    aliasFields: [],
    exportsFields: ['exports'],
    importsFields: ['imports'],
  };
}

function oxcResolver(style) {
  const { ResolverFactory } = require('oxc-resolver');
  const resolver = new ResolverFactory({ ...peerOptions(style), nodePath: false });
  return {
    fn(base, request) {
      return resolver.sync(base, request).path;
    },
    explain(base, request) {
      const r = resolver.sync(base, request);
      return r.error !== undefined ? { error: r.error } : { path: r.path };
    },
  };
}

function enhancedResolver(style) {
  const { CachedInputFileSystem, ResolverFactory } = require('enhanced-resolve');
  // As webpack sets it up: synchronous calls over a file system cache that keeps entries 4 s.
  const resolver = ResolverFactory.createResolver({
    fileSystem: new CachedInputFileSystem(fs, 4000),
    useSyncFileSystemCalls: true,
    ...peerOptions(style),
  });
  const context = {};
  return {
    fn(base, request) {
      try {
        const p = resolver.resolveSync(context, base, request);
        return p === false ? 'false' : p;
      } catch {
        return undefined;
      }
    },
    explain(base, request) {
      try {
        const p = resolver.resolveSync(context, base, request);
        return { path: p === false ? 'false' : p };
      } catch (e) {
        return { error: e.message };
      }
    },
  };
}

// Node keeps its answers in Module._pathCache (reachable) and its package.json and real-path
// caches internally (not reachable in Node 20). A cold Node resolver is therefore a new require
// function with Module._pathCache emptied (and Module._realpathCache, where present); the
// internal caches stay filled from earlier passes in the same process.
function nodeResolver() {
  for (const key of Object.keys(Module._pathCache)) delete Module._pathCache[key];
  if (Module._realpathCache instanceof Map) Module._realpathCache.clear();
  else if (Module._realpathCache) {
    for (const key of Object.keys(Module._realpathCache)) delete Module._realpathCache[key];
  }
  const req = Module.createRequire(path.join(benchDir, 'noop.js'));
  return {
    fn(base, request) {
      try {
        return req.resolve(request, { paths: [base] });
      } catch {
        return undefined;
      }
    },
    explain(base, request) {
      try {
        return { path: req.resolve(request, { paths: [base] }) };
      } catch (e) {
        return { error: e.message.split('\n')[0] };
      }
    },
  };
}

const RESOLVERS = [
  { id: 'modpath', label: 'modpath', styles: STYLES, make: modpathResolver({}) },
  {
    id: 'modpath-fscache',
    label: 'modpath, fileSystemCache',
    styles: STYLES,
    make: modpathResolver({ fileSystemCache: true }),
  },
  { id: 'oxc', label: 'oxc-resolver', styles: STYLES, make: oxcResolver },
  { id: 'enhanced', label: 'enhanced-resolve', styles: STYLES, make: enhancedResolver },
  { id: 'node', label: 'require.resolve', styles: ['require'], make: nodeResolver },
];
const REFERENCE = 'oxc';

function resolverById(id) {
  const r = RESOLVERS.find((x) => x.id === id);
  if (!r) fail(`unknown resolver '${id}' (known: ${RESOLVERS.map((x) => x.id).join(', ')})`);
  return r;
}

// ---------------------------------------------------------------------------------------------

function fail(message) {
  process.stderr.write(`bench: ${message}\n`);
  process.exit(2);
}

function log(message) {
  process.stderr.write(`${message}\n`);
}

function parseArgs(argv) {
  const opts = { rounds: 10, out: null, resolvers: null, memory: true, syscalls: true };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) fail(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--rounds') opts.rounds = Math.max(1, parseInt(value(), 10) || 0);
    else if (a === '--out') opts.out = path.resolve(value());
    else if (a === '--resolvers') opts.resolvers = value().split(',');
    else if (a === '--no-memory') opts.memory = false;
    else if (a === '--no-syscalls') opts.syscalls = false;
    else if (a === '--memory') opts.child = { kind: 'memory', id: value() };
    else if (a === '--syscalls') opts.child = { kind: 'syscalls', id: value() };
    else if (a === '--mode') opts.mode = value();
    else if (a === '--style') opts.style = value();
    else if (a === '--passes') opts.passes = parseInt(value(), 10);
    else if (a === '--help' || a === '-h') {
      process.stdout.write(fs.readFileSync(__filename, 'utf8').split('\n').slice(1, 12)
        .map((l) => l.replace(/^\/\/ ?/, '')).join('\n') + '\n');
      process.exit(0);
    } else fail(`unknown argument '${a}'`);
  }
  return opts;
}

// One pass over the workload; answers the elapsed nanoseconds and how many requests succeeded.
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
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

function realpathOr(p) {
  const bare = p.replace(/[?#].*$/, '');
  try {
    return fs.realpathSync(bare);
  } catch {
    return bare;
  }
}

function sameAnswer(a, b) {
  if (a.path === undefined && b.path === undefined) return true; // both failed
  if (a.path === undefined || b.path === undefined) return false;
  return a.path === b.path || realpathOr(a.path) === realpathOr(b.path);
}

// ---------------------------------------------------------------------------------------------
// Child processes.

function runMemoryChild(opts) {
  const w = workload.loadCached();
  if (opts.child.id !== 'none') {
    const style = opts.style || 'require';
    const r = resolverById(opts.child.id).make(style);
    timedPass(r.fn, w[style]);
  }
  let hwm; // the same peak as the kernel keeps it for this process image, as a cross-check
  try {
    hwm = Number(fs.readFileSync('/proc/self/status', 'utf8').match(/^VmHWM:\s*(\d+)/m)[1]);
  } catch {}
  process.stdout.write(JSON.stringify({ maxRSS: process.resourceUsage().maxRSS, hwm }) + '\n');
}

function runSyscallsChild(opts) {
  const w = workload.loadCached();
  const style = opts.style || 'require';
  const passes = Number.isInteger(opts.passes) ? opts.passes : 2;
  const entry = resolverById(opts.child.id);
  if ((opts.mode || 'warm') === 'warm') {
    const r = entry.make(style);
    for (let i = 0; i < passes; i++) timedPass(r.fn, w[style]);
  } else {
    for (let i = 0; i < passes; i++) timedPass(entry.make(style).fn, w[style]);
  }
}

function spawnCollect(cmd, args) {
  return new Promise((resolve) => {
    const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('error', (e) => resolve({ status: -1, out, err: err + e.message }));
    child.on('close', (status) => resolve({ status, out, err }));
  });
}

// Runs the jobs (functions answering promises) with at most `limit` at once.
async function pool(jobs, limit) {
  const results = new Array(jobs.length);
  let next = 0;
  async function worker() {
    while (next < jobs.length) {
      const i = next++;
      results[i] = await jobs[i]();
    }
  }
  await Promise.all(Array.from({ length: Math.min(limit, jobs.length) }, worker));
  return results;
}

function childLimit() {
  return Math.max(1, Math.min(8, os.cpus().length - 1));
}

// Peak-memory jobs: one child per resolver and workload making one cold pass, and one baseline
// child per workload that only loads it. Each job answers { key, out, err, status }.
function memoryJobs(cases) {
  const jobs = [];
  // Linux carries a process's peak RSS across exec, so a child forked straight from this (large)
  // process would report at least this process's size. A small shell forks the child instead;
  // the command after it keeps the shell from exec-ing into Node itself.
  const spawnOne = (id, style) => async () => ({
    key: `${id}/${style}`,
    ...(await spawnCollect('/bin/sh', ['-c', '"$@"; exit $?', 'sh', process.execPath, __filename,
      '--memory', id, '--style', style])),
  });
  for (const style of STYLES) jobs.push(spawnOne('none', style));
  for (const [id, style] of cases) jobs.push(spawnOne(id, style));
  return jobs;
}

function memoryResults(cases, results) {
  const rss = new Map();
  for (const r of results) {
    try {
      const m = JSON.parse(r.out.trim().split('\n').pop());
      if (m.hwm && Math.abs(m.maxRSS - m.hwm) > 0.1 * m.hwm) {
        log(`memory child ${r.key}: maxRSS ${m.maxRSS} KiB but VmHWM ${m.hwm} KiB`);
      }
      rss.set(r.key, m.maxRSS);
    } catch {
      log(`memory child ${r.key} failed: ${r.err.trim().split('\n').slice(-3).join(' | ')}`);
    }
  }
  const over = new Map();
  for (const [id, style] of cases) {
    const v = rss.get(`${id}/${style}`);
    const base = rss.get(`none/${style}`);
    if (v !== undefined && base !== undefined) over.set(`${id}/${style}`, (v - base) / 1024);
  }
  return over; // MiB (maxRSS is in KiB) over the baseline
}

const FS_CALLS = new Set([
  'stat', 'lstat', 'fstat', 'newfstatat', 'statx', 'open', 'openat', 'openat2', 'close', 'read',
  'pread64', 'readv', 'readlink', 'readlinkat', 'access', 'faccessat', 'faccessat2', 'getdents',
  'getdents64', 'statfs', 'fstatfs', 'getcwd',
]);

function parseStraceSummary(file) {
  const counts = new Map();
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const t = line.trim().split(/\s+/);
    if (t.length < 5 || !/^\d/.test(t[0])) continue;
    const name = t[t.length - 1];
    if (name === 'total') continue;
    counts.set(name, (counts.get(name) || 0) + Number(t[3]));
  }
  let all = 0;
  let fsOnly = 0;
  for (const [name, n] of counts) {
    all += n;
    if (FS_CALLS.has(name)) fsOnly += n;
  }
  return { all, fs: fsOnly, counts };
}

function haveStrace() {
  const r = spawnSync('strace', ['-V'], { stdio: 'ignore' });
  return !r.error && r.status === 0;
}

// System calls of one pass: warm = (2 passes) - (1 pass) with one resolver; cold = (1 pass) -
// (no pass), the resolver made but not used. Startup and loading cancel out in the difference.
function syscallJobs(cases, tmp) {
  const jobs = [];
  for (const passes of [2, 1, 0]) { // the longest first, so the pool finishes sooner
    for (const [id, style] of cases) {
      const file = path.join(tmp, `${id}-${style}-${passes}.txt`);
      jobs.push(async () => ({
        key: `${id}/${style}/${passes}`,
        file,
        ...(await spawnCollect('strace', ['-c', '-f', '-o', file, process.execPath, __filename,
          '--syscalls', id, '--mode', 'warm', '--style', style, '--passes', String(passes)])),
      }));
    }
  }
  return jobs;
}

function syscallResults(cases, sizes, results) {
  const summary = new Map();
  for (const r of results) {
    if (r.status !== 0) {
      log(`strace ${r.key} failed: ${r.err.trim().split('\n').slice(-3).join(' | ')}`);
      continue;
    }
    summary.set(r.key, parseStraceSummary(r.file));
  }
  const perResolve = new Map();
  for (const [id, style] of cases) {
    const s = [0, 1, 2].map((p) => summary.get(`${id}/${style}/${p}`));
    if (s.some((x) => x === undefined)) continue;
    // A difference can dip below zero by the noise of Node's own threads: shown as 0.
    const per = (more, less) => Math.max(0, (more - less) / sizes[style]);
    perResolve.set(`${id}/${style}`, {
      coldFs: per(s[1].fs, s[0].fs),
      coldAll: per(s[1].all, s[0].all),
      warmFs: per(s[2].fs, s[1].fs),
      warmAll: per(s[2].all, s[1].all),
    });
  }
  return perResolve;
}

// ---------------------------------------------------------------------------------------------
// Report.

function machine() {
  let cpu = os.cpus()[0] ? os.cpus()[0].model : 'unknown CPU';
  try {
    const m = fs.readFileSync('/proc/cpuinfo', 'utf8').match(/^model name\s*:\s*(.+)$/m);
    if (m) cpu = m[1].trim();
  } catch {}
  const gib = (os.totalmem() / 2 ** 30).toFixed(0);
  return `${cpu}, ${os.cpus().length} cores, ${gib} GiB, ${os.type()} ${os.release()}, ` +
    `Node.js ${process.version}`;
}

const fmtInt = (n) => Math.round(n).toLocaleString('en-US');
const fmt = (n, digits) => (n === undefined || Number.isNaN(n) ? '–' : n.toFixed(digits));

function short(p) {
  if (p === undefined) return '';
  return p.split(benchDir + path.sep).join('').split(benchDir).join('bench');
}

function cell(text) {
  return String(text).replace(/\|/g, '\\|').replace(/\n/g, ' ');
}

function answerText(a) {
  return a.path !== undefined ? `\`${short(a.path)}\`` : `error: ${cell(short(a.error)).slice(0, 160)}`;
}

// ---------------------------------------------------------------------------------------------

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  if (opts.child && opts.child.kind === 'memory') return runMemoryChild(opts);
  if (opts.child && opts.child.kind === 'syscalls') return runSyscallsChild(opts);

  const started = Date.now();
  const w = await workload.load();
  const sizes = { require: w.require.length, import: w.import.length };
  const active = opts.resolvers ? opts.resolvers.map(resolverById) : RESOLVERS;
  if (!active.some((r) => r.id === REFERENCE)) active.push(resolverById(REFERENCE));
  log(`corpus: ${w.packages} packages; require ${sizes.require} requests, import ` +
    `${sizes.import} requests; ${opts.rounds} round${opts.rounds === 1 ? '' : 's'}`);

  const cases = [];
  for (const style of STYLES) {
    for (const r of active) if (r.styles.includes(style)) cases.push([r.id, style]);
  }

  // Warm resolvers, each warmed by one untimed pass that also records its answers.
  const warm = new Map();
  const answers = new Map();
  for (const [id, style] of cases) {
    const r = resolverById(id).make(style);
    const work = w[style];
    const list = new Array(work.length);
    for (let i = 0; i < work.length; i++) list[i] = r.explain(work[i][0], work[i][1]);
    warm.set(`${id}/${style}`, r);
    answers.set(`${id}/${style}`, list);
  }
  log(`warm-up passes done (${((Date.now() - started) / 1000).toFixed(1)} s)`);

  const times = new Map(); // `${id}/${style}/${mode}` -> [ns per resolve]
  const answered = new Map();
  const record = (key, res, n) => {
    if (!times.has(key)) times.set(key, []);
    times.get(key).push(res.ns / n);
    answered.set(key, res.answered);
  };
  for (let round = 0; round < opts.rounds; round++) {
    const t0 = Date.now();
    for (const style of STYLES) {
      const here = cases.filter(([, s]) => s === style).map(([id]) => id);
      const order = here.map((_, i) => here[(i + round) % here.length]); // rotate the order
      const work = w[style];
      for (const id of order) {
        gc();
        const entry = resolverById(id);
        const t = process.hrtime.bigint();
        const r = entry.make(style);
        const res = timedPass(r.fn, work);
        res.ns = Number(process.hrtime.bigint() - t); // making the resolver is part of it
        record(`${id}/${style}/cold`, res, work.length);
      }
      for (const id of order) {
        gc();
        record(`${id}/${style}/warm`, timedPass(warm.get(`${id}/${style}`).fn, work), work.length);
      }
    }
    log(`round ${round + 1}/${opts.rounds} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
  }
  warm.clear();
  gc();

  // Memory and system calls, in child processes run side by side once the timing is over.
  let memory = new Map();
  let syscalls = null;
  let syscallNote = '';
  const jobs = [];
  const nMemory = opts.memory ? memoryJobs(cases).length : 0;
  let tmp = null;
  if (opts.syscalls) {
    if (haveStrace()) {
      tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-bench-strace-'));
      jobs.push(...syscallJobs(cases, tmp));
    } else {
      syscallNote = 'strace not found (apt-get install strace)';
      log(syscallNote);
    }
  }
  if (opts.memory) jobs.push(...memoryJobs(cases));
  if (jobs.length > 0) {
    const t0 = Date.now();
    log(`measuring ${opts.memory ? 'peak memory' : ''}${opts.memory && tmp ? ' and ' : ''}` +
      `${tmp ? 'system calls (strace)' : ''} in ${jobs.length} child processes`);
    const results = await pool(jobs, childLimit());
    const nSyscalls = results.length - nMemory;
    if (tmp) {
      syscalls = syscallResults(cases, sizes, results.slice(0, nSyscalls));
      fs.rmSync(tmp, { recursive: true, force: true });
    }
    if (opts.memory) memory = memoryResults(cases, results.slice(nSyscalls));
    log(`child processes done (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
  }

  // Agreement with the reference resolver.
  const agreement = new Map();
  const samples = {};
  for (const [id, style] of cases) {
    if (id === REFERENCE) continue;
    const mine = answers.get(`${id}/${style}`);
    const ref = answers.get(`${REFERENCE}/${style}`);
    const a = { differ: 0, onlyMineFails: 0, onlyRefFails: 0, otherPath: 0 };
    const diffs = [];
    for (let i = 0; i < mine.length; i++) {
      if (sameAnswer(mine[i], ref[i])) continue;
      a.differ++;
      if (mine[i].path === undefined) a.onlyMineFails++;
      else if (ref[i].path === undefined) a.onlyRefFails++;
      else a.otherPath++;
      diffs.push(i);
    }
    agreement.set(`${id}/${style}`, a);
    if (id === 'modpath') samples[style] = diffs;
    // Every difference, for a closer look: bench/corpus/differences-<resolver>-<workload>.json.
    const dump = diffs.map((i) => ({
      base: w[style][i][0], request: w[style][i][1], [id]: mine[i], [REFERENCE]: ref[i],
    }));
    fs.writeFileSync(path.join(benchDir, 'corpus', `differences-${id}-${style}.json`),
      JSON.stringify(dump, null, 1));
  }

  // The Markdown report.
  const lines = [];
  const date = new Date().toISOString().slice(0, 10);
  lines.push(`### Resolver benchmark, ${date}`, '');
  lines.push(`Machine: ${machine()}.  `);
  lines.push(`Corpus: ${fmtInt(w.packages)} installed packages (${fmtInt(w.files)} files read); ` +
    `workloads: require ${fmtInt(sizes.require)} requests (conditions node, require), ` +
    `import ${fmtInt(sizes.import)} requests (node, import). ` +
    `${opts.rounds} round${opts.rounds === 1 ? '' : 's'}, median.`, '');
  lines.push('| workload | mode | resolver | ns/resolve | vs oxc-resolver | answered | differs from oxc-resolver |');
  lines.push('|---|---|---|--:|--:|--:|--:|');
  for (const style of STYLES) {
    for (const mode of ['cold', 'warm']) {
      const ref = median(times.get(`${REFERENCE}/${style}/${mode}`));
      for (const [id, s] of cases) {
        if (s !== style) continue;
        const key = `${id}/${style}/${mode}`;
        const ns = median(times.get(key));
        const ag = agreement.get(`${id}/${style}`);
        lines.push(`| ${style} | ${mode} | ${resolverById(id).label} | ${fmtInt(ns)} | ` +
          `${(ns / ref).toFixed(2)}× | ${fmtInt(answered.get(key))} / ${fmtInt(sizes[style])} | ` +
          `${ag ? fmtInt(ag.differ) : '–'} |`);
      }
    }
  }
  lines.push('');
  if (opts.memory || opts.syscalls) {
    lines.push('| workload | resolver | peak RSS of a cold pass, MiB over baseline | fs syscalls/resolve, cold | fs syscalls/resolve, warm | all syscalls/resolve, cold | all syscalls/resolve, warm |');
    lines.push('|---|---|--:|--:|--:|--:|--:|');
    for (const [id, style] of cases) {
      const m = memory.get(`${id}/${style}`);
      const s = syscalls && syscalls.get(`${id}/${style}`);
      lines.push(`| ${style} | ${resolverById(id).label} | ${m === undefined ? '–' : m.toFixed(1)} | ` +
        `${s ? fmt(s.coldFs, 2) : '–'} | ${s ? fmt(s.warmFs, 2) : '–'} | ` +
        `${s ? fmt(s.coldAll, 2) : '–'} | ${s ? fmt(s.warmAll, 2) : '–'} |`);
    }
    lines.push('');
    if (syscallNote) lines.push(`System calls: ${syscallNote}.`, '');
  }
  lines.push('Cold: a new resolver with empty caches for each timed pass (for enhanced-resolve a new ' +
    'CachedInputFileSystem too; for require.resolve a new `createRequire` with ' +
    '`Module._pathCache` emptied, while Node\'s internal package.json and real-path caches stay ' +
    'filled). Warm: one resolver per workload, warmed by one untimed pass; enhanced-resolve\'s ' +
    'file-system cache drops entries after 4 s, as in webpack, so its warm passes read some of ' +
    'the file system again; require.resolve answers a repeated request from its path cache. ' +
    'Peak RSS: `maxRSS` of a child process making one cold pass, minus that of a child that only ' +
    'loads the workload. System calls: `strace -c -f` of a child, one pass taken as the ' +
    'difference of runs with 0, 1 and 2 passes; "fs" counts stat, open, read, readlink, ' +
    'getdents, access and close calls.', '');

  for (const style of STYLES) {
    const diffs = samples[style];
    if (!diffs) continue;
    lines.push(`#### modpath and oxc-resolver disagree on ${fmtInt(diffs.length)} of ` +
      `${fmtInt(sizes[style])} ${style} requests` + (diffs.length ? ' (a sample):' : ''), '');
    if (diffs.length === 0) continue;
    lines.push('| request | base | modpath | oxc-resolver |', '|---|---|---|---|');
    const n = Math.min(20, diffs.length);
    for (let k = 0; k < n; k++) {
      const i = diffs[Math.floor((k * diffs.length) / n)];
      const [base, request] = w[style][i];
      lines.push(`| \`${cell(request)}\` | \`${cell(short(base))}\` | ` +
        `${answerText(answers.get(`modpath/${style}`)[i])} | ` +
        `${answerText(answers.get(`${REFERENCE}/${style}`)[i])} |`);
    }
    lines.push('');
  }
  lines.push(`Total run time: ${((Date.now() - started) / 1000).toFixed(0)} s.`);

  const text = lines.join('\n') + '\n';
  process.stdout.write(text);
  if (opts.out) fs.writeFileSync(opts.out, text);
}

main().catch((e) => {
  process.stderr.write(`bench: ${e && e.stack ? e.stack : e}\n`);
  process.exit(1);
});
