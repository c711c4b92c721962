// The adapters as a new user gets them: the package packed with `npm pack`, installed from the
// tarball into a fresh project, and each adapter loaded by its export name there.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { before, describe, test } = require('node:test');

const root = path.resolve(__dirname, '..', '..');
const tools = path.join(__dirname, 'node_modules');
const addon = process.env.MODPATH_ADDON_PATH ?? path.join(root, 'build', 'modpath.node');
// TypeScript comes with the real projects of tests/types-real (their install script).
const typescriptDir = path.join(root, 'tests', 'types-real', 'node_modules', 'typescript');

function run(cmd, args, cwd, env = {}) {
  const r = spawnSync(cmd, args, {
    cwd,
    encoding: 'utf8',
    env: { ...process.env, MODPATH_ADDON_PATH: addon, NODE_PATH: tools, ...env },
  });
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

describe('the adapters installed from the packed tarball', () => {
  let project;
  before(() => {
    project = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-packed-')));
    const out = run(
      'npm',
      ['pack', '--json', '--ignore-scripts', '--pack-destination', project],
      root,
    );
    const tarball = path.join(project, JSON.parse(out)[0].filename);
    fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'fresh' }));
    run(
      'npm',
      ['install', '--ignore-scripts', '--no-audit', '--no-fund', '--offline', tarball],
      project,
    );
    fs.mkdirSync(path.join(project, 'src'));
    fs.writeFileSync(path.join(project, 'src', 'dep.js'), 'module.exports = "DEP";');
  });

  test('modpath/esbuild bundles with esbuild', () => {
    fs.writeFileSync(
      path.join(project, 'src', 'main.js'),
      "try { require('optional-missing'); } catch {}\nconsole.log(require('./dep'), require('fs'));",
    );
    const script = [
      "const esbuild = require('esbuild');",
      "esbuild.build({ entryPoints: ['src/main.js'], bundle: true, write: false, platform: 'node',",
      "  logLevel: 'silent', plugins: [require('modpath/esbuild')()] })",
      '  .then((r) => console.log(r.outputFiles[0].text));',
    ].join('\n');
    const out = run(process.execPath, ['-e', script], project);
    assert.match(out, /"DEP"/);
    assert.match(out, /require\("fs"\)/);
  });

  test('modpath/rollup bundles with Rollup', () => {
    fs.writeFileSync(
      path.join(project, 'src', 'entry.mjs'),
      "import d from './dep.js'; console.log(d);",
    );
    const script = [
      "const { rollup } = require('rollup');",
      "const commonjs = require('@rollup/plugin-commonjs').default;",
      "rollup({ input: 'src/entry.mjs', plugins: [require('modpath/rollup')(), commonjs()] })",
      "  .then((b) => b.generate({ format: 'esm' })).then((o) => console.log(o.output[0].code));",
    ].join('\n');
    assert.match(run(process.execPath, ['-e', script], project), /"DEP"/);
  });

  test('modpath/jest runs a suite in Jest', () => {
    fs.writeFileSync(
      path.join(project, 'dep.test.js'),
      "test('dep', () => { expect(require('./src/dep')).toBe('DEP'); });",
    );
    fs.writeFileSync(
      path.join(project, 'jest.config.js'),
      "module.exports = { resolver: 'modpath/jest', testMatch: ['**/dep.test.js'] };",
    );
    const jest = path.join(tools, 'jest', 'bin', 'jest.js');
    run(process.execPath, [jest, '--ci', '--no-watchman'], project);
  });

  test('modpath/eslint resolves for eslint-plugin-import-x', () => {
    const script = [
      "const r = require('modpath/eslint').createResolver();",
      "const file = require('path').resolve('src/main.js');",
      "console.log(JSON.stringify([r.resolve('./dep.js', file), r.resolve('./nope', file),",
      "  require('modpath/eslint').resolve('fs', file, {})]));",
    ].join('\n');
    const [dep, nope, fsAnswer] = JSON.parse(run(process.execPath, ['-e', script], project));
    assert.deepEqual(dep, { found: true, path: path.join(project, 'src', 'dep.js') });
    assert.deepEqual(nope, { found: false });
    assert.deepEqual(fsAnswer, { found: true, path: null });
  });

  test('modpath/register makes Node read tsconfig paths', () => {
    fs.writeFileSync(
      path.join(project, 'tsconfig.json'),
      JSON.stringify({ compilerOptions: { paths: { '@src/*': ['./src/*'] } } }),
    );
    fs.writeFileSync(path.join(project, 'app.mjs'), "import d from '@src/dep.js'; console.log(d);");
    const out = run(process.execPath, ['--import', 'modpath/register', 'app.mjs'], project);
    assert.equal(out.trim(), 'DEP');
  });

  test('modpath/webpack bundles with webpack', () => {
    const script = [
      "const webpack = require('webpack');",
      "const ModpathWebpackPlugin = require('modpath/webpack');",
      "webpack({ mode: 'none', entry: './src/dep.js', context: process.cwd(),",
      "  output: { path: require('path').resolve('dist') },",
      '  plugins: [new ModpathWebpackPlugin()] }, (err, stats) => {',
      '  if (err || stats.hasErrors()) { console.error(err ?? stats.toString()); process.exit(1); }',
      "  console.log(require('fs').readFileSync('dist/main.js', 'utf8'));",
      '});',
    ].join('\n');
    assert.match(run(process.execPath, ['-e', script], project), /"DEP"/);
  });

  test(
    'modpath/typescript loads and hooks a compiler host',
    {
      skip:
        (!fs.existsSync(typescriptDir) && 'tests/types-real is not installed') ||
        (typeof require(path.join(root, 'index.js')).Resolver.prototype.resolveTypes !==
          'function' &&
          'this build of modpath has no Resolver#resolveTypes, which the adapter asks'),
    },
    () => {
      const script = [
        `const ts = require(${JSON.stringify(typescriptDir)});`,
        "const { withModpath } = require('modpath/typescript');",
        'const options = { moduleResolution: ts.ModuleResolutionKind.Bundler };',
        'const host = withModpath(ts.createCompilerHost(options), { typescript: ts });',
        'console.log(typeof host.resolveModuleNameLiterals, typeof host.resolveModuleNames);',
      ].join('\n');
      assert.equal(run(process.execPath, ['-e', script], project).trim(), 'function function');
    },
  );
});
