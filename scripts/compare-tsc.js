#!/usr/bin/env node
// Builds a small monorepo (a solution tsconfig referencing three packages, each
// with its own baseUrl and paths), runs `tsc -b --traceResolution` over it and
// checks that modpath, with tsconfigPath "auto" and with the solution file,
// finds the same file for every import TypeScript traced. "auto" reads the
// configuration as TypeScript does, so it must agree everywhere; a named file
// is read by the merged rules, whose differences are listed with the imports.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const usage = `Usage: node scripts/compare-tsc.js [--typescript DIR] [--oxc DIR] [--keep]

  --typescript DIR  the typescript package directory (default: $MODPATH_TYPESCRIPT,
                    else the one require() finds from the current directory)
  --oxc DIR         also ask oxc-resolver (its package directory), with tsconfig "auto"
                    and with the solution file and references "auto", and report how
                    often it agrees with tsc (for comparison only: it fails nothing)
  --keep            leave the generated monorepo in place and print where

Exits 0 when every answer agrees with tsc or differs exactly as listed in the
script's known differences, 1 otherwise, 2 when TypeScript is not found.
`;

const tsconfigBase = {
  compilerOptions: {
    composite: true,
    module: 'esnext',
    moduleResolution: 'bundler',
    target: 'es2022',
    strict: true,
    skipLibCheck: true,
    types: [],
    // Only the later entry's paths count in tsc; see the known differences.
    paths: { '@base/*': ['base-x/*'], '@order/*': ['order-from-base/*'] },
  },
};

// Files of the monorepo. A source file's imports come from `imports` below.
const files = {
  'tsconfig.json': {
    files: [],
    references: [
      { path: './packages/app' },
      { path: './packages/lib/tsconfig.lib.json' },
      { path: './packages/tool' },
    ],
  },
  // Sets baseUrl and paths for a package in another directory: TypeScript takes
  // both from here, not from the package that extends it.
  'config/shared-paths.json': {
    compilerOptions: { baseUrl: '..', paths: { '@shared/*': ['shared/*'] } },
  },
  'tsconfig.base.json': tsconfigBase,
  // A directory reference: packages/app holds a tsconfig.json whose bases come from an
  // extends array, the later entry over the earlier.
  'packages/app/tsconfig.json': {
    extends: ['../../tsconfig.base.json', './tsconfig.paths.json'],
    compilerOptions: { baseUrl: '.', outDir: 'out', rootDir: '..' },
    include: ['src'],
    references: [{ path: '../lib/tsconfig.lib.json' }],
  },
  'packages/app/tsconfig.paths.json': {
    compilerOptions: {
      paths: {
        '@app/*': ['src/*'],
        '@app/nested/*': ['src/nested-alt/*'],
        '@lib/*': ['../lib/src/*'],
        '@order/*': ['order-from-paths/*'],
        '@two/*': ['first/*', 'second/*'],
      },
    },
  },
  'packages/app/src/util.ts': 'export const util = 1;\n',
  'packages/app/src/local.ts': 'export const local = 1;\n',
  'packages/app/src/nested/deep.ts': 'export const deep = 1;\n',
  'packages/app/src/nested-alt/deep.ts': 'export const deep = 1;\n',
  'packages/app/src/widgets/index.ts': 'export const widgets = 1;\n',
  'packages/app/order-from-paths/x.ts': 'export const x = 1;\n',
  'packages/app/order-from-base/x.ts': 'export const x = 1;\n',
  'packages/app/second/only.ts': 'export const only = 1;\n',
  'packages/app/base-x/y.ts': 'export const y = 1;\n',
  // A file reference: packages/lib has no tsconfig.json, only tsconfig.lib.json.
  'packages/lib/tsconfig.lib.json': {
    extends: '../../tsconfig.base.json',
    compilerOptions: {
      baseUrl: './src',
      outDir: 'out',
      rootDir: 'src',
      paths: { '~/*': ['*'], '#internal': ['internal/impl'] },
    },
    include: ['src'],
  },
  'packages/lib/src/format.ts': 'export const format = 1;\n',
  'packages/lib/src/internal/impl.ts': 'export const impl = 1;\n',
  'packages/tool/tsconfig.json': {
    extends: '../../config/shared-paths.json',
    compilerOptions: {
      composite: true,
      module: 'esnext',
      moduleResolution: 'bundler',
      target: 'es2022',
      skipLibCheck: true,
      types: [],
      outDir: 'out',
      rootDir: '../..',
    },
    include: ['src'],
  },
  'shared/thing.ts': 'export const thing = 1;\n',
  'node_modules/dep/package.json': { name: 'dep', main: 'index.js', types: 'index.d.ts' },
  'node_modules/dep/index.js': '',
  'node_modules/dep/index.d.ts': 'export declare const dep: number;\n',
};

// Every import, from the file that makes it. `known`: why modpath, reading a
// named file by the merged rules, answers otherwise than tsc there.
const imports = [
  { from: 'packages/app/src/main.ts', request: '@app/util' },
  {
    from: 'packages/app/src/main.ts',
    request: '@app/nested/deep',
    known:
      'tsc takes the pattern with the longest prefix; the merged rules try the patterns ' +
      'in order, and @app/* finds src/nested/deep.ts first',
  },
  { from: 'packages/app/src/main.ts', request: '@app/widgets' },
  { from: 'packages/app/src/main.ts', request: '@app/missing' },
  { from: 'packages/app/src/main.ts', request: '@lib/format' },
  { from: 'packages/app/src/main.ts', request: '@order/x' },
  { from: 'packages/app/src/main.ts', request: '@two/only' },
  { from: 'packages/app/src/main.ts', request: 'dep' },
  { from: 'packages/app/src/main.ts', request: './local' },
  { from: 'packages/app/src/main.ts', request: '~/format' },
  {
    from: 'packages/app/src/main.ts',
    request: 'src/util',
    known: 'tsc resolves a bare request against baseUrl alone; modpath maps only through paths',
  },
  {
    from: 'packages/app/src/main.ts',
    request: '@base/y',
    known:
      'tsc takes paths whole from the nearest file that sets it; modpath merges paths ' +
      "key by key through the chain, so the base's @base/* still maps",
  },
  { from: 'packages/app/src/nested/deep-user.ts', request: '@app/widgets' },
  { from: 'packages/app/src/nested/deep-user.ts', request: '../util' },
  { from: 'packages/lib/src/index.ts', request: '~/format' },
  { from: 'packages/lib/src/index.ts', request: '#internal' },
  { from: 'packages/lib/src/index.ts', request: '@app/util' },
  { from: 'packages/lib/src/index.ts', request: 'dep' },
  { from: 'packages/lib/src/format-user.ts', request: '~/internal/impl' },
  {
    from: 'packages/tool/src/index.ts',
    request: '@shared/thing',
    known:
      'tsc takes baseUrl from the directory of the file that sets it; the merged rules ' +
      "from the configured file's, where packages/shared/thing.ts does not exist",
  },
];

function parseArgs(argv) {
  const opts = { typescript: process.env.MODPATH_TYPESCRIPT || null, oxc: null, keep: false };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--typescript' && i + 1 < argv.length) opts.typescript = argv[++i];
    else if (argv[i] === '--oxc' && i + 1 < argv.length) opts.oxc = path.resolve(argv[++i]);
    else if (argv[i] === '--keep') opts.keep = true;
    else if (argv[i] === '--help' || argv[i] === '-h') {
      process.stdout.write(usage);
      process.exit(0);
    } else {
      process.stderr.write(`compare-tsc: unknown argument '${argv[i]}'\n${usage}`);
      process.exit(2);
    }
  }
  return opts;
}

// The typescript package directory, or null.
function findTypescript(dir) {
  if (dir) return fs.existsSync(path.join(dir, 'bin', 'tsc')) ? path.resolve(dir) : null;
  try {
    return path.dirname(require.resolve('typescript/package.json', { paths: [process.cwd()] }));
  } catch {
    return null;
  }
}

function writeMonorepo() {
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-tsc-')));
  const tree = { ...files };
  const byFile = new Map();
  for (const { from, request } of imports) {
    if (!byFile.has(from)) byFile.set(from, []);
    byFile.get(from).push(request);
  }
  for (const [from, requests] of byFile) {
    tree[from] = requests.map((r) => `import ${JSON.stringify(r)};\n`).join('') + 'export {};\n';
  }
  for (const [rel, content] of Object.entries(tree)) {
    const file = path.join(root, ...rel.split('/'));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    const text = typeof content === 'string' ? content : JSON.stringify(content, null, 2);
    fs.writeFileSync(file, text);
  }
  return root;
}

// "<from>\0<request>" -> the resolved file, or null when tsc found none. `args`: how tsc is
// run in `root`, the whole solution by default.
function traceResolutions(tsDir, root, args = ['-b']) {
  const tsc = path.join(tsDir, 'bin', 'tsc');
  const run = spawnSync(process.execPath, [tsc, ...args, '--traceResolution'], {
    cwd: root,
    encoding: 'utf8',
    maxBuffer: 256 * 1024 * 1024,
  });
  if (run.error) throw run.error;
  const answers = new Map();
  const open = [];
  const start = /^======== Resolving module '(.*)' from '(.*)'\. ========$/;
  const done = new RegExp(
    "^======== Module name '(.*)' was (?:successfully resolved to " +
      "'(.*?)'(?: with Package ID .*)?|not resolved)\\. ========$",
  );
  for (const line of run.stdout.split('\n')) {
    let m = start.exec(line);
    if (m) {
      open.push({ request: m[1], from: m[2] });
      continue;
    }
    m = done.exec(line);
    if (!m) continue;
    const at = open.map((o) => o.request).lastIndexOf(m[1]);
    if (at < 0) continue;
    const { request, from } = open.splice(at, 1)[0];
    answers.set(`${from}\0${request}`, m[2] === undefined ? null : m[2]);
  }
  const version = spawnSync(process.execPath, [tsc, '--version'], {
    encoding: 'utf8',
  }).stdout.trim();
  return { answers, version, output: run.stdout };
}

// The modes compared, each with its options.
function modes(root) {
  const common = { extensions: ['.ts', '.tsx', '.d.ts'], mainFields: ['types', 'main'] };
  const out = [];
  for (const [name, tsconfigPath, merged] of [
    ['"auto"', 'auto', false],
    ['the solution file', path.join(root, 'tsconfig.json'), true],
  ]) {
    for (const fileSystemCache of [false, true]) {
      out.push({
        name: `tsconfigPath ${name}${fileSystemCache ? ', fileSystemCache' : ''}`,
        options: { ...common, tsconfigPath, fileSystemCache },
        merged,
      });
    }
  }
  return out;
}

function modpathAnswer(modpath, resolver, dir, request) {
  try {
    return modpath.resolve(resolver, dir, request);
  } catch {
    return null;
  }
}

// oxc-resolver's answers, in its two ways of reading a solution: rows as compare() makes
// them, with no known differences (they are oxc-resolver's own).
function oxcRows(oxcDir, root, answers) {
  const { ResolverFactory } = require(oxcDir);
  const version = require(path.join(oxcDir, 'package.json')).version;
  const common = { extensions: ['.ts', '.tsx', '.d.ts'], mainFields: ['types', 'main'] };
  const ways = [
    // Its "auto" finds the tsconfig of the importing file, so it is asked with the file.
    { name: `oxc-resolver ${version}, tsconfig "auto"`, tsconfig: 'auto', byFile: true },
    {
      name: `oxc-resolver ${version}, the solution file with references "auto"`,
      tsconfig: { configFile: path.join(root, 'tsconfig.json'), references: 'auto' },
      byFile: false,
    },
  ];
  const rows = [];
  for (const way of ways) {
    const resolver = new ResolverFactory({ ...common, tsconfig: way.tsconfig });
    for (const imp of imports) {
      const from = path.join(root, imp.from);
      const tsc = answers.get(`${from}\0${imp.request}`);
      if (tsc === undefined) continue;
      const got = way.byFile
        ? resolver.resolveFileSync(from, imp.request)
        : resolver.sync(path.dirname(from), imp.request);
      const answer = got.path ?? null;
      rows.push({
        who: 'oxc-resolver',
        mode: way.name,
        from: imp.from,
        request: imp.request,
        tsc,
        answer,
        agrees: tsc === answer,
        known: null,
      });
    }
  }
  return rows;
}

// Compares every import in every mode. Returns { version, rows, problems } where each
// row is { who, mode, from, request, tsc, answer, agrees, known }.
function compare({ typescript, modpath = require('..'), keep = false, oxc = null }) {
  const root = writeMonorepo();
  try {
    const { answers, version } = traceResolutions(typescript, root);
    const rows = [];
    const problems = [];
    for (const mode of modes(root)) {
      const resolver = modpath.create(mode.options);
      for (const imp of imports) {
        const from = path.join(root, imp.from);
        const key = `${from}\0${imp.request}`;
        if (!answers.has(key)) {
          problems.push(`tsc traced no resolution of '${imp.request}' from ${imp.from}`);
          continue;
        }
        const tsc = answers.get(key);
        const mine = modpathAnswer(modpath, resolver, path.dirname(from), imp.request);
        const agrees = tsc === mine;
        const known = (mode.merged && imp.known) || null;
        rows.push({
          who: 'modpath',
          mode: mode.name,
          from: imp.from,
          request: imp.request,
          tsc,
          answer: mine,
          agrees,
          known,
        });
        const what = `${mode.name}: '${imp.request}' from ${imp.from}`;
        if (agrees && known) problems.push(`${what} now agrees: drop it from the known ones`);
        if (!agrees && !known) problems.push(`${what}: tsc ${tsc}, modpath ${mine}`);
      }
    }
    if (oxc) rows.push(...oxcRows(oxc, root, answers));
    return { version, root, rows, problems: [...new Set(problems)] };
  } finally {
    if (!keep) fs.rmSync(root, { recursive: true, force: true });
  }
}

function report(result) {
  const rel = (p) => (p === null ? 'not resolved' : path.relative(result.root, p));
  const lines = [
    `${result.version}: ${imports.length} imports of a solution referencing three packages`,
  ];
  const byMode = new Map();
  for (const row of result.rows) {
    if (!byMode.has(row.mode)) byMode.set(row.mode, []);
    byMode.get(row.mode).push(row);
  }
  for (const [mode, rows] of byMode) {
    const agree = rows.filter((r) => r.agrees).length;
    const { who } = rows[0];
    lines.push(
      `${who === 'modpath' ? `modpath, ${mode}` : mode}: ${agree} of ${rows.length} ` +
        'agree with tsc',
    );
    for (const r of rows.filter((x) => !x.agrees)) {
      lines.push(
        `  '${r.request}' from ${r.from}: tsc ${rel(r.tsc)}, ${who} ${rel(r.answer)}` +
          (r.known ? ` (known: ${r.known})` : ''),
      );
    }
  }
  for (const p of result.problems) lines.push(`PROBLEM: ${p}`);
  return lines.join('\n');
}

module.exports = { compare, report, findTypescript, traceResolutions, imports };

if (require.main === module) {
  const opts = parseArgs(process.argv.slice(2));
  const typescript = findTypescript(opts.typescript);
  if (!typescript) {
    process.stderr.write(
      'compare-tsc: typescript not found; install it (npm install ' +
        '--no-save typescript@5.9.3 in a scratch directory) and pass --typescript ' +
        'DIR/node_modules/typescript\n',
    );
    process.exit(2);
  }
  const result = compare({ typescript, keep: opts.keep, oxc: opts.oxc });
  process.stdout.write(report(result) + '\n');
  if (opts.keep) process.stdout.write(`monorepo kept in ${result.root}\n`);
  process.exit(result.problems.length === 0 ? 0 : 1);
}
