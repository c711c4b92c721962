#!/usr/bin/env node
// The cases of options given with a call (tests/js/call_cases.js) put to modpath, to
// enhanced-resolve (as webpack sets it up, synchronously) and to oxc-resolver on the same
// fixture. Neither peer takes options per call: each gets a resolver made with the resolver's
// options and the call's. An importer is given to oxc-resolver's resolveFileSync, and to
// enhanced-resolve as its directory. A failure is written as its kind (modpath) or "error"
// (the peers). Prints a Markdown table of every case, the differing ones marked.
//   node bench/compare-call-options.js
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { fileURLToPath } = require('node:url');

const modpath = require('..');
const { tree, callCases } = require('../tests/js/call_cases');
const enhanced = require('enhanced-resolve');
const oxc = require('oxc-resolver');

function writeTree(dir, files) {
  for (const [rel, content] of Object.entries(files)) {
    const file = path.join(dir, ...rel.split('/'));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, typeof content === 'string' ? content : JSON.stringify(content));
  }
}

const DEFAULTS = {
  extensions: ['.js', '.json', '.node'],
  conditionNames: ['node'],
  mainFields: ['main'],
  fullySpecified: false,
};

function settings(own, call) {
  const o = { ...DEFAULTS, ...own };
  for (const key of ['conditionNames', 'extensions', 'mainFields', 'fullySpecified'])
    if (call && call[key] !== undefined) o[key] = call[key];
  return o;
}

function enhancedAnswer(o, base, request, fromFile) {
  const resolver = enhanced.ResolverFactory.createResolver({
    fileSystem: new enhanced.CachedInputFileSystem(fs, 4000),
    useSyncFileSystemCalls: true,
    conditionNames: o.conditionNames,
    extensions: o.extensions,
    mainFields: o.mainFields,
    fullySpecified: o.fullySpecified,
    exportsFields: ['exports'],
    importsFields: ['imports'],
  });
  let dir = base;
  if (fromFile) dir = path.dirname(base.startsWith('file:') ? fileURLToPath(base) : base);
  try {
    return resolver.resolveSync({}, dir, request);
  } catch {
    return 'error';
  }
}

function oxcAnswer(o, base, request, fromFile) {
  const resolver = new oxc.ResolverFactory({
    conditionNames: o.conditionNames,
    extensions: o.extensions,
    mainFields: o.mainFields,
    fullySpecified: o.fullySpecified,
    ...(o.tsconfigPath === 'auto' ? { tsconfig: 'auto' } : {}),
  });
  const file = fromFile && base.startsWith('file:') ? fileURLToPath(base) : base;
  const out = fromFile ? resolver.resolveFileSync(file, request) : resolver.sync(base, request);
  return out.path ?? 'error';
}

function main() {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-call-cmp-')));
  writeTree(dir, tree);
  const short = (p) => (typeof p === 'string' && p.startsWith(dir) ? p.slice(dir.length) : p);
  const lines = [
    '| case | modpath | enhanced-resolve | oxc-resolver | |',
    '|---|---|---|---|---|',
  ];
  let differing = 0;
  for (const [what, own, base, request, call] of callCases(dir)) {
    const r = new modpath.Resolver(own);
    let ours;
    try {
      ours = r.resolve(base, request, call);
    } catch (err) {
      ours = err.kind;
    }
    const o = { ...settings(own, call), tsconfigPath: own.tsconfigPath };
    const fromFile = Boolean(call && call.baseIsFile);
    const er = enhancedAnswer(o, base, request, fromFile);
    const ox = oxcAnswer(o, base, request, fromFile);
    const failed = (x) => !String(x).startsWith(path.sep);
    const same = (x) => x === ours || (failed(x) && failed(ours));
    const mark = same(er) && same(ox) ? '' : 'differs';
    if (mark) differing++;
    lines.push(`| ${what} | ${short(ours)} | ${short(er)} | ${short(ox)} | ${mark} |`);
  }
  fs.rmSync(dir, { recursive: true, force: true });
  console.log(lines.join('\n'));
  console.log(`\n${differing} case(s) differ.`);
}

main();
