#!/usr/bin/env node
// The Windows build's answers against the Linux build's on a small real tree: packages copied
// from the benchmark corpus (links dereferenced), the corpus's own requests from inside them,
// resolved by Linux node with the Linux addon and by Windows node.exe under Wine with the
// win32-x64 addon, with and without fileSystemCache. The Windows answers are compared after
// mapping the tree's Z:\ path to its Linux path and `\` to `/`.
//
//   node bench/windows-answers.js --node-exe PATH/node.exe --addon build-win32-x64/modpath.node
//     [--packages 28] [--dir /tmp/modpath-windows-answers]
//
// Needs the corpus (node bench/setup.js) and Wine (wine64). Run inside Wine with --answer, it
// only resolves the pairs of a file and prints the answers.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

function answer(pairsFile) {
  const modpath = require('..');
  const pairs = JSON.parse(fs.readFileSync(pairsFile, 'utf8'));
  const out = {};
  for (const fileSystemCache of [false, true]) {
    const r = modpath.create({ fileSystemCache });
    out[fileSystemCache ? 'cached' : 'live'] = pairs.map(([base, request]) => {
      try {
        return modpath.resolve(r, base, request);
      } catch (err) {
        return `error ${err.kind}: ${err.message}`;
      }
    });
  }
  return out;
}

function main() {
  const args = process.argv.slice(2);
  const opt = (name, fallback) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : fallback;
  };
  if (args[0] === '--answer') {
    fs.writeFileSync(args[2], JSON.stringify(answer(args[1])));
    return;
  }
  const nodeExe = opt('--node-exe');
  const addon = path.resolve(opt('--addon', 'build-win32-x64/modpath.node'));
  const count = Number(opt('--packages', '28'));
  const work = path.resolve(opt('--dir', '/tmp/modpath-windows-answers'));
  const corpus = path.join(__dirname, '..', '..', 'main', 'bench', 'corpus');
  const corpusDir = fs.existsSync(path.join(__dirname, 'corpus', 'workload.json')) ?
    path.join(__dirname, 'corpus') : corpus;
  if (!nodeExe) throw new Error('--node-exe is needed');
  const workload = JSON.parse(fs.readFileSync(path.join(corpusDir, 'workload.json'), 'utf8'));
  // [index into dirs (relative to the corpus), request]
  const pairsOf = workload.require.map(([d, r]) => [path.join(corpusDir, workload.dirs[d]), r]);
  const modules = path.join(corpusDir, 'node_modules');
  // Plain top-level packages, by name, that make requests of their own. (WINEPREFIX: a prefix
  // set to Windows 10, as .ci/windows.sh makes; node.exe refuses older ones.)
  const names = fs.readdirSync(modules).filter((n) => !n.startsWith('.') && !n.startsWith('@'))
    .sort().filter((n) => pairsOf.some(([b]) => b.startsWith(path.join(modules, n) + path.sep)))
    .slice(0, count);
  const tree = path.join(work, 'tree');
  fs.rmSync(work, { recursive: true, force: true });
  for (const n of names) {
    fs.cpSync(path.join(modules, n), path.join(tree, 'node_modules', n),
      { recursive: true, dereference: true });
  }
  const pairs = [];
  for (const [base, request] of pairsOf) {
    const n = names.find((name) => base.startsWith(path.join(modules, name) + path.sep) ||
      base === path.join(modules, name));
    if (n) pairs.push([path.join(tree, path.relative(corpusDir, base)), request]);
  }
  const linuxPairs = path.join(work, 'pairs-linux.json');
  fs.writeFileSync(linuxPairs, JSON.stringify(pairs));
  const toWin = (p) => `Z:${p.replace(/\//g, '\\')}`;
  const winPairs = path.join(work, 'pairs-win.json');
  fs.writeFileSync(winPairs, JSON.stringify(pairs.map(([b, r]) => [toWin(b), r])));

  const linux = answer(linuxPairs);
  const env = { ...process.env, MODPATH_ADDON_PATH: toWin(addon), WINEDEBUG: '-all' };
  const winOut = path.join(work, 'answers-win.json');
  const t0 = Date.now();
  const run = spawnSync('/usr/lib/wine/wine64', [nodeExe, toWin(__filename), '--answer',
    toWin(winPairs), toWin(winOut)], { env, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`node.exe under Wine failed: ${run.stderr}`);
  const windows = JSON.parse(fs.readFileSync(winOut, 'utf8'));
  const winTree = toWin(tree);
  const mapped = (text) => text.split(winTree).join(tree).replace(/\\/g, '/');
  let same = 0;
  const differ = [];
  for (const mode of ['live', 'cached']) {
    linux[mode].forEach((want, i) => {
      const got = mapped(windows[mode][i]);
      if (got === want) same += 1;
      else differ.push({ mode, pair: pairs[i], linux: want, windows: windows[mode][i] });
    });
  }
  const found = linux.live.filter((a) => !a.startsWith('error')).length;
  console.log(`${names.length} packages, ${pairs.length} requests (${found} found, ` +
    `${pairs.length - found} failing), each without and with fileSystemCache: ` +
    `${same} of ${pairs.length * 2} answers the same (Wine run ${Date.now() - t0} ms)`);
  for (const d of differ.slice(0, 20)) console.log(JSON.stringify(d));
  process.exitCode = differ.length === 0 ? 0 : 1;
}

main();
