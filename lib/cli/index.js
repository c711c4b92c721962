// The modpath command line: resolves one request, or answers one side-effects query; `check`
// has a module of its own.
'use strict';

const path = require('node:path');
const { parseArgs, help, UsageError } = require('./args.js');
const { escapeControl } = require('./terminal.js');

// The exit status, or for `check` a promise of it.
// A base directory as the resolver takes it: a path against the working directory, a file: URL
// as it is (the resolver decodes it).
function baseOf(text) {
  return /^file:/i.test(text) ? text : path.resolve(text);
}

function main(argv) {
  // `check` has flags of its own and answers asynchronously; its code loads only for it.
  if (argv[0] === 'check') {
    return require('./check.js').main(argv.slice(1));
  }
  let parsed;
  try {
    parsed = parseArgs(argv);
  } catch (err) {
    return usageError(err);
  }
  const { positionals, options } = parsed;
  if (parsed.help) {
    process.stdout.write(help());
    return 0;
  }
  if (parsed.version) {
    process.stdout.write(`${require('../../package.json').version}\n`);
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

  const modpath = require('../../index.js');
  let resolver;
  try {
    resolver = modpath.create(options);
  } catch (err) {
    return usageError(new UsageError(`invalid options: ${err.message}`));
  }
  try {
    if (command === 'resolve' && parsed.output.trace) {
      return printRoad(
        modpath.resolveWithTrace(resolver, baseOf(rest[0]), rest[1]),
        parsed.output.json,
      );
    }
    if (parsed.output.json) return usageError(new UsageError('--json goes with --trace'));
    if (command === 'resolve') {
      // A path is data for a script, written as it is, unless a terminal shows it.
      const answer = modpath.resolve(resolver, baseOf(rest[0]), rest[1]);
      process.stdout.write(`${process.stdout.isTTY ? escapeControl(answer) : answer}\n`);
    } else {
      const answer = modpath.loadSideEffects(resolver, path.resolve(rest[0]));
      process.stdout.write(`${JSON.stringify(answer)}\n`);
    }
  } catch (err) {
    // The message quotes the request and the base, which may hold control characters; the
    // reason, on a line of its own, says why.
    process.stderr.write(`${escapeControl(err.message)}\n`);
    if (typeof err.reason === 'string') process.stderr.write(`  ${escapeControl(err.reason)}\n`);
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

module.exports = { main };
