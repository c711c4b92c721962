#!/usr/bin/env node
// Every module-name resolution `tsc --traceResolution` reports on the real projects beside this
// file, against a function's answers for the same request, base and mode.
//
//   node tests/types-real/compare.js [--project NAME]... [--resolver modpath|adapter|typescript|FILE]
//                                    [--max N] [--json FILE]
//
// The trace (tsc run as a command) gives the request, the containing file and the answer: the
// file or "not resolved", and the package id where tsc prints one. It prints neither the mode of
// a resolution found in tsc's cache nor whether the answer is an external library, so the same
// program is also made through the compiler API with a host that asks TypeScript's own
// `resolveModuleName` and records each call; every trace entry must meet its recorded call with
// the same answer, else the harness itself is wrong and says so.
//
// `--resolver FILE` loads a module exporting `(query) => answer`; `query` is
// { request, containingFile, baseDir, resolutionMode, moduleResolution, tsconfig,
// typescriptVersion } and the answer `{ resolvedFileName, packageId?, isExternalLibraryImport? }`
// or a failure (anything without `resolvedFileName`, or a thrown error with `kind: 'NotFound'`).
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const HERE = __dirname;
const PROJECTS = ['versions', 'attypes', 'node16'];

function loadTypeScript() {
  const dir = path.join(HERE, 'node_modules', 'typescript');
  if (!fs.existsSync(path.join(dir, 'package.json'))) {
    throw new Error(`TypeScript is not installed: run bash ${path.join(HERE, 'install.sh')}`);
  }
  return require(dir);
}

// `name/sub/module@version+peer@1`: the name has one segment, or two when scoped.
function parsePackageId(text) {
  const m = /^((?:@[^/@]+\/)?[^/@]+)(?:\/([^@]*))?@([^+]*)(\+.*)?$/.exec(text);
  if (!m) return { name: text, subModuleName: '', version: '' };
  return { name: m[1], subModuleName: m[2] ?? '', version: m[3] };
}

// The module-name resolutions of one `tsc --traceResolution` run, in order.
function parseTrace(text) {
  const entries = [];
  let open = null;
  for (const line of text.split('\n')) {
    let m = /^======== Resolving module '(.*)' from '(.*)'\. ========$/.exec(line);
    if (m) {
      open = { request: m[1], containingFile: m[2], traceMode: null };
      continue;
    }
    if (!open) continue;
    // The conditions tell the mode: bundler's files are "CJS mode" with the import conditions.
    m = /^Resolving in (?:CJS|ESM) mode with conditions (.*)\.$/.exec(line);
    if (m) {
      open.traceMode = m[1].split(', ').includes("'import'") ? 'import' : 'require';
      continue;
    }
    m =
      /^======== Module name '(.*)' was successfully resolved to '(.*?)'(?: with Package ID '(.*)')?\. ========$/.exec(
        line,
      );
    if (m) {
      open.resolvedFileName = m[2];
      open.packageId = m[3] ? parsePackageId(m[3]) : null;
      entries.push(open);
      open = null;
      continue;
    }
    if (/^======== Module name '.*' was not resolved\. ========$/.test(line)) {
      open.resolvedFileName = null;
      open.packageId = null;
      entries.push(open);
      open = null;
    }
  }
  return entries;
}

function typeReferenceCount(text) {
  return (text.match(/^======== Resolving type reference directive /gm) ?? []).length;
}

function runTrace(projectDir) {
  const tsc = path.join(HERE, 'node_modules', 'typescript', 'lib', 'tsc.js');
  let out;
  try {
    out = execFileSync(process.execPath, [tsc, '-p', projectDir, '--traceResolution'], {
      encoding: 'utf8',
      maxBuffer: 1 << 30,
    });
  } catch (err) {
    // Type errors exit non-zero; the trace is complete all the same.
    if (typeof err.stdout !== 'string') throw err;
    out = err.stdout;
  }
  return out;
}

const LIB_LOOKUP = /^__lib_node_modules_lookup_.*__\.ts$/;
const MODE_NAMES = { 1: 'require', 99: 'import' };

// The same program through the compiler API, each resolution recorded with its mode and
// TypeScript's full answer.
function recordProgram(ts, projectDir) {
  const configPath = path.join(projectDir, 'tsconfig.json');
  const parsed = ts.getParsedCommandLineOfConfigFile(configPath, undefined, {
    ...ts.sys,
    onUnRecoverableConfigFileDiagnostic(d) {
      throw new Error(ts.flattenDiagnosticMessageText(d.messageText, '\n'));
    },
  });
  const options = parsed.options;
  const host = ts.createCompilerHost(options);
  const cache = ts.createModuleResolutionCache(
    host.getCurrentDirectory(),
    host.getCanonicalFileName,
    options,
  );
  const calls = [];
  host.resolveModuleNameLiterals = (literals, containingFile, redirected, opts, sourceFile) =>
    literals.map((literal) => {
      const mode = ts.getModeForUsageLocation(sourceFile, literal, opts);
      const answer = ts.resolveModuleName(
        literal.text,
        containingFile,
        opts,
        host,
        cache,
        redirected,
        mode,
      );
      calls.push({
        request: literal.text,
        containingFile,
        resolutionMode: MODE_NAMES[mode] ?? defaultMode(options, ts),
        resolved: answer.resolvedModule ?? null,
      });
      return answer;
    });
  ts.createProgram({ rootNames: parsed.fileNames, options, host });
  return { calls, options, configPath };
}

// Files of no particular format (bundler's): TypeScript resolves them with the import conditions.
function defaultMode(options, ts) {
  return options.moduleResolution === ts.ModuleResolutionKind.Bundler ? 'import' : 'require';
}

function moduleResolutionName(ts, options) {
  const k = options.moduleResolution;
  if (k === ts.ModuleResolutionKind.Bundler) return 'bundler';
  if (k === ts.ModuleResolutionKind.Node16) return 'node16';
  if (k === ts.ModuleResolutionKind.NodeNext) return 'nodenext';
  throw new Error(`moduleResolution ${k} is not one of bundler, node16, nodenext`);
}

// Each resolution of a project: the trace's answer, with the mode and external-library flag of
// the recorded call that gave the same answer.
function collect(ts, name) {
  const projectDir = path.join(HERE, name);
  const trace = runTrace(projectDir);
  const entries = parseTrace(trace);
  const { calls, options, configPath } = recordProgram(ts, projectDir);
  const byKey = new Map();
  for (const c of calls) {
    const key = `${c.containingFile}\0${c.request}`;
    if (!byKey.has(key)) byKey.set(key, []);
    byKey.get(key).push(c);
  }
  const moduleResolution = moduleResolutionName(ts, options);
  const harnessErrors = [];
  // TypeScript's own lib files looked for as @typescript/lib-* packages, not imports of a file.
  const libLookups = entries.filter((e) => LIB_LOOKUP.test(path.basename(e.containingFile)));
  const records = entries
    .filter((e) => !libLookups.includes(e))
    .map((e) => {
      const candidates = (byKey.get(`${e.containingFile}\0${e.request}`) ?? []).filter(
        (c) =>
          (c.resolved?.resolvedFileName ?? null) === e.resolvedFileName &&
          (e.traceMode === null || c.resolutionMode === e.traceMode),
      );
      const call = candidates[0];
      if (!call) {
        harnessErrors.push(`no recorded call for '${e.request}' from ${e.containingFile}`);
      }
      return {
        request: e.request,
        containingFile: e.containingFile,
        baseDir: path.dirname(e.containingFile),
        resolutionMode: call?.resolutionMode ?? e.traceMode ?? defaultMode(options, ts),
        moduleResolution,
        tsconfig: configPath,
        resolvedFileName: e.resolvedFileName,
        packageId: e.packageId,
        isExternalLibraryImport: call?.resolved?.isExternalLibraryImport ?? null,
        extension: call?.resolved?.extension ?? null,
      };
    });
  return {
    name,
    projectDir,
    records,
    harnessErrors,
    typeReferences: typeReferenceCount(trace),
    libLookups: libLookups.length,
  };
}

function answerOf(fn, record, typescriptVersion) {
  const query = {
    request: record.request,
    containingFile: record.containingFile,
    baseDir: record.baseDir,
    resolutionMode: record.resolutionMode,
    moduleResolution: record.moduleResolution,
    tsconfig: record.tsconfig,
    typescriptVersion,
  };
  try {
    const a = fn(query);
    if (!a || typeof a.resolvedFileName !== 'string') return { found: false, failure: a ?? null };
    return { found: true, ...a };
  } catch (err) {
    if (err && err.kind === 'NotFound') return { found: false, failure: err };
    return { found: false, failure: err, threw: true };
  }
}

// What differs between tsc's answer and the function's: [] when they agree.
function differences(record, answer) {
  const out = [];
  if (answer.threw) out.push(`threw ${answer.failure?.kind ?? ''} ${answer.failure?.message}`);
  if (record.resolvedFileName === null) {
    if (answer.found) out.push(`found ${answer.resolvedFileName}, tsc none`);
    return out;
  }
  if (!answer.found) {
    if (!answer.threw) out.push(`not found (${answer.failure?.kind ?? 'no answer'})`);
    return out;
  }
  if (answer.resolvedFileName !== record.resolvedFileName) {
    out.push(`file ${answer.resolvedFileName}`);
    return out;
  }
  if (
    record.isExternalLibraryImport !== null &&
    Boolean(answer.isExternalLibraryImport) !== record.isExternalLibraryImport
  ) {
    out.push(`isExternalLibraryImport ${Boolean(answer.isExternalLibraryImport)}`);
  }
  const want = record.packageId;
  const got = answer.packageId ?? null;
  if (want) {
    if (
      !got ||
      got.name !== want.name ||
      got.subModuleName !== want.subModuleName ||
      got.version !== want.version
    ) {
      out.push(`packageId ${got ? `${got.name}/${got.subModuleName}@${got.version}` : 'none'}`);
    }
  } else if (got) {
    out.push(`packageId ${got.name}/${got.subModuleName}@${got.version}, tsc none`);
  }
  return out;
}

function compareProject(project, fn, typescriptVersion) {
  const diffs = [];
  let equal = 0;
  for (const r of project.records) {
    const d = differences(r, answerOf(fn, r, typescriptVersion));
    if (d.length === 0) equal++;
    else diffs.push({ record: r, differences: d });
  }
  return { total: project.records.length, equal, diffs };
}

// TypeScript's own resolution as a function of the query: the harness's check of itself.
function typescriptResolver(ts) {
  const perConfig = new Map();
  return (q) => {
    let setup = perConfig.get(q.tsconfig);
    if (!setup) {
      const parsed = ts.getParsedCommandLineOfConfigFile(q.tsconfig, undefined, {
        ...ts.sys,
        onUnRecoverableConfigFileDiagnostic() {},
      });
      setup = { options: parsed.options, host: ts.createCompilerHost(parsed.options) };
      perConfig.set(q.tsconfig, setup);
    }
    const mode = q.resolutionMode === 'import' ? ts.ModuleKind.ESNext : ts.ModuleKind.CommonJS;
    return ts.resolveModuleName(
      q.request,
      q.containingFile,
      setup.options,
      setup.host,
      undefined,
      undefined,
      mode,
    ).resolvedModule;
  };
}

// modpath's declaration resolution, one resolver per tsconfig.
function modpathResolver() {
  const { Resolver } = require('../../index.js');
  if (typeof Resolver.prototype.resolveTypes !== 'function') {
    throw new Error('this build of modpath has no Resolver#resolveTypes');
  }
  const resolvers = new Map();
  return (q) => {
    let r = resolvers.get(q.tsconfig);
    if (!r) {
      r = new Resolver({});
      resolvers.set(q.tsconfig, r);
    }
    const answer = r.resolveTypes(q.baseDir, q.request, {
      moduleResolution: q.moduleResolution,
      resolutionMode: q.resolutionMode,
      typescriptVersion: q.typescriptVersion,
      tsconfig: q.tsconfig,
    });
    return answer;
  };
}

// modpath/typescript's hook, as TypeScript would call it for the query.
function adapterResolver(ts) {
  const { createModuleResolver } = require('../../lib/adapters/typescript.js');
  const modules = createModuleResolver({ typescript: ts });
  const perConfig = new Map();
  return (q) => {
    let options = perConfig.get(q.tsconfig);
    if (!options) {
      options = ts.getParsedCommandLineOfConfigFile(q.tsconfig, undefined, {
        ...ts.sys,
        onUnRecoverableConfigFileDiagnostic() {},
      }).options;
      perConfig.set(q.tsconfig, options);
    }
    const mode = q.resolutionMode === 'import' ? ts.ModuleKind.ESNext : ts.ModuleKind.CommonJS;
    return modules.resolveModuleName(q.request, q.containingFile, options, mode).resolvedModule;
  };
}

function resolverFrom(chosen, ts) {
  if (chosen === 'typescript') return typescriptResolver(ts);
  if (chosen === 'adapter') return adapterResolver(ts);
  if (chosen === 'modpath') return modpathResolver();
  const mod = require(path.resolve(chosen));
  return typeof mod === 'function' ? mod : mod.resolve;
}

function relative(p) {
  return p ? path.relative(HERE, p) : 'none';
}

function report(project, result, max) {
  const share = result.total ? (100 * result.equal) / result.total : 100;
  const lines = [
    `${project.name}: ${result.equal} of ${result.total} module resolutions equal ` +
      `(${share.toFixed(2)}%); not compared: ${project.typeReferences} type reference ` +
      `directives, ${project.libLookups} lookups of @typescript/lib-* for lib files`,
  ];
  for (const e of project.harnessErrors) lines.push(`  harness: ${e}`);
  for (const { record: r, differences: d } of result.diffs.slice(0, max)) {
    lines.push(
      `  ${relative(r.containingFile)}: '${r.request}' (${r.resolutionMode}): ` +
        `tsc ${relative(r.resolvedFileName)}${r.packageId ? ` [${r.packageId.name}/${r.packageId.subModuleName}@${r.packageId.version}]` : ''}` +
        `; ${d.join('; ')}`,
    );
  }
  if (result.diffs.length > max) lines.push(`  ... ${result.diffs.length - max} more`);
  return lines.join('\n');
}

function main(argv) {
  const projects = [];
  let chosen = 'modpath';
  let max = Infinity;
  let jsonOut = null;
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--project') projects.push(argv[++i]);
    else if (a === '--resolver') chosen = argv[++i];
    else if (a === '--max') max = Number(argv[++i]);
    else if (a === '--json') jsonOut = argv[++i];
    else throw new Error(`unknown argument ${a}`);
  }
  const ts = loadTypeScript();
  const fn = resolverFrom(chosen, ts);
  let failed = false;
  const summary = [];
  for (const name of projects.length ? projects : PROJECTS) {
    if (!PROJECTS.includes(name)) throw new Error(`no project ${name}: ${PROJECTS.join(', ')}`);
    const project = collect(ts, name);
    const result = compareProject(project, fn, ts.version);
    console.log(report(project, result, max));
    if (project.harnessErrors.length) failed = true;
    summary.push({ project: name, total: result.total, equal: result.equal, diffs: result.diffs });
  }
  if (jsonOut) fs.writeFileSync(jsonOut, JSON.stringify(summary, null, 2));
  return failed ? 2 : 0;
}

module.exports = {
  PROJECTS,
  loadTypeScript,
  parseTrace,
  parsePackageId,
  collect,
  compareProject,
  differences,
  typescriptResolver,
  modpathResolver,
  recordProgram,
};

if (require.main === module) {
  try {
    process.exitCode = main(process.argv.slice(2));
  } catch (err) {
    console.error(`compare: ${err.message}`);
    process.exitCode = 2;
  }
}
