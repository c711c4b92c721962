#!/usr/bin/env node
// The esbuild plugin on a real app: esbuild-app/ (an admin app on antd, React and dayjs, from
// bench/package.json) bundled by esbuild with its own resolver, with modpath's plugin
// (`modpath/esbuild`, as the README gives it, and with `watch: false`) and with the same minimal
// plugin around oxc-resolver's ResolverFactory (oxc-resolver ships none). Interleaved rounds, the
// order rotated each round, a new plugin (so a new resolver, cold) for every build, a garbage
// collection before each; medians, and medians of per-round ratios to oxc-resolver's plugin.
//
// Per build: wall time; the time the JavaScript thread spends in the plugin's onResolve callback,
// per import (each call timed by a wrapper that is the same for every plugin); and the JavaScript
// thread's CPU time for the whole build per import (the callbacks and esbuild's messages to and
// from its process). Each configuration's bundle is compared with esbuild's own by its inputs.
//
//   node bench/esbuild-app.js [--rounds 7] [--warm]
//
// --warm: one esbuild context per configuration, rebuilt each round (the plugin's resolver warm).
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

const esbuild = require(path.join(__dirname, 'node_modules', 'esbuild'));
const { ResolverFactory } = require(path.join(__dirname, 'node_modules', 'oxc-resolver'));
const modpathEsbuild = require('../lib/adapters/esbuild.js');

const APP = path.join(__dirname, 'esbuild-app');

function parseArgs(argv) {
  const opts = { rounds: 7, warm: false };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--rounds') opts.rounds = Math.max(1, parseInt(argv[++i], 10) || 0);
    else if (argv[i] === '--warm') opts.warm = true;
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return opts;
}

// oxc-resolver as a plugin that does what modpath's does for this build (platform browser, no
// tsconfig, no alias): esbuild's conditions by import kind, main fields, extensions, the
// `browser` field, TypeScript's extension aliases; a miss left to esbuild. Side effects from the
// governing package.json's `sideEffects` when it is `false`, read once per file (a list of globs
// counts as having side effects).
function oxcPlugin() {
  return {
    name: 'oxc-resolver',
    setup(build) {
      const base = {
        mainFields: ['browser', 'module', 'main'],
        extensions: ['.tsx', '.ts', '.jsx', '.js', '.css', '.json'],
        extensionAlias: {
          '.js': ['.js', '.ts', '.tsx'],
          '.jsx': ['.jsx', '.ts', '.tsx'],
          '.mjs': ['.mjs', '.mts'],
          '.cjs': ['.cjs', '.cts'],
        },
        aliasFields: [['browser']],
        symlinks: true,
      };
      const forImport = new ResolverFactory({
        ...base,
        conditionNames: ['module', 'browser', 'import', 'default'],
      });
      const forRequire = forImport.cloneWithOptions({
        ...base,
        conditionNames: ['module', 'browser', 'require', 'default'],
      });
      const noSideEffects = new Map();
      const sideEffectsFree = (pkg) => {
        let free = noSideEffects.get(pkg);
        if (free === undefined) {
          try {
            free = JSON.parse(fs.readFileSync(pkg, 'utf8')).sideEffects === false;
          } catch {
            free = false;
          }
          noSideEffects.set(pkg, free);
        }
        return free;
      };
      build.onResolve({ filter: /.*/ }, (args) => {
        if (args.namespace !== 'file' && args.namespace !== '') return undefined;
        const resolver =
          args.kind === 'require-call' || args.kind === 'require-resolve' ? forRequire : forImport;
        const r = resolver.sync(args.resolveDir, args.path);
        if (r.path === undefined) return undefined;
        return {
          path: r.path,
          sideEffects: r.packageJsonPath && sideEffectsFree(r.packageJsonPath) ? false : undefined,
        };
      });
    },
  };
}

// The plugin with each onResolve callback timed: the time and the count go to `clock`.
function timed(plugin, clock) {
  return {
    name: plugin.name,
    setup(build) {
      const wrapped = Object.create(build);
      wrapped.onResolve = (options, callback) =>
        build.onResolve(options, (args) => {
          const t0 = process.hrtime.bigint();
          const out = callback(args);
          clock.ns += Number(process.hrtime.bigint() - t0);
          clock.calls += 1;
          return out;
        });
      return plugin.setup(wrapped);
    },
  };
}

const CONFIGS = [
  { id: "esbuild's own resolver", plugin: null },
  { id: 'modpath/esbuild', plugin: () => modpathEsbuild() },
  { id: 'modpath/esbuild, watch: false', plugin: () => modpathEsbuild({ watch: false }) },
  { id: 'oxc-resolver plugin', plugin: () => oxcPlugin() },
];

function buildOptions(plugins) {
  return {
    entryPoints: [path.join(APP, 'src', 'index.jsx')],
    absWorkingDir: APP,
    bundle: true,
    write: false,
    jsx: 'automatic',
    metafile: true,
    logLevel: 'silent',
    plugins,
  };
}

// The CPU time of this thread (the JavaScript thread) so far, in ns; null where the system does
// not say.
function threadCpu() {
  try {
    return Number(fs.readFileSync('/proc/thread-self/schedstat', 'utf8').split(' ')[0]);
  } catch {
    return null;
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const clocks = CONFIGS.map(() => ({ ns: 0, calls: 0 }));
  // Warm: one context per configuration, its plugin made once.
  const contexts = opts.warm
    ? await Promise.all(
        CONFIGS.map((c, i) =>
          esbuild.context(buildOptions(c.plugin ? [timed(c.plugin(), clocks[i])] : [])),
        ),
      )
    : null;
  const once = async (i) => {
    const c = CONFIGS[i];
    if (contexts) return contexts[i].rebuild();
    return esbuild.build(buildOptions(c.plugin ? [timed(c.plugin(), clocks[i])] : []));
  };
  // One untimed build each: esbuild's process started, the files in the page cache.
  const inputs = [];
  for (let i = 0; i < CONFIGS.length; i++) {
    const r = await once(i);
    inputs.push(new Set(Object.keys(r.metafile.inputs)));
  }
  const rows = CONFIGS.map(() => ({ wall: [], cpu: [], callback: [], calls: 0, bytes: 0 }));
  for (let round = 0; round < opts.rounds; round++) {
    for (let k = 0; k < CONFIGS.length; k++) {
      const i = (k + round) % CONFIGS.length;
      gc();
      clocks[i].ns = 0;
      clocks[i].calls = 0;
      const c0 = threadCpu();
      const t0 = process.hrtime.bigint();
      const r = await once(i);
      const wall = Number(process.hrtime.bigint() - t0);
      const c1 = threadCpu();
      rows[i].wall.push(wall);
      if (c0 !== null && c1 !== null) rows[i].cpu.push(c1 - c0);
      rows[i].callback.push(clocks[i].ns);
      rows[i].calls = clocks[i].calls;
      rows[i].bytes = r.outputFiles[0].contents.length;
    }
  }
  if (contexts) await Promise.all(contexts.map((c) => c.dispose()));
  const oxc = CONFIGS.findIndex((c) => c.id === 'oxc-resolver plugin');
  const own = inputs[0];
  const lines = [
    `${os.cpus().length} cores (${os.cpus()[0].model}); Node.js ${process.version}; esbuild ` +
      `${esbuild.version}; ${opts.warm ? 'warm (one context per configuration, rebuilt)' : 'cold (a new plugin per build)'}; ` +
      `${opts.rounds} interleaved rounds; load average at end ` +
      `${os.loadavg().map((x) => x.toFixed(2)).join(', ')}`,
    '',
    '| build | imports resolved by the plugin | onResolve ns/import | vs oxc-resolver plugin | ' +
      'JS-thread CPU ns/import, whole build | vs oxc-resolver plugin | wall ms | vs oxc-resolver plugin | ' +
      'inputs | inputs not in own build | bytes |',
    '|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|',
  ];
  const calls = rows[oxc].calls;
  for (let i = 0; i < CONFIGS.length; i++) {
    const row = rows[i];
    const ratio = (key) => median(row[key].map((x, r) => x / rows[oxc][key][r]));
    const perImport = (ns) => (row.calls ? ns / row.calls : ns / calls);
    const others = [...inputs[i]].filter((x) => !own.has(x)).length;
    lines.push(
      `| ${CONFIGS[i].id} | ${row.calls || '–'} | ` +
        `${row.calls ? perImport(median(row.callback)).toFixed(0) : '–'} | ` +
        `${row.calls ? ratio('callback').toFixed(2) + '×' : '–'} | ` +
        `${row.cpu.length ? (median(row.cpu) / calls).toFixed(0) : '–'} | ` +
        `${row.cpu.length ? ratio('cpu').toFixed(2) + '×' : '–'} | ` +
        `${(median(row.wall) / 1e6).toFixed(1)} | ${ratio('wall').toFixed(2)}× | ` +
        `${inputs[i].size} | ${others} | ${row.bytes} |`,
    );
  }
  lines.push(
    '',
    'JS-thread CPU per import is the whole build\'s over the oxc plugin\'s count of imports, for ' +
      "every row (esbuild's own resolver too, whose JavaScript thread only waits for the answer).",
  );
  console.log(lines.join('\n'));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
