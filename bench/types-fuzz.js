#!/usr/bin/env node
// resolveTypes against ts.resolveModuleName (the TypeScript tests/types-real installs) on random
// package trees: fields, exports, typesVersions, @types packages and files of every extension,
// every request under bundler and node16, import and require. Prints the differences.
//   node bench/types-fuzz.js [seed] [rounds]     (SHOW=n: how many differences are printed)
'use strict';

const ts = require('../tests/types-real/compare.js').loadTypeScript();
const m = require('..');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'types-fuzz-'));
let seed = Number(process.argv[2] || 1);
const rnd = () => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x7fffffff; };
const pick = (a) => a[Math.floor(rnd() * a.length)];
const maybe = (p = 0.5) => rnd() < p;
const EXTS = ['.ts', '.d.ts', '.js', '.mjs', '.d.mts', '.cjs', '.d.cts', '.tsx', '.mts', '.cts', '.json'];
const NAMES = ['index', 'main', 'a', 'lib/index', 'lib/a', 'dist/index', 'types/index', 'sub', 'sub/index'];
let diffs = 0, total = 0;
const rounds = Number(process.argv[3] || 20);
for (let round = 0; round < rounds; round++) {
  const root = path.join(tmp, `r${process.argv[2]}_${round}`);
  fs.rmSync(root, { recursive: true, force: true });
  const write = (rel, text = '') => { const f = path.join(root, rel); fs.mkdirSync(path.dirname(f), { recursive: true }); fs.writeFileSync(f, text); };
  const files = (dir) => { for (let i = 0; i < 4; i++) write(`${dir}/${pick(NAMES)}${pick(EXTS)}`, '{}'); };
  write('package.json', JSON.stringify({ name: 'app', version: '1.0.0', ...(maybe() ? { type: 'module' } : {}), ...(maybe(0.3) ? { imports: { '#x': pick(['./src/a.js', { types: './src/a.d.ts', default: './src/a.js' }, 'pkg0']), '#p/*': './src/*.js' } } : {}) }));
  files('src');
  const pkgs = ['pkg0', 'pkg1', '@s/pkg2', 'pkg3'];
  for (const p of pkgs) {
    const dir = `node_modules/${p}`;
    files(dir);
    const target = () => `./${pick(NAMES)}${pick(EXTS)}`;
    const cond = () => pick([target(), { types: target(), default: target() }, { import: target(), require: target() }, { import: { types: target(), default: target() }, require: { types: target(), default: target() } }, [target(), target()]]);
    const pj = { name: p, version: '2.0.0' };
    if (maybe(0.3)) pj.type = 'module';
    if (maybe()) pj.types = pick(NAMES) + pick(['.d.ts', '.js', '', '.ts']);
    if (maybe(0.3)) pj.typings = pick(NAMES) + '.d.ts';
    if (maybe()) pj.main = pick(NAMES) + pick(['.js', '', '.cjs']);
    if (maybe(0.4)) pj.exports = pick([cond(), { '.': cond(), './sub': cond(), './*': pick(['./lib/*.js', './lib/*', { types: './types/*.d.ts', default: './lib/*.js' }]) }]);
    if (maybe(0.3)) pj.typesVersions = { [pick(['*', '>=4.0', '<4.0', '>=5.0'])]: { '*': [pick(['types/*', 'lib/*', 'dist/*'])] } };
    if (maybe(0.9)) write(`${dir}/package.json`, JSON.stringify(pj));
    if (maybe(0.3)) { const t = '@types/' + (p.startsWith('@') ? p.slice(1).replace('/', '__') : p); write(`node_modules/${t}/package.json`, JSON.stringify({ name: t, version: '3.0.0' })); write(`node_modules/${t}/index.d.ts`); }
  }
  // A tsconfig with paths, baseUrl, rootDirs and moduleSuffixes, in half the trees.
  let tsconfig = '';
  if (maybe()) {
    const co = {};
    if (maybe()) co.baseUrl = pick(['.', './src', './node_modules']);
    if (maybe()) co.paths = { '@p/*': [pick(['./src/*', './src/lib/*', './node_modules/pkg0/*'])], 'x/*': ['./nothere/*', './src/*'] };
    if (maybe(0.3)) co.rootDirs = ['./src', './gen'];
    if (maybe(0.3)) co.moduleSuffixes = ['.ios', ''];
    if (maybe(0.3)) co.resolveJsonModule = maybe();
    write('tsconfig.json', JSON.stringify({ compilerOptions: co }));
    files('gen');
    for (let i = 0; i < 2; i++) write(`src/${pick(NAMES)}.ios${pick(EXTS)}`);
    tsconfig = path.join(root, 'tsconfig.json');
  }
  const reqs = ['@p/a', '@p/index', 'x/a', 'x/lib', 'lib/a', 'a', './a', './a.js', './index.js', './lib', './lib/index.js', './sub', './main.mjs', './a.cjs', './lib/a', '#x', '#p/a', '#p/lib/a', 'app', 'app/sub'];
  for (const p of pkgs) for (const s of ['', '/sub', '/lib/a', '/a', '/lib', '/index.js', '/a.js', '/main']) reqs.push(p + s);
  const resolver = new m.Resolver({});
  for (const mode of ['bundler', 'node16', 'nodenext']) for (const rm of ['import', 'require']) for (const q of reqs) {
    const opts = tsconfig
      ? ts.parseJsonConfigFileContent(ts.readConfigFile(tsconfig, ts.sys.readFile).config, ts.sys, root, undefined, tsconfig).options
      : {};
    opts.moduleResolution = { bundler: ts.ModuleResolutionKind.Bundler, node16: ts.ModuleResolutionKind.Node16, nodenext: ts.ModuleResolutionKind.NodeNext }[mode];
    opts.module = { bundler: ts.ModuleKind.ESNext, node16: ts.ModuleKind.Node16, nodenext: ts.ModuleKind.NodeNext }[mode];
    const base = path.join(root, 'src');
    let t;
    try { t = ts.resolveModuleName(q, base + '/f.ts', opts, ts.sys, undefined, undefined, rm === 'import' ? ts.ModuleKind.ESNext : ts.ModuleKind.CommonJS).resolvedModule; } catch (e) { continue; }
    const o = resolver.resolveTypes(base, q, { moduleResolution: mode, resolutionMode: rm, tsconfig });
    const fmt = (x) => x && x.resolvedFileName ? `${x.resolvedFileName.replace(root, '')} ${x.extension} ${x.isExternalLibraryImport} ${x.packageId ? x.packageId.name + '/' + x.packageId.subModuleName + '@' + x.packageId.version : '-'}` : 'FAIL';
    total++;
    const a = fmt(t), b = fmt(o);
    if (a !== b) { diffs++; if (diffs <= Number(process.env.SHOW || 10)) console.log('XX', root, mode, rm, q, '| tsc', a, '| ours', b); }
  }
}
if (diffs === 0) fs.rmSync(tmp, { recursive: true, force: true });
console.log(`total ${total} diffs ${diffs}`);
process.exitCode = diffs === 0 ? 0 : 1;
