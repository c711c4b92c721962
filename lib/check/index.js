// `modpath check`: every module request of a project's source files resolved as the syntax that
// makes it implies, and the ones that resolve to nothing reported.
'use strict';

const fs = require('node:fs');
const { builtinModules } = require('node:module');
const path = require('node:path');
const { listSourceFiles } = require('./files.js');
const { parseFiles, startParsers, cores, MAX_FILE_BYTES } = require('./parse.js');
const { readRegularFile, CONFIG_LIMIT } = require('./read.js');

// The name of the options file a project may keep at its root (the --options file's shape).
const CONFIG_FILE = 'modpath.config.json';

// What a project of JavaScript and TypeScript sources needs where the resolver's own defaults
// are those of Node.js alone; each applies only where the project's options leave the key out.
const CHECK_DEFAULTS = {
  extensions: ['.js', '.jsx', '.ts', '.tsx', '.mjs', '.cjs', '.mts', '.cts', '.json', '.node'],
  // TypeScript's rule: `./a.js` written in a source file may name a.ts.
  extensionAlias: {
    '.js': ['.js', '.ts', '.tsx'],
    '.jsx': ['.jsx', '.tsx'],
    '.mjs': ['.mjs', '.mts'],
    '.cjs': ['.cjs', '.cts'],
  },
  tsconfigPath: 'auto',
  builtins: builtinModules,
  fileSystemCache: true,
};

// Type-only requests are looked up as TypeScript looks them up: declaration files, the `types`
// condition and field, then the @types package of a bare name.
const TYPE_EXTENSIONS = ['.ts', '.tsx', '.d.ts', '.mts', '.d.mts', '.cts', '.d.cts'];

// A TypeScript file's value imports are checked against declaration files too, as tsc does
// (`import { Config } from './config'` with only config.d.ts there): each extension a request
// may end in, and the declaration file that stands for it.
const DECLARATION_OF = { '.js': '.d.ts', '.jsx': '.d.ts', '.mjs': '.d.mts', '.cjs': '.d.cts' };
const TS_SOURCE = /\.(?:ts|tsx|mts|cts)$/;

function readConfig(root) {
  const file = path.join(root, CONFIG_FILE);
  // Every answer depends on it: one that cannot be read stops the check.
  const read = readRegularFile(file, CONFIG_LIMIT);
  if (read.missing) return {};
  if (read.skipped !== undefined) throw new Error(`${file} is not read: ${read.skipped}`);
  const text = read.text;
  let value;
  try {
    value = JSON.parse(text);
  } catch (err) {
    throw new Error(`${file} is not valid JSON: ${err.message}`);
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new Error(`${file} must hold a JSON object`);
  }
  return value;
}

// The three resolvers' options from the project's: import and require conditions by syntax.
function resolverOptions(options) {
  const base = { ...CHECK_DEFAULTS };
  for (const [key, value] of Object.entries(options)) if (value !== undefined) base[key] = value;
  const list = (value, fallback) => (Array.isArray(value) ? value : fallback);
  const conditions = list(base.conditionNames, ['node']).filter(
    (c) => c !== 'import' && c !== 'require',
  );
  const exts = list(base.extensions, CHECK_DEFAULTS.extensions);
  // After everything tried today, so that what resolved before keeps its answer.
  const declarations = {
    extensions: [...exts, ...['.d.ts', '.d.mts', '.d.cts'].filter((e) => !exts.includes(e))],
    extensionAlias: { ...base.extensionAlias },
  };
  const aliases =
    base.extensionAlias !== null && typeof base.extensionAlias === 'object'
      ? base.extensionAlias
      : {};
  for (const [ext, declaration] of Object.entries(DECLARATION_OF)) {
    const tried = Array.isArray(aliases[ext]) ? aliases[ext] : [ext];
    declarations.extensionAlias[ext] = tried.includes(declaration)
      ? tried
      : [...tried, declaration];
  }
  return {
    import: { ...base, conditionNames: [...conditions, 'import'] },
    require: { ...base, conditionNames: [...conditions, 'require'] },
    tsImport: { ...base, conditionNames: [...conditions, 'import'], ...declarations },
    tsRequire: { ...base, conditionNames: [...conditions, 'require'], ...declarations },
    types: {
      ...base,
      conditionNames: ['types', ...conditions, 'import'],
      extensions: [...TYPE_EXTENSIONS, ...exts.filter((e) => !TYPE_EXTENSIONS.includes(e))],
      mainFields: ['types', 'typings', ...list(base.mainFields, ['main'])],
      extensionAlias: {
        ...base.extensionAlias,
        '.js': ['.ts', '.tsx', '.d.ts', '.js'],
        '.mjs': ['.mts', '.d.mts', '.mjs'],
        '.cjs': ['.cts', '.d.cts', '.cjs'],
      },
    },
  };
}

// `@scope/name/sub` → `@types/scope__name/sub`; null for requests no @types package serves.
function typesPackageOf(request) {
  if (
    request.startsWith('.') ||
    request.startsWith('/') ||
    request.startsWith('#') ||
    request.startsWith('@types/') ||
    request.includes(':')
  ) {
    return null;
  }
  const parts = request.split('/');
  if (request.startsWith('@')) {
    if (parts.length < 2) return null;
    return ['@types', `${parts[0].slice(1)}__${parts[1]}`, ...parts.slice(2)].join('/');
  }
  return ['@types', ...parts].join('/');
}

// Why a request did not resolve, in one line: the summary of its trace ("no file among: …",
// "not exported: the keys were …"), asked only for the requests that failed.
function reasonOf(modpath, resolver, pair) {
  return modpath.resolveWithTrace(resolver, pair.dir, pair.request).summary || pair.error.message;
}

// Checks the project at `root`. `settings`: { options (resolver options from flags), include,
// exclude, types (false: skip type-only requests), threads, maxFileBytes (larger sources are
// skipped), onProgress(phase, done, total) }.
// Returns { root, files, imports, broken, syntaxErrors, skipped, edges }; `skipped` holds the
// files not read ({ file, reason }), sources and .gitignore files alike.
async function check(root, settings = {}) {
  root = path.resolve(root);
  const stat = fs.statSync(root, { throwIfNoEntry: false });
  if (!stat || !stat.isDirectory()) throw new Error(`'${root}' is not a directory`);
  const progress = settings.onProgress ?? (() => {});
  // A parsing thread takes tens of milliseconds to start: it starts now, while the files are
  // listed, and more follow once their size is known.
  const parseThreads = settings.parseThreads > 0 ? settings.parseThreads : 0;
  const started = startParsers(parseThreads > 0 ? parseThreads : Math.min(1, cores() - 1));

  let options;
  let files;
  let parsed;
  let modpath;
  const skipped = [];
  const onSkip = (file, reason) => skipped.push({ file, reason });
  try {
    options = { ...readConfig(root), ...(settings.options ?? {}) };
    files = listSourceFiles(root, { include: settings.include, exclude: settings.exclude, onSkip });
    progress('parse', 0, files.length);
    const parsing = parseFiles(files, {
      maxBytes: settings.maxFileBytes > 0 ? settings.maxFileBytes : MAX_FILE_BYTES,
      threads: parseThreads,
      started,
      onProgress: (done) => progress('parse', done, files.length),
    });
    // The main thread's share is parsed by now: the resolver loads while the threads finish.
    modpath = require('../../index.js');
    parsed = await parsing;
  } catch (err) {
    for (const w of started) w.terminate();
    throw err;
  }

  const byKind = resolverOptions(options);
  const cache = modpath.createExternalCache();
  const resolvers = {};
  // The project's options as given first, so that a bad value is reported as the user wrote it.
  for (const [kind, opts] of [
    ['project', { ...CHECK_DEFAULTS, ...options }],
    ...Object.entries(byKind),
  ]) {
    try {
      resolvers[kind] = modpath.createWithExternalCache(opts, cache);
    } catch (err) {
      err.message = `invalid options: ${err.option ? `${err.option}: ` : ''}${err.message}`;
      err.code = 'MODPATH_CHECK_OPTIONS';
      throw err;
    }
  }

  // Each distinct (directory, request, resolver) is resolved once. (Plain loops and a map of
  // requests per directory: this runs once, mostly before the code is compiled.)
  const edges = [];
  const edgePairs = []; // edgePairs[i]: the pair edges[i] is resolved with
  const syntaxErrors = [];
  // The distinct pairs, first seen first.
  const pending = { import: [], require: [], types: [], tsImport: [], tsRequire: [] };
  const byDir = new Map(); // dir → { import, require, types: Map of request → pair }
  const skipTypes = settings.types === false;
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
      const kind = typeOnly
        ? 'types'
        : typescript
          ? syntax === 'import'
            ? 'tsImport'
            : 'tsRequire'
          : syntax;
      let pair = here[kind].get(request);
      if (pair === undefined) {
        pair = { dir, request, kind, answer: undefined, error: undefined };
        here[kind].set(request, pair);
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

  const total = edges.length;
  progress('resolve', 0, total);
  const threads = settings.threads ?? undefined;
  for (const [kind, pairs] of Object.entries(pending)) {
    if (pairs.length === 0) continue;
    const answers = modpath.resolveBatch(
      resolvers[kind],
      pairs.map((p) => [p.dir, p.request]),
      threads === undefined ? undefined : { threads },
    );
    for (let i = 0; i < pairs.length; i++) {
      if (answers[i] instanceof Error) pairs[i].error = answers[i];
      else pairs[i].answer = answers[i];
    }
  }
  // A bare type-only request may be served by its @types package.
  const retry = pending.types.filter((p) => p.error && typesPackageOf(p.request));
  if (retry.length > 0) {
    const answers = modpath.resolveBatch(
      resolvers.types,
      retry.map((p) => [p.dir, typesPackageOf(p.request)]),
      threads === undefined ? undefined : { threads },
    );
    for (let i = 0; i < retry.length; i++) {
      if (!(answers[i] instanceof Error)) {
        retry[i].answer = answers[i];
        retry[i].error = undefined;
      }
    }
  }
  progress('resolve', total, total);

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
  skipped.sort((a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : 0));
  return { root, files, imports: edges.length, broken, syntaxErrors, skipped, edges };
}

module.exports = { check, CONFIG_FILE, CHECK_DEFAULTS, resolverOptions, typesPackageOf };
