#!/usr/bin/env node
// The option cases of tests/js/webpack_cases.js put to modpath, enhanced-resolve (as webpack
// sets it up, synchronously) and oxc-resolver on the same fixtures: every request whose answers
// differ is printed with the three answers. A failure is written as its kind (modpath) or
// "error" with the first words of the message (the peers).
//   node bench/compare-options.js [--all]   (--all: every request, not only the differences)
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const modpath = require('..');
const cases = require('../tests/js/webpack_cases');

const all = process.argv.includes('--all');

function writeTree(dir, tree) {
  for (const [rel, content] of Object.entries(tree)) {
    const file = path.join(dir, ...rel.split('/'));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, typeof content === 'string' ? content : JSON.stringify(content));
  }
}

// An alias of either of modpath's forms as { key: [values] }, false for "maps to nothing".
function aliasMap(alias) {
  if (!alias) return undefined;
  const map = {};
  const entries = Array.isArray(alias)
    ? alias.map((e) => [e.key, 'value' in e ? e.value : false])
    : Object.entries(alias);
  for (const [key, value] of entries) (map[key] ||= []).push(...[value].flat());
  // One value as itself: enhanced-resolve takes false only so.
  for (const key of Object.keys(map)) if (map[key].length === 1) map[key] = map[key][0];
  return map;
}

const DEFAULTS = { extensions: ['.js', '.json', '.node'], conditionNames: ['node'], mainFields: ['main'] };

function enhanced(options) {
  const { CachedInputFileSystem, ResolverFactory } = require('enhanced-resolve');
  const o = { ...DEFAULTS, ...options };
  const resolver = ResolverFactory.createResolver({
    fileSystem: new CachedInputFileSystem(fs, 4000),
    useSyncFileSystemCalls: true,
    extensions: o.extensions,
    conditionNames: o.conditionNames,
    mainFields: o.mainFields,
    alias: aliasMap(o.alias),
    fallback: aliasMap(o.fallback),
    ...(o.fullySpecified !== undefined && { fullySpecified: o.fullySpecified }),
    ...(o.extensionAlias && { extensionAlias: o.extensionAlias }),
    ...(o.aliasFields && { aliasFields: o.aliasFields }),
    ...(o.exportsFields && { exportsFields: o.exportsFields }),
    ...(o.importsFields && { importsFields: o.importsFields }),
    ...(o.descriptionFiles && { descriptionFiles: o.descriptionFiles }),
  });
  return (base, request) => resolver.resolveSync({}, base, request);
}

function oxc(options) {
  const { ResolverFactory } = require('oxc-resolver');
  const o = { ...DEFAULTS, ...options };
  const nullFor = (map) =>
    map &&
    Object.fromEntries(
      Object.entries(map).map(([k, v]) => [k, [v].flat().map((x) => (x === false ? null : x))]),
    );
  const resolver = new ResolverFactory({
    extensions: o.extensions,
    conditionNames: o.conditionNames,
    mainFields: o.mainFields,
    alias: nullFor(aliasMap(o.alias)),
    fallback: nullFor(aliasMap(o.fallback)),
    ...(o.tsconfigPath && { tsconfig: { configFile: o.tsconfigPath, references: 'auto' } }),
    ...(o.fullySpecified !== undefined && { fullySpecified: o.fullySpecified }),
    ...(o.extensionAlias && { extensionAlias: o.extensionAlias }),
    ...(o.aliasFields && { aliasFields: o.aliasFields }),
    ...(o.exportsFields && { exportsFields: o.exportsFields }),
    ...(o.importsFields && { importsFields: o.importsFields }),
    ...(o.descriptionFiles && { descriptionFiles: o.descriptionFiles }),
  });
  return (base, request) => {
    const r = resolver.sync(base, request);
    if (r.error) {
      if (/ignored/i.test(r.error)) return false;
      throw new Error(r.error);
    }
    return r.path;
  };
}

function ours(options) {
  const resolver = modpath.create(options);
  return (base, request) => {
    const found = modpath.resolve(resolver, base, request);
    return found === 'false' ? false : found;
  };
}

function answer(resolve, dir, base, request) {
  try {
    const found = resolve(path.join(dir, base), request.replaceAll('{dir}', dir));
    if (found === false) return 'false';
    return path.relative(dir, found).split(path.sep).join('/');
  } catch (err) {
    return err.kind || `error: ${String(err.message).split('\n')[0].slice(0, 60)}`;
  }
}

// A failure is a failure whatever its words.
const same = (a, b) => a === b || (/^[A-Z]|^error/.test(a) && /^[A-Z]|^error/.test(b));

let differences = 0;
for (const [table, list] of Object.entries(cases)) {
  for (const c of list) {
    const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-compare-')));
    try {
      writeTree(dir, c.tree);
      const options = c.options(dir);
      const make = { modpath: ours, enhanced, oxc };
      const resolvers = {};
      for (const [id, fn] of Object.entries(make)) {
        try {
          resolvers[id] = fn(options);
        } catch (err) {
          resolvers[id] = () => {
            throw new Error(`create: ${err.message}`);
          };
        }
      }
      const rows = [];
      for (const [request] of c.requests) {
        const a = Object.fromEntries(
          Object.entries(resolvers).map(([id, r]) => [id, answer(r, dir, c.base, request)]),
        );
        if (all || !same(a.modpath, a.enhanced) || !same(a.modpath, a.oxc)) rows.push([request, a]);
      }
      if (rows.length === 0) continue;
      console.log(`\n${table} / ${c.name}`);
      console.log('| request | modpath | enhanced-resolve | oxc-resolver |\n|---|---|---|---|');
      for (const [request, a] of rows) {
        if (!same(a.modpath, a.enhanced) || !same(a.modpath, a.oxc)) differences++;
        console.log(`| ${request} | ${a.modpath} | ${a.enhanced} | ${a.oxc} |`);
      }
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
}
console.log(`\n${differences} requests answered differently`);
