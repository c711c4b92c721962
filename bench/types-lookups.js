#!/usr/bin/env node
// resolveTypes against ts.resolveModuleName on every import of the real projects under
// tests/types-real (installed with its install.sh): the answers, the lookups made
// (failedLookupLocations) and the files read (affectingLocations), each call made afresh on
// both sides, and the time of each side per call.
//   node bench/types-lookups.js [--project NAME] [--show N]
'use strict';

const path = require('node:path');
const compare = require('../tests/types-real/compare.js');
const modpath = require('..');

function main(argv) {
  const projects = [];
  let show = 3;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--project') projects.push(argv[++i]);
    else if (argv[i] === '--show') show = Number(argv[++i]);
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  const ts = compare.loadTypeScript();
  for (const name of projects.length ? projects : compare.PROJECTS) {
    const projectDir = path.join(__dirname, '..', 'tests', 'types-real', name);
    const { calls, options, configPath } = compare.recordProgram(ts, projectDir);
    const moduleResolution = { 100: 'bundler', 3: 'node16', 99: 'nodenext' }[
      options.moduleResolution
    ];
    const seen = new Set();
    const queries = calls.filter((c) => {
      const key = `${c.containingFile}\0${c.request}\0${c.resolutionMode}`;
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    });
    const resolver = new modpath.Resolver({});
    const counts = {
      calls: 0,
      answers: 0,
      failedSame: 0,
      failedSet: 0,
      affectingSame: 0,
      affectingList: 0,
    };
    const shown = [];
    let tsTime = 0n;
    let ourTime = 0n;
    for (const q of queries) {
      const mode = q.resolutionMode === 'require' ? ts.ModuleKind.CommonJS : ts.ModuleKind.ESNext;
      let t0 = process.hrtime.bigint();
      const theirs = ts.resolveModuleName(
        q.request,
        q.containingFile,
        options,
        ts.sys,
        undefined,
        undefined,
        mode,
      );
      tsTime += process.hrtime.bigint() - t0;
      t0 = process.hrtime.bigint();
      const ours = resolver.resolveTypes(path.dirname(q.containingFile), q.request, {
        moduleResolution,
        resolutionMode: q.resolutionMode,
        typescriptVersion: ts.versionMajorMinor,
        tsconfig: configPath,
      });
      ourTime += process.hrtime.bigint() - t0;
      counts.calls++;
      if ((theirs.resolvedModule?.resolvedFileName ?? null) === (ours.resolvedFileName ?? null)) {
        counts.answers++;
      }
      const tf = theirs.failedLookupLocations ?? [];
      const ta = theirs.affectingLocations ?? [];
      const same = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
      const sameSet = (a, b) => {
        const s = new Set(a);
        return new Set(b).size === s.size && b.every((x) => s.has(x));
      };
      if (same(tf, ours.failedLookupLocations)) counts.failedSame++;
      if (sameSet(tf, ours.failedLookupLocations)) counts.failedSet++;
      if (!same(tf, ours.failedLookupLocations) && shown.length < show) {
        const ts1 = new Set(tf);
        const us = new Set(ours.failedLookupLocations);
        shown.push({
          request: q.request,
          from: path.relative(projectDir, q.containingFile),
          onlyTsc: tf.filter((x) => !us.has(x)).slice(0, 6),
          onlyOurs: ours.failedLookupLocations.filter((x) => !ts1.has(x)).slice(0, 6),
        });
      }
      if (sameSet(ta, ours.affectingLocations)) counts.affectingSame++;
      if (same(ta, ours.affectingLocations)) counts.affectingList++;
    }
    const pct = (n) => `${((100 * n) / counts.calls).toFixed(2)}%`;
    console.log(
      `${name}: ${counts.calls} calls; answers ${pct(counts.answers)}; failedLookupLocations ` +
        `same list ${pct(counts.failedSame)}, same set ${pct(counts.failedSet)}; ` +
        `affectingLocations same set ${pct(counts.affectingSame)}, same list ` +
        `${pct(counts.affectingList)}; per call: tsc ` +
        `${(Number(tsTime) / 1e3 / counts.calls).toFixed(1)} µs, modpath ` +
        `${(Number(ourTime) / 1e3 / counts.calls).toFixed(1)} µs`,
    );
    for (const s of shown) console.log('  ', JSON.stringify(s));
  }
}

main(process.argv.slice(2));
