// `modpath check`: every module request of a project's source files resolved as the syntax that
// makes it implies, and the ones that resolve to nothing reported.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { listSourceFiles } = require('./files.js');
const { parseFiles, startParsers, cores, MAX_FILE_BYTES } = require('./parse.js');
const {
  CONFIG_FILE,
  CHECK_DEFAULTS,
  readConfig,
  resolverOptions,
  createResolvers,
  typesSettings,
  typesPackageOf,
} = require('./options.js');
const { gatherRequests, resolvePending, brokenImports } = require('./requests.js');

// Checks the project at `root`. `settings`: { options (resolver options from flags), include,
// exclude, types (false: skip type-only requests), threads, maxFileBytes (larger sources are
// skipped), onProgress(phase, done, total) }.
// Returns { root, files, imports, broken, syntaxErrors, skipped, edges }; `skipped` holds the
// files not read ({ file, reason }), sources and .gitignore files alike.
async function check(root, settings = {}) {
  root = projectRoot(root);
  const progress = settings.onProgress ?? (() => {});
  const skipped = [];
  const onSkip = (file, reason) => skipped.push({ file, reason });
  const { options, files, parsed, modpath } = await readProject(root, settings, progress, onSkip);
  const resolvers = createResolvers(modpath, options);
  resolvers.typesSettings = typesSettings(root);
  const requests = gatherRequests(files, parsed, { skipTypes: settings.types === false, onSkip });
  const total = requests.edges.length;
  progress('resolve', 0, total);
  resolvePending(modpath, resolvers, requests.pending, settings.threads ?? undefined);
  progress('resolve', total, total);
  const broken = brokenImports(modpath, resolvers, requests);
  skipped.sort((a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : 0));
  const { edges, syntaxErrors } = requests;
  return { root, files, imports: edges.length, broken, syntaxErrors, skipped, edges };
}

function projectRoot(root) {
  root = path.resolve(root);
  const stat = fs.statSync(root, { throwIfNoEntry: false });
  if (!stat || !stat.isDirectory()) throw new Error(`'${root}' is not a directory`);
  return root;
}

// The project's options, its source files parsed, and the resolver loaded.
async function readProject(root, settings, progress, onSkip) {
  // A parsing thread takes tens of milliseconds to start: it starts now, while the files are
  // listed, and more follow once their size is known.
  const parseThreads = settings.parseThreads > 0 ? settings.parseThreads : 0;
  const started = startParsers(parseThreads > 0 ? parseThreads : Math.min(1, cores() - 1));
  try {
    const options = { ...readConfig(root), ...(settings.options ?? {}) };
    const { include, exclude } = settings;
    const files = listSourceFiles(root, { include, exclude, onSkip });
    progress('parse', 0, files.length);
    const parsing = parseFiles(files, {
      maxBytes: settings.maxFileBytes > 0 ? settings.maxFileBytes : MAX_FILE_BYTES,
      threads: parseThreads,
      started,
      onProgress: (done) => progress('parse', done, files.length),
    });
    // The main thread's share is parsed by now: the resolver loads while the threads finish.
    const modpath = require('../../index.js');
    return { options, files, parsed: await parsing, modpath };
  } catch (err) {
    for (const w of started) w.terminate();
    throw err;
  }
}

module.exports = { check, CONFIG_FILE, CHECK_DEFAULTS, resolverOptions, typesPackageOf };
