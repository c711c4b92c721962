#!/usr/bin/env node
// The modpath command line: resolves one request, or answers one side-effects query.
'use strict';

const fs = require('node:fs');
const { builtinModules } = require('node:module');
const path = require('node:path');

const { escapeControl } = require('../lib/check/terminal.js');

const HELP = `Usage:
  modpath resolve <baseDir> <request> [options]
  modpath side-effects <path> [options]
  modpath check [dir] [options]      (see modpath check --help)

Commands:
  resolve       Resolve <request> (as written in an import or require, with an optional
                ?query and #fragment) from the directory <baseDir>. Prints the found path,
                or false when the request is mapped to nothing (an alias or browser field
                entry without a target). With --trace, prints every step the resolve took,
                indented by rewrite depth, ending with the answer or a one-line summary of
                why nothing matched; with --trace --json, the same as JSON.
  side-effects  Print, as JSON, the sideEffects declaration of the description file that
                governs <path>: {"boolVal"|"arrayVal", "pkgFilePath"}, or null when no
                description file lies above <path>.
  check         Print every import of the project at [dir] that does not resolve, as
                file:line:column  request  reason; exit status 1 when there is one.

Options (each sets one key of the resolver options; lists are comma-separated, and an
empty value such as --extensions '' gives an empty list):
  --extensions LIST          Extensions tried in order when looking for a file.
                             Default: .js,.json,.node
  --enforce-extension        Never accept a path without one of the extensions appended
  --no-enforce-extension     (unless '' is one of them) / always try the path as written first.
                             Default: enforced exactly when an extension is empty.
  --alias KEY=VALUE          Resolve requests starting with KEY again with KEY replaced by
                             VALUE. Repeatable; tried in order. --alias KEY (no '=') maps
                             every request starting with KEY to nothing. Default: none.
  --alias-in-node-modules    Apply the aliases to requests made from inside node_modules too
  --no-alias-in-node-modules / do not. Default: off.
  --fallback KEY=VALUE       Like --alias, but tried only once a request was not found.
                             Repeatable. Default: none.
  --extension-alias EXT=LIST A request ending in EXT is tried with each extension of LIST in
                             its place, in order (.js=.ts,.tsx,.js). Repeatable. Default: none.
  --browser-field            Apply the object form of the browser field of package.json
  --no-browser-field         / do not. Default: off.
  --condition-names LIST     Conditions matched in exports and imports fields. Default: node
  --symlinks                 Print the real path with symbolic links resolved
  --no-symlinks              / only the path normalized lexically. Default: real path.
  --description-file NAME    File name of package description files. Default: package.json
  --main-files LIST          File names tried in a directory, in order. Default: index
  --main-fields LIST         package.json keys naming a directory's entry file, in order.
                             Default: main
  --modules LIST             Where bare requests are looked up, in order: a directory name is
                             looked for from the base directory up, an absolute path is looked
                             in as it is (/repo/src,node_modules). Default: node_modules
  --prefer-relative          Try a bare request such as util as ./util first
  --no-prefer-relative       / do not. Default: off.
  --tsconfig FILE            tsconfig file whose compilerOptions.baseUrl and paths map
                             requests first; auto: the nearest tsconfig.json above the base
                             directory. Default: none.
  --builtins                 Answer node:NAME for a request naming a built-in module of this
  --no-builtins              Node.js (fs, node:test) / look every request up. Default: off.
  --options FILE             A JSON file holding a whole options object (keys extensions,
                             enforceExtension, alias, browserField, conditionNames, symlinks,
                             descriptionFile, mainFiles, mainFields, modules, preferRelative,
                             tsconfigPath, fileSystemCache, aliasInNodeModules, extensionAlias,
                             fallback, builtins). Options given after it override its keys.
  --trace                    resolve: print the road the request took (see above).
  --json                     With --trace: print it as JSON data.
  -h, --help                 Show this help.
  --version                  Show the version.

Exit status: 0 on success, 1 when resolving or the side-effects query fails (the message
goes to stderr), 2 for a usage error.
`;

class UsageError extends Error {}

// Flags that take a value, by the option key they set and how the value is read.
const VALUE_FLAGS = {
  '--extensions': ['extensions', 'list'],
  '--condition-names': ['conditionNames', 'list'],
  '--description-file': ['descriptionFile', 'string'],
  '--main-files': ['mainFiles', 'list'],
  '--main-fields': ['mainFields', 'list'],
  '--modules': ['modules', 'list'],
  '--tsconfig': ['tsconfigPath', 'string'],
  '--alias': ['alias', 'alias'],
  '--fallback': ['fallback', 'alias'],
  '--extension-alias': ['extensionAlias', 'extension-alias'],
  '--options': [null, 'file'],
};

const BOOLEAN_FLAGS = {
  'enforce-extension': 'enforceExtension',
  'browser-field': 'browserField',
  symlinks: 'symlinks',
  'prefer-relative': 'preferRelative',
  'alias-in-node-modules': 'aliasInNodeModules',
};

function readOptionsFile(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (err) {
    throw new UsageError(`cannot read options file '${file}': ${err.message}`);
  }
  let value;
  try {
    value = JSON.parse(text);
  } catch (err) {
    throw new UsageError(`options file '${file}' is not valid JSON: ${err.message}`);
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new UsageError(`options file '${file}' must hold a JSON object`);
  }
  return value;
}

function parseArgs(argv) {
  const positionals = [];
  let options = {};
  // --alias, --fallback and --extension-alias flags collect into one value each; an --options
  // file read later replaces it whole.
  let fromFlags = new Set();
  let help = false;
  let version = false;
  const output = { trace: false, json: false };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--') {
      positionals.push(...argv.slice(i + 1));
      break;
    }
    if (arg === '-h' || arg === '--help') {
      help = true;
      continue;
    }
    if (arg === '--version') {
      version = true;
      continue;
    }
    if (arg === '--trace' || arg === '--json') {
      output[arg.slice(2)] = true;
      continue;
    }
    if (!arg.startsWith('-') || arg === '-') {
      positionals.push(arg);
      continue;
    }
    const eq = arg.indexOf('=');
    const name = eq === -1 ? arg : arg.slice(0, eq);
    if (Object.hasOwn(VALUE_FLAGS, name)) {
      let value;
      if (eq !== -1) value = arg.slice(eq + 1);
      else if (i + 1 < argv.length) value = argv[++i];
      else throw new UsageError(`${name} needs a value`);
      const [key, kind] = VALUE_FLAGS[name];
      if (kind === 'list') options[key] = value === '' ? [] : value.split(',');
      else if (kind === 'string') options[key] = value;
      else if (kind === 'file') {
        options = { ...options, ...readOptionsFile(value) };
        fromFlags = new Set();
      } else if (kind === 'extension-alias') {
        const sep = value.indexOf('=');
        if (sep <= 0) throw new UsageError(`${name} takes EXT=LIST, as in .js=.ts,.js`);
        if (!fromFlags.has(key)) options[key] = {};
        fromFlags.add(key);
        const list = value.slice(sep + 1);
        options[key][value.slice(0, sep)] = list === '' ? [] : list.split(',');
      } else {
        const sep = value.indexOf('=');
        const entry = sep === -1 ? { key: value } : { key: value.slice(0, sep), value: value.slice(sep + 1) };
        if (!fromFlags.has(key)) options[key] = [];
        fromFlags.add(key);
        options[key].push(entry);
      }
      continue;
    }
    const negated = name.startsWith('--no-');
    const flag = name.slice(negated ? 5 : 2);
    if (flag === 'builtins') {
      if (eq !== -1) throw new UsageError(`${name} takes no value`);
      // The running Node.js's own list: the addon keeps none.
      options.builtins = negated ? null : builtinModules;
      continue;
    }
    if (Object.hasOwn(BOOLEAN_FLAGS, flag)) {
      if (eq !== -1) throw new UsageError(`${name} takes no value`);
      options[BOOLEAN_FLAGS[flag]] = !negated;
      continue;
    }
    throw new UsageError(`unknown option '${name}'`);
  }
  return { positionals, options, help, version, output };
}

function main(argv) {
  // `check` has flags of its own and answers asynchronously; its code loads only for it.
  if (argv[0] === 'check') {
    return require('../lib/check/cli.js').main(argv.slice(1), { parseArgs, UsageError });
  }
  let parsed;
  try {
    parsed = parseArgs(argv);
  } catch (err) {
    return usageError(err);
  }
  const { positionals, options } = parsed;
  if (parsed.help) {
    process.stdout.write(HELP);
    return 0;
  }
  if (parsed.version) {
    process.stdout.write(`${require('../package.json').version}\n`);
    return 0;
  }
  const [command, ...rest] = positionals;
  const arity = { resolve: 2, 'side-effects': 1 }[command];
  if (command === undefined) return usageError(new UsageError('no command given'));
  if (arity === undefined) return usageError(new UsageError(`unknown command '${command}'`));
  if (rest.length !== arity) {
    const shape = command === 'resolve' ? 'resolve <baseDir> <request>' : 'side-effects <path>';
    return usageError(new UsageError(`usage: modpath ${shape} [options]`));
  }

  const modpath = require('..');
  let resolver;
  try {
    resolver = modpath.create(options);
  } catch (err) {
    return usageError(new UsageError(`invalid options: ${err.message}`));
  }
  try {
    if (command === 'resolve' && parsed.output.trace) {
      return printRoad(modpath.resolveWithTrace(resolver, path.resolve(rest[0]), rest[1]),
        parsed.output.json);
    }
    if (parsed.output.json) return usageError(new UsageError('--json goes with --trace'));
    if (command === 'resolve') {
      // A path is data for a script, written as it is, unless a terminal shows it.
      const answer = modpath.resolve(resolver, path.resolve(rest[0]), rest[1]);
      process.stdout.write(`${process.stdout.isTTY ? escapeControl(answer) : answer}\n`);
    } else {
      const answer = modpath.loadSideEffects(resolver, path.resolve(rest[0]));
      process.stdout.write(`${JSON.stringify(answer)}\n`);
    }
  } catch (err) {
    // The message quotes the request and the base, which may hold control characters.
    process.stderr.write(`${escapeControl(err.message)}\n`);
    return 1;
  }
  return 0;
}

function printRoad(traced, json) {
  const { formatRoad, roadJson } = require('./trace-road.js');
  process.stdout.write(json ? roadJson(traced) : formatRoad(traced));
  return traced.ok ? 0 : 1;
}

function usageError(err) {
  if (!(err instanceof UsageError)) throw err;
  process.stderr.write(`modpath: ${escapeControl(err.message)}\nRun 'modpath --help' for usage.\n`);
  return 2;
}

Promise.resolve(main(process.argv.slice(2))).then((status) => {
  process.exitCode = status;
});
