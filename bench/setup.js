#!/usr/bin/env node
// Installs what the benchmark needs: the peer resolvers and lexers (bench/node_modules), the corpus
// of popular packages (bench/corpus/node_modules, from bench/corpus-manifest), and the addon.
// Each step is skipped when its lock file has not changed since it last ran.
'use strict';

const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const benchDir = __dirname;
const rootDir = path.resolve(benchDir, '..');
const corpusDir = path.join(benchDir, 'corpus');
const manifestDir = path.join(benchDir, 'corpus-manifest');
const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';

function log(message) {
  process.stderr.write(`bench setup: ${message}\n`);
}

function run(cmd, args, cwd) {
  log(`${cmd} ${args.join(' ')}  (in ${path.relative(rootDir, cwd) || '.'})`);
  const r = spawnSync(cmd, args, { cwd, stdio: ['ignore', 'inherit', 'inherit'] });
  if (r.error) throw r.error;
  if (r.status !== 0) {
    log(`${cmd} exited with status ${r.status}`);
    process.exit(r.status || 1);
  }
}

function hashOf(file) {
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

// Runs `npm ci` in `dir` unless the stamp left by the last install there matches the lock file.
function install(dir, extraArgs) {
  const lock = path.join(dir, 'package-lock.json');
  const stamp = path.join(dir, 'node_modules', '.modpath-bench-stamp');
  const want = hashOf(lock);
  let have = '';
  try {
    have = fs.readFileSync(stamp, 'utf8').trim();
  } catch {}
  if (have === want) {
    log(`${path.relative(rootDir, dir)}/node_modules is up to date`);
    return;
  }
  run(npm, ['ci', '--no-audit', '--no-fund', ...extraArgs], dir);
  fs.writeFileSync(stamp, want + '\n');
}

function main() {
  install(benchDir, []);

  // The corpus lives in a git-ignored folder; its manifest and lock file are kept beside it.
  fs.mkdirSync(corpusDir, { recursive: true });
  for (const name of ['package.json', 'package-lock.json']) {
    const from = path.join(manifestDir, name);
    const to = path.join(corpusDir, name);
    if (!fs.existsSync(to) || !fs.readFileSync(to).equals(fs.readFileSync(from))) {
      fs.copyFileSync(from, to);
    }
  }
  // The packages are data to resolve against: none of their install scripts is run.
  install(corpusDir, ['--ignore-scripts']);

  if (!fs.existsSync(path.join(rootDir, 'build', 'modpath.node'))) {
    run(process.execPath, [path.join(rootDir, 'scripts', 'build.js'), '--if-needed'], rootDir);
  }
}

main();
