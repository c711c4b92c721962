#!/usr/bin/env node
// `modpath check` against ESLint 9 with eslint-plugin-import-x's no-unresolved rule on real
// code: source trees of packages of the benchmark corpus, each copied into a temporary project
// whose node_modules lead to the corpus, so that their dependencies resolve. Both tools' findings
// are compared one by one, and both are timed as a user runs them (a child process each, wall
// time, rounds interleaved, median).
//
//   node bench/check-eslint.js [--rounds 5] [--projects webpack,three] [--tools DIR] [--keep]
//                              [--corpus DIR] [--env-as-is]
//
// ESLint and its plugins are installed with npm into --tools (default: a directory under the
// system's temporary directory), never into the repository.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const { createRequire } = require('node:module');
const os = require('node:os');
const path = require('node:path');

const rootDir = path.resolve(__dirname, '..');
// The corpus of bench/setup.js; --corpus for another checkout's.
const defaultCorpus = path.join(__dirname, 'corpus', 'node_modules');
const cli = path.join(rootDir, 'bin', 'modpath.js');

// The tools, pinned: the figures in bench/results/ were measured with these.
const TOOLS = {
  eslint: '9.39.5',
  'eslint-plugin-import-x': '4.20.3',
  '@typescript-eslint/parser': '8.77.0',
  'eslint-import-resolver-typescript': '4.4.6',
  typescript: '5.9.3',
};

// The trees checked: `tree` inside the corpus package `pkg`; `sourceType` as ESLint is to read
// .js files; `ts` for a TypeScript tree (ESLint then parses with @typescript-eslint/parser and
// resolves with eslint-import-resolver-typescript first).
const PROJECTS = [
  { name: 'webpack', pkg: 'webpack', tree: 'lib', sourceType: 'commonjs' },
  { name: 'three', pkg: 'three', tree: 'src', sourceType: 'module' },
  { name: 'svelte', pkg: 'svelte', tree: 'src', sourceType: 'module' },
  { name: 'jsdom', pkg: 'jsdom', tree: 'lib', sourceType: 'commonjs' },
  { name: 'antd', pkg: 'antd', tree: 'lib', sourceType: 'commonjs' },
  { name: 'zod', pkg: 'zod', tree: 'src', sourceType: 'module', ts: true },
  { name: 'puppeteer', pkg: 'puppeteer-core', tree: 'src', sourceType: 'module', ts: true },
  { name: 'mongodb', pkg: 'mongodb', tree: 'src', sourceType: 'commonjs', ts: true },
  { name: 'eslint', pkg: 'eslint', tree: 'lib', sourceType: 'commonjs' },
  { name: 'eslint-plugin-react', pkg: 'eslint-plugin-react', tree: 'lib', sourceType: 'commonjs' },
  { name: 'mongoose', pkg: 'mongoose', tree: 'lib', sourceType: 'commonjs' },
  { name: 'undici', pkg: 'undici', tree: 'lib', sourceType: 'commonjs' },
  { name: 'rxjs', pkg: 'rxjs', tree: 'src', sourceType: 'module', ts: true },
  { name: 'sveltekit', pkg: '@sveltejs/kit', tree: 'src', sourceType: 'module' },
  { name: 'rtk', pkg: '@reduxjs/toolkit', tree: 'src', sourceType: 'module', ts: true },
];

// ESLint lints only what its configuration names: in a tree read as JavaScript, check is given
// the same files (its default would add the .ts and .d.ts files beside them).
const JS_ONLY = ['--include', '*.js', '--include', '*.jsx', '--include', '*.mjs', '--include',
  '*.cjs'];

// The same resolver options for both tools: the extensions `modpath check` tries by default,
// and the conditions of both syntaxes (import-x resolves every request with one set).
const EXTENSIONS = ['.js', '.jsx', '.ts', '.tsx', '.mjs', '.cjs', '.mts', '.cts', '.json', '.node'];

function parseArgs(argv) {
  const args = { rounds: 5, projects: null, tools: path.join(os.tmpdir(), 'modpath-check-eslint'),
    corpus: defaultCorpus, keep: false, envAsIs: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--rounds') args.rounds = Number(argv[++i]);
    else if (a === '--projects') args.projects = argv[++i].split(',');
    else if (a === '--tools') args.tools = path.resolve(argv[++i]);
    else if (a === '--corpus') args.corpus = path.resolve(argv[++i]);
    else if (a === '--keep') args.keep = true;
    else if (a === '--env-as-is') args.envAsIs = true;
    else throw new Error(`unknown argument ${a}`);
  }
  if (!Number.isInteger(args.rounds) || args.rounds < 1) throw new Error('--rounds needs N >= 1');
  return args;
}

function installTools(dir) {
  const have = (name) => {
    try {
      return JSON.parse(fs.readFileSync(path.join(dir, 'node_modules', name, 'package.json')))
        .version;
    } catch {
      return null;
    }
  };
  const missing = Object.entries(TOOLS).filter(([name, v]) => have(name) !== v);
  if (missing.length === 0) return;
  fs.mkdirSync(dir, { recursive: true });
  if (!fs.existsSync(path.join(dir, 'package.json'))) {
    fs.writeFileSync(path.join(dir, 'package.json'), '{"private": true}\n');
  }
  const wanted = Object.entries(TOOLS).map(([name, v]) => `${name}@${v}`);
  process.stderr.write(`installing ${wanted.join(' ')} into ${dir}\n`);
  const r = spawnSync('npm', ['install', '--no-audit', '--no-fund', '--prefix', dir, ...wanted],
    { stdio: ['ignore', 'inherit', 'inherit'] });
  if (r.status !== 0) throw new Error('npm install of the tools failed');
}

// tmp/<name>/<tree> (a copy), tmp/<name>/package.json (the package's, for its `imports` and its
// own name), tmp/<name>/node_modules -> the package's nested node_modules, tmp/node_modules ->
// the corpus; tsconfig.json files of the package's root are copied too.
function makeProject(base, corpus, project) {
  const from = path.join(corpus, project.pkg);
  const dir = path.join(base, project.name);
  fs.cpSync(path.join(from, project.tree), path.join(dir, project.tree), { recursive: true,
    dereference: false });
  for (const name of ['package.json', 'tsconfig.json']) {
    if (fs.existsSync(path.join(from, name))) fs.copyFileSync(path.join(from, name), path.join(dir, name));
  }
  if (fs.existsSync(path.join(from, 'node_modules'))) {
    fs.symlinkSync(path.join(from, 'node_modules'), path.join(dir, 'node_modules'));
  }
  return dir;
}

function eslintConfig(tools, project) {
  const fromTools = createRequire(path.join(tools, 'package.json'));
  const req = (name) => JSON.stringify(fromTools.resolve(name));
  const resolverOptions = JSON.stringify({ extensions: EXTENSIONS,
    conditionNames: ['node', 'import', 'require'], mainFields: ['main'] });
  const blocks = [`{
    files: ['**/*.js', '**/*.jsx', '**/*.mjs', '**/*.cjs'],
    languageOptions: { ecmaVersion: 'latest', sourceType: '${project.sourceType}',
      parserOptions: { ecmaFeatures: { jsx: true } } },
    plugins: { 'import-x': importX },
    settings: { 'import-x/resolver-next': [importX.createNodeResolver(${resolverOptions})] },
    rules: { 'import-x/no-unresolved': ['error', { commonjs: true }] },
  }`];
  if (project.ts) {
    blocks.push(`{
    files: ['**/*.ts', '**/*.tsx', '**/*.mts', '**/*.cts'],
    languageOptions: { parser: require(${req('@typescript-eslint/parser')}) },
    plugins: { 'import-x': importX },
    settings: { 'import-x/resolver-next': [
      require(${req('eslint-import-resolver-typescript')}).createTypeScriptImportResolver(),
      importX.createNodeResolver(${resolverOptions})] },
    rules: { 'import-x/no-unresolved': ['error', { commonjs: true }] },
  }`);
  }
  return `'use strict';
const importX = require(${req('eslint-plugin-import-x')});
module.exports = [
  { linterOptions: { reportUnusedDisableDirectives: 'off' } },
  ${blocks.join(',\n  ')},
];
`;
}

// The environment both tools run in. NODE_EXTRA_CA_CERTS makes every Node.js process read and
// parse the certificates it names as it starts (60 ms with a system's whole bundle, as on the
// machines these figures come from, against 30 ms for the rest of the start); it concerns
// neither tool, and is left out unless --env-as-is.
const VARIABLES_LEFT_OUT = ['NODE_EXTRA_CA_CERTS'];
let childEnv = process.env;

function run(cmd, args, cwd) {
  const start = process.hrtime.bigint();
  const r = spawnSync(cmd, args, { cwd, maxBuffer: 1 << 30, encoding: 'utf8', env: childEnv });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (r.error) throw r.error;
  return { ms, status: r.status, stdout: r.stdout, stderr: r.stderr };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function eslintFindings(dir, stdout) {
  const findings = [];
  const fatal = [];
  for (const file of JSON.parse(stdout)) {
    const rel = path.relative(dir, file.filePath).split(path.sep).join('/');
    for (const m of file.messages) {
      if (m.ruleId === 'import-x/no-unresolved') {
        const request = /Unable to resolve path to module '(.*)'\.$/s.exec(m.message)?.[1] ?? m.message;
        findings.push(`${rel}:${m.line}:${m.column}  ${request}`);
      } else if (m.fatal) {
        fatal.push(`${rel}:${m.line}:${m.column}  ${m.message}`);
      }
    }
  }
  return { findings: findings.sort(), fatal: fatal.sort() };
}

function checkFindings(stdout) {
  const r = JSON.parse(stdout);
  return {
    files: r.files,
    imports: r.imports,
    findings: r.broken.map((b) => `${b.file}:${b.line}:${b.column}  ${b.request}`).sort(),
    fatal: r.syntaxErrors.map((s) => `${s.file}:${s.line}:${s.column}  ${s.message}`).sort(),
    broken: r.broken,
  };
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const leftOut = args.envAsIs ? [] : VARIABLES_LEFT_OUT.filter((v) => process.env[v] !== undefined);
  childEnv = { ...process.env };
  for (const v of leftOut) delete childEnv[v];
  installTools(args.tools);
  const eslintBin = path.join(args.tools, 'node_modules', 'eslint', 'bin', 'eslint.js');
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-check-bench-'));
  fs.symlinkSync(args.corpus, path.join(base, 'node_modules'));
  fs.mkdirSync(path.join(base, 'configs'));
  const projects = PROJECTS.filter((p) => !args.projects || args.projects.includes(p.name));

  const loadBefore = os.loadavg()[0];
  const rows = [];
  const details = [];
  try {
    for (const project of projects) {
      const dir = makeProject(base, args.corpus, project);
      const config = path.join(base, 'configs', `${project.name}.cjs`);
      fs.writeFileSync(config, eslintConfig(args.tools, project));
      // no-unresolved passes over type-only imports (import type, export type, import("x")
      // types): in TypeScript trees check leaves them out too.
      const checkArgs = [cli, 'check', '.', '--json', ...(project.ts ? ['--no-types'] : JS_ONLY)];
      const eslintArgs = [eslintBin, '-c', config, '--no-inline-config', '--format', 'json', '.'];
      // One run of each for the findings (and to warm the page cache), then the timed rounds.
      const c0 = run(process.execPath, checkArgs, dir);
      const e0 = run(process.execPath, eslintArgs, dir);
      if (c0.status !== 0 && c0.status !== 1) throw new Error(`check failed: ${c0.stderr}`);
      if (e0.status !== 0 && e0.status !== 1) throw new Error(`eslint failed: ${e0.stderr}`);
      const ours = checkFindings(c0.stdout);
      const theirs = eslintFindings(dir, e0.stdout);
      const checkTimes = [];
      const eslintTimes = [];
      for (let r = 0; r < args.rounds; r++) {
        checkTimes.push(run(process.execPath, checkArgs, dir).ms);
        eslintTimes.push(run(process.execPath, eslintArgs, dir).ms);
      }
      const theirSet = new Set(theirs.findings);
      const ourSet = new Set(ours.findings);
      const onlyCheck = ours.findings.filter((f) => !theirSet.has(f));
      const onlyEslint = theirs.findings.filter((f) => !ourSet.has(f));
      const row = {
        project: `${project.pkg}/${project.tree}`,
        files: ours.files,
        imports: ours.imports,
        check: ours.findings.length,
        eslint: theirs.findings.length,
        same: ours.findings.length - onlyCheck.length,
        checkMs: median(checkTimes),
        eslintMs: median(eslintTimes),
      };
      rows.push(row);
      details.push({ project: row.project, onlyCheck, onlyEslint, checkFatal: ours.fatal,
        eslintFatal: theirs.fatal, reasons: Object.fromEntries(ours.broken.map(
          (b) => [`${b.file}:${b.line}:${b.column}  ${b.request}`, b.reason])) });
      process.stderr.write(`${row.project}: ${row.checkMs.toFixed(0)} ms against ` +
        `${row.eslintMs.toFixed(0)} ms\n`);
    }
  } finally {
    if (!args.keep) fs.rmSync(base, { recursive: true, force: true });
    else process.stderr.write(`projects kept in ${base}\n`);
  }

  const cpus = os.cpus();
  const out = [];
  out.push(`Machine: ${cpus[0].model.trim()}, ${os.availableParallelism?.() ?? cpus.length} ` +
    `cores (nproc), Node.js ${process.version}; ESLint ${TOOLS.eslint}, eslint-plugin-import-x ` +
    `${TOOLS['eslint-plugin-import-x']}. Wall time of one command, median of ${args.rounds}` +
    `${leftOut.length > 0 ? `; ${leftOut.join(', ')} left out of the environment` : ''}.`);
  out.push(`Load average (1 min) ${loadBefore.toFixed(1)} before, ${os.loadavg()[0].toFixed(1)} after.`);
  out.push('');
  out.push('| tree | files | imports | broken, check | broken, ESLint | in both | check | ESLint | ESLint / check |');
  out.push('|---|--:|--:|--:|--:|--:|--:|--:|--:|');
  for (const r of rows) {
    out.push(`| ${r.project} | ${r.files} | ${r.imports} | ${r.check} | ${r.eslint} | ${r.same} | ` +
      `${r.checkMs.toFixed(0)} ms | ${r.eslintMs.toFixed(0)} ms | ${(r.eslintMs / r.checkMs).toFixed(1)}× |`);
  }
  for (const d of details) {
    const lines = [];
    for (const f of d.onlyCheck) lines.push(`- only check: ${f}  (${d.reasons[f]})`);
    for (const f of d.onlyEslint) lines.push(`- only ESLint: ${f}`);
    for (const f of d.checkFatal) lines.push(`- syntax error, check: ${f}`);
    for (const f of d.eslintFatal) lines.push(`- parse error, ESLint: ${f}`);
    if (lines.length > 0) out.push('', `${d.project}:`, ...lines);
  }
  process.stdout.write(`${out.join('\n')}\n`);
}

main();
