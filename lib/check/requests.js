// The module requests of the parsed files: gathered into the distinct (directory, request, kind)
// pairs, each pair resolved once in a batch per kind, and the imports whose pair failed reported.
'use strict';

const path = require('node:path');

const TS_SOURCE = /\.(?:ts|tsx|mts|cts)$/;

// The resolver a request is looked up with: type-only as TypeScript looks them up, the rest by
// their syntax, in TypeScript files with the declaration files too.
function kindOf(typeOnly, typescript, syntax) {
  if (typeOnly) return 'types';
  if (typescript) return syntax === 'import' ? 'tsImport' : 'tsRequire';
  return syntax;
}

// TypeScript's resolution mode of a request: the file's own for .mts and .cts, else its syntax's.
function typesModeOf(file, syntax) {
  if (file.endsWith('.mts')) return 'import';
  if (file.endsWith('.cts')) return 'require';
  return syntax === 'require' ? 'require' : 'import';
}

// Every import of the parsed files as an edge, and the pair it is resolved with. `skipTypes`
// leaves type-only requests out; `onSkip(file, reason)` hears of the files the parser skipped.
// Returns { edges, edgePairs (edgePairs[i]: the pair of edges[i]), pending (the distinct pairs
// by kind, first seen first), syntaxErrors }. (Plain loops and a map of requests per
// directory: this runs once, mostly before the code is compiled.)
function gatherRequests(files, parsed, { skipTypes, onSkip }) {
  const edges = [];
  const edgePairs = [];
  const syntaxErrors = [];
  const pending = { import: [], require: [], types: [], tsImport: [], tsRequire: [] };
  const byDir = new Map(); // dir → { import, require, ...: Map of request → pair }
  for (let i = 0; i < files.length; i++) {
    const file = files[i];
    const { errors, imports } = parsed[i];
    if (parsed[i].skipped !== undefined) onSkip(file, parsed[i].skipped);
    for (let j = 0; j < errors.length; j++) {
      const e = errors[j];
      syntaxErrors.push({ file, line: e[1], column: e[2], message: e[0] });
    }
    if (imports.length === 0) continue;
    const dir = path.dirname(file);
    const typescript = TS_SOURCE.test(file);
    let here = byDir.get(dir);
    if (here === undefined) {
      here = {
        import: new Map(),
        require: new Map(),
        types: new Map(),
        tsImport: new Map(),
        tsRequire: new Map(),
      };
      byDir.set(dir, here);
    }
    for (let j = 0; j < imports.length; j++) {
      const entry = imports[j];
      const request = entry[0];
      const syntax = entry[3];
      const typeOnly = entry[4];
      if (typeOnly && skipTypes) continue;
      const kind = kindOf(typeOnly, typescript, syntax);
      const typesMode = typescript ? typesModeOf(file, syntax) : undefined;
      const key = typesMode === undefined ? request : `${typesMode}:${request}`;
      let pair = here[kind].get(key);
      if (pair === undefined) {
        pair = { dir, request, kind, typesMode, answer: undefined, error: undefined };
        here[kind].set(key, pair);
        pending[kind].push(pair);
      }
      edges.push({
        file,
        line: entry[1],
        column: entry[2],
        request,
        syntax,
        typeOnly,
        answer: null,
      });
      edgePairs.push(pair);
    }
  }
  return { edges, edgePairs, pending, syntaxErrors };
}

// Sets each pending pair's answer or error: one resolveBatch call per kind, on `threads`
// threads (undefined: the addon's default). Type-only requests are answered as TypeScript's
// checker answers them (resolveTypes), and so are a TypeScript file's value imports that name
// only declarations (`import { Config } from './config'` with config.d.ts alone there).
function resolvePending(modpath, resolvers, pending, threads) {
  const batchOptions = threads === undefined ? undefined : { threads };
  for (const [kind, pairs] of Object.entries(pending)) {
    if (pairs.length === 0 || kind === 'types') continue;
    const answers = modpath.resolveBatch(
      resolvers[kind],
      pairs.map((p) => [p.dir, p.request]),
      batchOptions,
    );
    for (let i = 0; i < pairs.length; i++) {
      if (answers[i] instanceof Error) pairs[i].error = answers[i];
      else pairs[i].answer = answers[i];
    }
  }
  const typed = [
    ...pending.types,
    ...pending.tsImport.filter((p) => p.error),
    ...pending.tsRequire.filter((p) => p.error),
  ];
  for (const pair of typed) {
    const found = resolveTypesOf(modpath, resolvers, pair);
    if (found.resolvedFileName !== undefined) {
      pair.answer = found.resolvedFileName;
      pair.error = undefined;
    } else if (pair.kind === 'types') {
      pair.error = found instanceof Error ? found : new Error(found.message);
      pair.reason = `no declaration file: ${found.message}`;
    }
  }
}

// One request through resolveTypes with the project's TypeScript settings; a tsconfig that
// cannot be read is that request's failure.
function resolveTypesOf(modpath, resolvers, pair) {
  const { moduleResolution, tsconfig } = resolvers.typesSettings ?? {};
  try {
    return modpath.resolveTypes(resolvers.types, pair.dir, pair.request, {
      moduleResolution: moduleResolution ?? 'bundler',
      resolutionMode: pair.typesMode ?? 'import',
      tsconfig,
    });
  } catch (err) {
    return err;
  }
}

// Why a request did not resolve, in one line: the summary of its trace ("no file among: …",
// "not exported: the keys were …"), asked only for the requests that failed.
function reasonOf(modpath, resolver, pair) {
  return modpath.resolveWithTrace(resolver, pair.dir, pair.request).summary || pair.error.message;
}

// Gives each edge its pair's answer, and returns the edges whose pair failed, with the reason
// (traced once per pair).
function brokenImports(modpath, resolvers, { edges, edgePairs }) {
  const broken = [];
  for (let i = 0; i < edges.length; i++) {
    const edge = edges[i];
    const pair = edgePairs[i];
    if (!pair.error) {
      edge.answer = pair.answer;
    } else {
      if (pair.reason === undefined) pair.reason = reasonOf(modpath, resolvers[pair.kind], pair);
      broken.push({
        file: edge.file,
        line: edge.line,
        column: edge.column,
        request: edge.request,
        reason: pair.reason,
        syntax: edge.syntax,
        typeOnly: edge.typeOnly,
      });
    }
  }
  return broken;
}

module.exports = { gatherRequests, resolvePending, brokenImports };
