// modpath's `pnp` against Node's require.resolve under Yarn's own runtime (`node -r ./.pnp.cjs`,
// a black box in a child process), on a real project installed by Yarn 4 in Plug'n'Play mode:
// workspaces, scoped packages, peer dependencies (virtual instances), the zip archives of the
// cache. The requests are those the packages' own sources make (bench/workload.js's scanner),
// each from the directory of the file that makes it, plus undeclared ones. Prints the
// agreement and the speed of both in one process, interleaved rounds.
//
//   node tests/tools/pnp-yarn.js [--dir DIR] [--rounds N] [--json] [--allow N]
//
// --allow N: exit with status 1 when either mode differs from Node in more than N requests.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const root = path.resolve(__dirname, '..', '..');
const { scanRequires } = require(path.join(root, 'bench', 'workload.js'));
const { unzipSync } = require('fflate');

// The project: real packages with scopes, peers and a workspace that depends on another.
const PROJECT = {
  'package.json': {
    name: 'pnp-bench-root',
    private: true,
    workspaces: ['packages/*'],
    dependencies: {
      react: '18.3.1',
      'react-dom': '18.3.1',
      'react-redux': '9.1.2',
      redux: '5.0.1',
      '@reduxjs/toolkit': '2.2.7',
      '@emotion/react': '11.13.3',
      express: '4.21.0',
      axios: '1.7.7',
      chalk: '4.1.2',
      debug: '4.3.7',
      semver: '7.6.3',
      yargs: '17.7.2',
      commander: '12.1.0',
      minimatch: '9.0.5',
      glob: '10.4.5',
      lodash: '4.17.21',
      uuid: '10.0.0',
      tslib: '2.7.0',
      rxjs: '7.8.1',
      'date-fns': '3.6.0',
      '@babel/runtime': '7.25.6',
      'prop-types': '15.8.1',
      classnames: '2.5.1',
      '@types/node': '22.5.5',
    },
  },
  'packages/lib/package.json': {
    name: '@bench/lib',
    version: '1.0.0',
    main: 'index.js',
    dependencies: { ms: '2.1.3', '@sindresorhus/is': '4.6.0' },
    peerDependencies: { react: '*' },
  },
  'packages/lib/index.js': "module.exports = [require('ms'), require('react')];\n",
  'packages/app/package.json': {
    name: '@bench/app',
    version: '1.0.0',
    main: 'index.js',
    dependencies: {
      '@bench/lib': 'workspace:*',
      react: '18.3.1',
      'react-dom': '18.3.1',
      lodash: '4.17.21',
    },
  },
  'packages/app/index.js': "require('@bench/lib'); require('react-dom'); require('ms');\n",
  '.yarnrc.yml': [
    'nodeLinker: pnp',
    'npmRegistryServer: "https://registry.npmjs.org"',
    'enableTelemetry: false',
    'enableGlobalCache: false',
    'pnpEnableEsmLoader: false',
    '',
  ].join('\n'),
};

function yarnBin() {
  return require.resolve('@yarnpkg/cli-dist/bin/yarn.js', { paths: [__dirname] });
}

function install(dir) {
  for (const [name, content] of Object.entries(PROJECT)) {
    const file = path.join(dir, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(
      file,
      typeof content === 'string' ? content : JSON.stringify(content, null, 2) + '\n',
    );
  }
  execFileSync(process.execPath, [yarnBin(), 'install'], {
    cwd: dir,
    env: { ...process.env, YARN_ENABLE_IMMUTABLE_INSTALLS: 'false', COREPACK_ENABLE_STRICT: '0' },
    stdio: ['ignore', 'pipe', 'pipe'],
    timeout: 600_000,
  });
}

// The PnP data of the project, read out of .pnp.cjs's string literal as data.
function pnpData(dir) {
  const script = fs.readFileSync(path.join(dir, '.pnp.cjs'), 'utf8');
  const m = script.match(/RAW_RUNTIME_STATE =\s*\n?'((?:[^'\\]|\\[\s\S])*)'/);
  const literal = m[1].replace(/\\\r?\n/g, '').replace(/\\(.)/g, (_, c) => c);
  return JSON.parse(literal);
}

// Each package's location, and the requests its JavaScript files make, from the directory of
// each file; plus names it does not declare.
function workload(dir, data) {
  const requests = [];
  const seen = new Set();
  const add = (base, request) => {
    const key = base + '\0' + request;
    if (seen.has(key)) return;
    seen.add(key);
    requests.push([base, request]);
  };
  const archives = new Map();
  for (const [name, refs] of data.packageRegistryData) {
    if (name === null) continue;
    for (const [, info] of refs) {
      const location = path.join(dir, info.packageLocation);
      // Either separator: the same installed tree is read on Windows too.
      const real = location.replace(
        /[\\/]\.yarn[\\/]__virtual__[\\/][^\\/]+[\\/](\d+)[\\/]/,
        (m, n) => {
          return '/.yarn/' + '../'.repeat(Number(n));
        },
      );
      const zip = path.normalize(real).match(/^(.*?\.zip)[\\/](.*)$/);
      if (zip) zip[2] = zip[2].replaceAll('\\', '/');
      const files = [];
      if (zip) {
        if (!archives.has(zip[1])) archives.set(zip[1], unzipSync(fs.readFileSync(zip[1])));
        for (const [entry, bytes] of Object.entries(archives.get(zip[1]))) {
          if (entry.startsWith(zip[2]) && /\.(c?js)$/.test(entry) && files.length < 40) {
            files.push([path.join(location, entry.slice(zip[2].length)), bytes]);
          }
        }
      } else {
        for (const f of fs.readdirSync(real)) {
          if (f.endsWith('.js'))
            files.push([path.join(location, f), fs.readFileSync(path.join(real, f))]);
        }
      }
      for (const [file, bytes] of files) {
        const base = path.dirname(file);
        for (const r of scanRequires(Buffer.from(bytes).toString('utf8'))) add(base, r);
      }
      add(location, 'left-pad');
      add(location, 'ms/package.json');
      add(location, 'react');
      add(location, '@sindresorhus/is');
    }
  }
  return requests;
}

// The child's side: Node's answers and both timings, under Yarn's runtime.
const CHILD = `
const Module = require('node:module');
const fs = require('node:fs');
const [file, rounds, modpathDir] = process.argv.slice(2);
const requests = JSON.parse(fs.readFileSync(file, 'utf8'));
const requires = new Map();
const requireFrom = (base) => {
  let r = requires.get(base);
  if (!r) requires.set(base, (r = Module.createRequire(base + '/x.js')));
  return r;
};
const node = (base, request) => {
  try { return { path: requireFrom(base).resolve(request) }; }
  catch (e) { return { error: String(e.message).split('\\n\\nRequire stack:')[0].split('\\nRequire stack:')[0] }; }
};
const { Resolver } = require(modpathDir);
const options = { pnp: true, conditionNames: ['node', 'require'], builtins: Module.builtinModules };
const made = { default: new Resolver(options), fileSystemCache: new Resolver({ ...options, fileSystemCache: true }) };
const ours = (r, base, request) => {
  try { return { path: r.resolve(base, request) }; }
  catch (e) { return { error: e.message, kind: e.kind }; }
};
const answers = requests.map(([b, q]) => ({ node: node(b, q), default: ours(made.default, b, q), fileSystemCache: ours(made.fileSystemCache, b, q) }));
const time = (f) => { const t = process.hrtime.bigint(); for (const [b, q] of requests) f(b, q); return Number(process.hrtime.bigint() - t) / 1e6; };
const ratios = { default: [], fileSystemCache: [] };
const ms = { node: [], default: [], fileSystemCache: [] };
for (let i = 0; i < Number(rounds); i++) {
  const n = time(node);
  const d = time((b, q) => ours(made.default, b, q));
  const c = time((b, q) => ours(made.fileSystemCache, b, q));
  ms.node.push(n); ms.default.push(d); ms.fileSystemCache.push(c);
  ratios.default.push(n / d); ratios.fileSystemCache.push(n / c);
}
process.stdout.write(JSON.stringify({ answers, ratios, ms }));
`;

function median(list) {
  const s = [...list].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s[Math.floor(s.length / 2)];
}

// Whether modpath's answer is Node's: the same path (a built-in as `node:x`), or both failing,
// an undeclared dependency with Yarn's own message.
function agrees(node, ours) {
  if (node.path !== undefined) {
    if (ours.path === undefined) return false;
    return ours.path === node.path || ours.path === 'node:' + node.path;
  }
  if (ours.path !== undefined) return false;
  const forbidden = /tried to access/.test(node.error);
  if (forbidden !== (ours.kind === 'UndeclaredDependency')) return false;
  return !forbidden || ours.error === node.error;
}

function run({ dir, rounds = 5 } = {}) {
  const project = dir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-pnp-'));
  if (!fs.existsSync(path.join(project, '.pnp.cjs'))) install(project);
  const data = pnpData(project);
  const requests = workload(project, data);
  const file = path.join(project, 'modpath-requests.json');
  fs.writeFileSync(file, JSON.stringify(requests));
  const childFile = path.join(os.tmpdir(), `modpath-pnp-child-${process.pid}.js`);
  fs.writeFileSync(childFile, CHILD);
  let out;
  try {
    out = execFileSync(
      process.execPath,
      ['-r', path.join(project, '.pnp.cjs'), childFile, file, String(rounds), root],
      { cwd: project, maxBuffer: 1 << 30 },
    );
  } finally {
    fs.rmSync(childFile, { force: true });
  }
  const { answers, ratios, ms } = JSON.parse(out);
  const differ = { default: [], fileSystemCache: [] };
  let forbidden = 0;
  answers.forEach((a, i) => {
    if (a.node.error && /tried to access/.test(a.node.error)) forbidden++;
    for (const mode of ['default', 'fileSystemCache']) {
      if (!agrees(a.node, a[mode])) differ[mode].push({ request: requests[i], ...a, mode });
    }
  });
  const packages = data.packageRegistryData.filter(([n]) => n !== null).length;
  return {
    project,
    packages,
    scoped: data.packageRegistryData.filter(([n]) => n && n.startsWith('@')).length,
    virtual: data.packageRegistryData.reduce(
      (n, [, refs]) => n + refs.filter(([r]) => r && r.startsWith('virtual:')).length,
      0,
    ),
    requests: requests.length,
    found: answers.filter((a) => a.node.path !== undefined).length,
    forbidden,
    differ,
    speed: {
      default: median(ratios.default),
      fileSystemCache: median(ratios.fileSystemCache),
      msMedian: {
        node: median(ms.node),
        default: median(ms.default),
        fileSystemCache: median(ms.fileSystemCache),
      },
    },
    load: os.loadavg(),
  };
}

module.exports = { run };

if (require.main === module) {
  const arg = (name) => {
    const i = process.argv.indexOf(name);
    return i < 0 ? undefined : process.argv[i + 1];
  };
  const result = run({ dir: arg('--dir'), rounds: Number(arg('--rounds') ?? 5) });
  if (process.argv.includes('--json')) {
    process.stdout.write(JSON.stringify(result, null, 2) + '\n');
  } else {
    const { differ, speed } = result;
    process.stdout.write(
      `${result.packages} packages (${result.scoped} scoped, ${result.virtual} virtual instances), ` +
        `${result.requests} requests: ${result.found} found by Node, ${result.forbidden} undeclared\n` +
        `differences: default ${differ.default.length}, fileSystemCache ${differ.fileSystemCache.length}\n` +
        `speed (require.resolve time / modpath time, median of rounds): default ` +
        `${speed.default.toFixed(2)}x, fileSystemCache ${speed.fileSystemCache.toFixed(2)}x ` +
        `(ms per round: node ${speed.msMedian.node.toFixed(1)}, default ` +
        `${speed.msMedian.default.toFixed(1)}, fileSystemCache ${speed.msMedian.fileSystemCache.toFixed(1)}); ` +
        `load ${result.load.map((l) => l.toFixed(2)).join(' ')}\n`,
    );
    for (const d of [...differ.default, ...differ.fileSystemCache].slice(0, 20)) {
      process.stdout.write(JSON.stringify(d) + '\n');
    }
  }
  const allow = arg('--allow');
  if (allow !== undefined) {
    const most = Math.max(result.differ.default.length, result.differ.fileSystemCache.length);
    if (most > Number(allow)) process.exitCode = 1;
  }
}
