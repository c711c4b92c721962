#!/usr/bin/env node
// The calls made for hot paths side by side in one process, warm: each group times its calls over
// the same requests in interleaved rounds (the order rotated every round) and reports, per call,
// the median time per request and the median over the rounds of its ratio to the group's first
// call. oxc-resolver's equivalent is timed beside them where it has one. Groups whose call this
// build lacks are skipped. Prints Markdown.
//
//   node bench/calls.js [--rounds N] [--groups a,b] [--workload require|import]
//
// Run it pinned to one processor (`taskset -c 2 node bench/calls.js --groups failures`) for the
// single-thread groups; the batch group needs the processors its threads run on.
'use strict';

const os = require('node:os');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

const modpath = require('..');
const workload = require('./workload.js');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

const CONDITIONS = { require: ['node', 'require'], import: ['node', 'import'] };
const EXTENSIONS = ['.js', '.json', '.node'];

function parseArgs(argv) {
  const opts = { rounds: 15, groups: null, workload: 'require' };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--rounds') opts.rounds = Math.max(1, parseInt(argv[++i], 10) || 0);
    else if (argv[i] === '--groups') opts.groups = argv[++i].split(',');
    else if (argv[i] === '--workload') opts.workload = argv[++i];
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return opts;
}

function oxc(style) {
  const { ResolverFactory } = require(path.join(__dirname, 'node_modules', 'oxc-resolver'));
  return new ResolverFactory({
    conditionNames: CONDITIONS[style], extensions: EXTENSIONS, mainFields: ['main'],
    mainFiles: ['index'], symlinks: true, aliasFields: [], exportsFields: ['exports'],
    importsFields: ['imports'], nodePath: false,
  });
}

function options(style, extra) {
  return { conditionNames: CONDITIONS[style], extensions: EXTENSIONS, fileSystemCache: true,
    ...extra };
}

// Each group: which of the workload's pairs it times, and its calls. `make` builds what `run`
// takes (run once untimed to warm it); `run` answers a count, so that no work is dropped.
const GROUPS = {
  failures: {
    about: 'a warm failing request (fileSystemCache)',
    pairs: (pairs, style) => {
      const r = modpath.create(options(style));
      return pairs.filter(([b, q]) => typeof modpath.tryResolve(r, b, q) !== 'string');
    },
    cases: (style) => [
      {
        id: 'resolve, caught',
        make: () => modpath.create(options(style)),
        run: (r, pairs) => {
          let failed = 0;
          for (const [b, q] of pairs) {
            try {
              modpath.resolve(r, b, q);
            } catch (e) {
              failed += e.kind !== undefined;
            }
          }
          return failed;
        },
      },
      {
        id: 'tryResolve',
        make: () => modpath.create(options(style)),
        run: (r, pairs) => {
          let failed = 0;
          for (const [b, q] of pairs) failed += typeof modpath.tryResolve(r, b, q) !== 'string';
          return failed;
        },
      },
      {
        id: 'oxc-resolver sync',
        make: () => oxc(style),
        run: (r, pairs) => {
          let failed = 0;
          for (const [b, q] of pairs) failed += r.sync(b, q).error !== undefined;
          return failed;
        },
      },
    ],
  },
  reasons: {
    about: "a warm failing request's reason",
    pairs: (pairs, style) => {
      const r = modpath.create(options(style));
      return pairs.filter(([b, q]) => typeof modpath.tryResolve(r, b, q) !== 'string');
    },
    cases: (style) => {
      const list = [];
      for (const fileSystemCache of [true, false]) {
        const make = () => modpath.create(options(style, { fileSystemCache }));
        const mode = fileSystemCache ? 'fileSystemCache' : 'default';
        list.push(
          {
            id: `tryResolve, reason unread (${mode})`,
            make,
            run: (r, pairs) => {
              let failed = 0;
              for (const [b, q] of pairs) failed += typeof modpath.tryResolve(r, b, q) !== 'string';
              return failed;
            },
          },
          {
            id: `tryResolve, reason read (${mode})`,
            make,
            run: (r, pairs) => {
              let n = 0;
              for (const [b, q] of pairs) n += modpath.tryResolve(r, b, q).reason?.length ?? 0;
              return n;
            },
          },
          {
            id: `resolveWithTrace summary (${mode})`,
            make,
            run: (r, pairs) => {
              let n = 0;
              for (const [b, q] of pairs) n += modpath.resolveWithTrace(r, b, q).summary.length;
              return n;
            },
          },
        );
      }
      return list;
    },
  },
  found: {
    about: 'a warm request that is found (fileSystemCache)',
    pairs: (pairs, style) => {
      const r = modpath.create(options(style));
      return pairs.filter(([b, q]) => typeof modpath.tryResolve(r, b, q) === 'string');
    },
    cases: (style) => [
      {
        id: 'resolve',
        make: () => modpath.create(options(style)),
        run: (r, pairs) => {
          let n = 0;
          for (const [b, q] of pairs) n += modpath.resolve(r, b, q).length;
          return n;
        },
      },
      {
        id: 'tryResolve',
        make: () => modpath.create(options(style)),
        run: (r, pairs) => {
          let n = 0;
          for (const [b, q] of pairs) n += modpath.tryResolve(r, b, q).length;
          return n;
        },
      },
      {
        id: 'oxc-resolver sync',
        make: () => oxc(style),
        run: (r, pairs) => {
          let n = 0;
          for (const [b, q] of pairs) n += r.sync(b, q).path.length;
          return n;
        },
      },
    ],
  },
  bundler: {
    about: "a bundler's question, warm (fileSystemCache)",
    needs: () => typeof modpath.resolveForBundler === 'function',
    pairs: (pairs) => pairs,
    cases: (style) => [
      {
        id: 'resolveDetailed + hasSideEffects',
        make: () => modpath.create(options(style)),
        run: (r, pairs) => {
          let n = 0;
          for (const [b, q] of pairs) {
            try {
              const d = modpath.resolveDetailed(r, b, q);
              if (!d.ignored && !d.builtin) n += modpath.hasSideEffects(r, d.path) ? 2 : 1;
            } catch {
              // A failure is an answer too.
            }
          }
          return n;
        },
      },
      {
        id: 'resolveForBundler',
        make: () => modpath.create(options(style)),
        run: (r, pairs) => {
          let n = 0;
          for (const [b, q] of pairs) {
            const d = modpath.resolveForBundler(r, b, q);
            if (d.kind === undefined && !d.ignored && !d.builtin) n += d.sideEffects ? 2 : 1;
          }
          return n;
        },
      },
      {
        id: 'oxc-resolver sync',
        make: () => oxc(style),
        run: (r, pairs) => {
          let n = 0;
          for (const [b, q] of pairs) n += r.sync(b, q).path !== undefined;
          return n;
        },
      },
    ],
  },
  batch: {
    about: 'many requests in one call, warm (fileSystemCache)',
    needs: () => typeof modpath.resolveMany === 'function',
    pairs: (pairs) => pairs,
    cases: (style) => {
      const make = () => modpath.create(options(style));
      const count = (list) => list.filter((x) => typeof x === 'string').length;
      // The shapes are made once per array of pairs, outside the timing, as a caller keeps them.
      const shapes = new WeakMap();
      const shape = (pairs) => {
        let s = shapes.get(pairs);
        if (!s) {
          const groups = new Map();
          for (const [b, q] of pairs) {
            if (!groups.has(b)) groups.set(b, []);
            groups.get(b).push(q);
          }
          s = { bases: pairs.map(([b]) => b), requests: pairs.map(([, q]) => q), groups };
          shapes.set(pairs, s);
        }
        return s;
      };
      const list = [
        {
          id: 'sync tryResolve loop',
          make,
          run: (r, pairs) => {
            let n = 0;
            for (const [b, q] of pairs) n += typeof modpath.tryResolve(r, b, q) === 'string';
            return n;
          },
        },
      ];
      for (const threads of [1, 8]) {
        list.push(
          {
            id: `resolveBatch pairs, ${threads} thread(s), plainFailures`,
            make,
            run: (r, pairs) => count(modpath.resolveBatch(r, pairs, { threads, plainFailures: true })),
          },
          {
            id: `resolveMany parallel arrays, ${threads} thread(s)`,
            make,
            run: (r, pairs) => {
              const { bases, requests } = shape(pairs);
              return count(modpath.resolveMany(r, bases, requests, { threads }));
            },
          },
          {
            id: `resolveMany per base directory, ${threads} thread(s)`,
            make,
            run: (r, pairs) => {
              let n = 0;
              for (const [b, qs] of shape(pairs).groups) {
                n += count(modpath.resolveMany(r, b, qs, { threads }));
              }
              return n;
            },
          },
        );
      }
      return list;
    },
  },
  'batch-cold': {
    about: 'many requests in one call, cold (default mode, a new resolver each pass)',
    needs: () => typeof modpath.resolveMany === 'function',
    pairs: (pairs) => pairs,
    cases: (style) => {
      const make = () => null;
      const fresh = () => modpath.create({ ...options(style), fileSystemCache: false });
      const count = (list) => list.filter((x) => typeof x === 'string').length;
      let split = null;
      const shape = (pairs) =>
        (split ??= { bases: pairs.map(([b]) => b), requests: pairs.map(([, q]) => q) });
      return [
        {
          id: 'sync tryResolve loop',
          make,
          run: (_, pairs) => {
            const r = fresh();
            let n = 0;
            for (const [b, q] of pairs) n += typeof modpath.tryResolve(r, b, q) === 'string';
            return n;
          },
        },
        {
          id: 'resolveBatch pairs, 8 threads, plainFailures',
          make,
          run: (_, pairs) =>
            count(modpath.resolveBatch(fresh(), pairs, { threads: 8, plainFailures: true })),
        },
        {
          id: 'resolveMany parallel arrays, 8 threads',
          make,
          run: (_, pairs) => {
            const { bases, requests } = shape(pairs);
            return count(modpath.resolveMany(fresh(), bases, requests, { threads: 8 }));
          },
        },
      ];
    },
  },
};

// The CPU time of this thread (the JavaScript thread) so far, in ns; null where the system does
// not say.
function threadCpu() {
  try {
    return Number(require('node:fs').readFileSync('/proc/thread-self/schedstat', 'utf8').split(' ')[0]);
  } catch {
    return null;
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function timeGroup(group, pairs, style, rounds) {
  const cases = group.cases(style).filter((c) => !c.needs || c.needs());
  const made = cases.map((c) => {
    const r = c.make();
    c.run(r, pairs);
    return r;
  });
  const times = cases.map(() => []);
  const cpu = cases.map(() => []);
  const counts = cases.map(() => null);
  for (let round = 0; round < rounds; round++) {
    for (let k = 0; k < cases.length; k++) {
      const i = (k + round) % cases.length;
      gc();
      const c0 = threadCpu();
      const t0 = process.hrtime.bigint();
      counts[i] = cases[i].run(made[i], pairs);
      times[i].push(Number(process.hrtime.bigint() - t0));
      const c1 = threadCpu();
      if (c0 !== null && c1 !== null) cpu[i].push(c1 - c0);
    }
  }
  return cases.map((c, i) => ({
    id: c.id,
    ns: median(times[i]) / pairs.length,
    ratio: median(times[i].map((t, round) => t / times[0][round])),
    cpu: cpu[i].length ? median(cpu[i]) / pairs.length : NaN,
    count: counts[i],
  }));
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const w = await workload.load();
  const all = w[opts.workload];
  const style = opts.workload;
  const lines = [];
  lines.push(`${os.cpus().length} cores (${os.cpus()[0].model}); Node.js ${process.version}; ` +
    `${opts.workload} workload; ${opts.rounds} interleaved rounds; load average at start ` +
    `${os.loadavg().map((x) => x.toFixed(2)).join(', ')}`, '');
  lines.push('| group | requests | call | ns/request | vs first call (median of per-round ratios) | ' +
    'JavaScript-thread CPU ns/request | count |');
  lines.push('|---|---|---|---|---|---|---|');
  for (const [name, group] of Object.entries(GROUPS)) {
    if (opts.groups && !opts.groups.includes(name)) continue;
    if (group.needs && !group.needs()) continue;
    const pairs = group.pairs(all, style);
    for (const row of timeGroup(group, pairs, style, opts.rounds)) {
      lines.push(`| ${group.about} | ${pairs.length} | ${row.id} | ${row.ns.toFixed(0)} | ` +
        `${row.ratio.toFixed(3)}× | ${row.cpu.toFixed(0)} | ${row.count} |`);
    }
    process.stderr.write(`${name} done\n`);
  }
  lines.push('', `load average at end ${os.loadavg().map((x) => x.toFixed(2)).join(', ')}`);
  console.log(lines.join('\n'));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
