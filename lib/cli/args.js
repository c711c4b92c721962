// The command line's arguments: the resolver options' flags, made from the addon's table of
// options, the output flags, the positionals, and the help that lists them.
'use strict';

const fs = require('node:fs');
const { builtinModules } = require('node:module');

const USAGE = `Usage:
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
`;

const TAIL = `
Exit status: 0 on success, 1 when resolving or the side-effects query fails (the message,
and for a resolve the reason on the next line, go to stderr), 2 for a usage error.
`;

class UsageError extends Error {}

// Values the command line gives a list option whose flag is a switch: the running Node.js's
// own list of built-in modules, which the addon does not keep.
const SWITCHED_VALUES = { builtins: () => builtinModules };

// The flags, made from the addon's table of options: each option with a flag, by the flag's
// name, with the key it sets and how its value is read ('boolean', 'switch', 'string', 'list',
// 'alias', 'extension-alias').
let flagTable;
function flags() {
  if (flagTable) return flagTable;
  const byName = new Map([['--options', { key: null, kind: 'file', word: 'FILE' }]]);
  for (const { key, kind, flag, help } of require('../../addon.js').load().optionTable) {
    if (flag === '') continue;
    const [name, word] = flag.split(' ');
    const switched = kind !== 'boolean' && word === undefined;
    if (switched && !Object.hasOwn(SWITCHED_VALUES, key)) {
      throw new Error(`the flag ${name} of option ${key} has no value`);
    }
    byName.set(name, { key, kind: switched ? 'switch' : kind, word, help });
  }
  flagTable = byName;
  return byName;
}

// `text` in lines of at most `width` characters, broken at spaces, but not within
// "Default: value".
function wrap(text, width) {
  const lines = [];
  let line = '';
  for (const word of text.replace(/Default: /g, 'Default:\0').split(' ')) {
    if (line && line.length + 1 + word.length > width) {
      lines.push(line);
      line = word;
    } else {
      line = line ? `${line} ${word}` : word;
    }
  }
  if (line) lines.push(line);
  return lines.map((l) => l.replace(/\0/g, ' '));
}

const HELP_WIDTH = 66;

// One entry of the options list: its flags on the left, the text wrapped on the right. A
// boolean's text says what the flag does, then after " / " what its --no- twin does, which
// starts the twin's line when the first part fits on the first.
function helpEntry(names, text) {
  const twin = names.length > 1 ? text.indexOf(' / ') : -1;
  const lines =
    twin !== -1 && twin <= HELP_WIDTH
      ? [text.slice(0, twin), ...wrap(text.slice(twin + 1), HELP_WIDTH)]
      : wrap(text, HELP_WIDTH);
  const out = [];
  for (let i = 0; i < Math.max(names.length, lines.length); i++) {
    const left = `  ${(names[i] ?? '').padEnd(26)}`;
    out.push(lines[i] === undefined ? left.trimEnd() : `${left} ${lines[i]}`);
  }
  return out.join('\n');
}

function help() {
  const entries = [];
  for (const [name, { kind, word, help: text }] of flags()) {
    if (kind === 'file') continue;
    const names =
      kind === 'boolean' || kind === 'switch'
        ? [name, `--no-${name.slice(2)}`]
        : [`${name} ${word}`];
    entries.push(helpEntry(names, text));
  }
  const keys = optionFileKeys();
  entries.push(
    helpEntry(
      ['--options FILE'],
      `A JSON file holding a whole options object (keys ${keys.join(
        ', ',
      )}). Options given after it override its keys.`,
    ),
  );
  entries.push(helpEntry(['--trace'], 'resolve: print the road the request took (see above).'));
  entries.push(helpEntry(['--json'], 'With --trace: print it as JSON data.'));
  entries.push(helpEntry(['-h, --help'], 'Show this help.'));
  entries.push(helpEntry(['--version'], 'Show the version.'));
  return `${USAGE}${entries.join('\n')}\n${TAIL}`;
}

// The keys an options file may set: not those that take a JavaScript object (fileSystem).
function optionFileKeys() {
  return require('../../addon.js')
    .load()
    .optionTable.filter((option) => option.kind !== 'object')
    .map((option) => option.key);
}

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
  for (const { key, kind } of require('../../addon.js').load().optionTable) {
    if (kind === 'object' && Object.hasOwn(value, key)) {
      throw new UsageError(
        `options file '${file}': ${key} takes a JavaScript object, which a JSON file cannot give`,
      );
    }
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
    const negated = name.startsWith('--no-');
    const flag = flags().get(negated ? `--${name.slice(5)}` : name);
    if (flag && (flag.kind === 'boolean' || flag.kind === 'switch')) {
      if (eq !== -1) throw new UsageError(`${name} takes no value`);
      if (flag.kind === 'boolean') options[flag.key] = !negated;
      else options[flag.key] = negated ? null : SWITCHED_VALUES[flag.key]();
      continue;
    }
    if (flag && !negated) {
      let value;
      if (eq !== -1) value = arg.slice(eq + 1);
      else if (i + 1 < argv.length) value = argv[++i];
      else throw new UsageError(`${name} needs a value`);
      const { key, kind } = flag;
      if (kind === 'list' || kind === 'restrictions')
        options[key] = value === '' ? [] : value.split(',');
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
        const entry =
          sep === -1 ? { key: value } : { key: value.slice(0, sep), value: value.slice(sep + 1) };
        if (!fromFlags.has(key)) options[key] = [];
        fromFlags.add(key);
        options[key].push(entry);
      }
      continue;
    }
    throw new UsageError(`unknown option '${name}'`);
  }
  return { positionals, options, help, version, output };
}

module.exports = { parseArgs, help, UsageError };
