// The `modpath check [dir]` command: its own flags, the output and the exit status.
'use strict';

const path = require('node:path');
const { parseArgs, UsageError } = require('./args.js');
const { escapeControl, terminalJson } = require('./terminal.js');

const HELP = `Usage:
  modpath check [dir] [options]

Finds every import in the project at dir (default: the current directory) that does not
resolve: static imports and re-exports, import() and require() with a literal, TypeScript's
import x = require() and import("x") types, in the files with the extensions .js .mjs .cjs
.jsx .ts .mts .cts .tsx, less those .gitignore files ignore and node_modules. Each broken one
is printed as  file:line:column  request  reason.  import and import() resolve with the
import condition, require() with require; type-only imports as TypeScript looks them up
(types condition and field, declaration files, @types packages). Built-in modules resolve.

Options of the command:
  --json             Print the result as JSON: { files, imports, broken: [...], syntaxErrors }
  --graph FILE       Also write the resolved import graph: FILE.json (or any other extension)
                     every edge (importer, request, answer); FILE.dot or FILE.svg which
                     packages import which, with counts (.svg needs Graphviz's dot)
  --include GLOB     Check the files matching GLOB instead of those with the extensions
                     above; repeatable. A GLOB without '/' matches a file name at any depth.
  --exclude GLOB     Leave out files and directories matching GLOB; repeatable.
  --no-types         Leave out type-only imports (import type, export type, import("x") types).
  --max-file-size N  Skip sources larger than N bytes (suffix K, M or G: 1024s); default 10M.
  -h, --help         Show this help.

Resolver options: those of 'modpath resolve' (see 'modpath --help'), over the file
${'modpath.config.json'} in dir when there is one (an --options file's shape). Defaults
for a check: --extensions .js,.jsx,.ts,.tsx,.mjs,.cjs,.mts,.cts,.json,.node, --tsconfig auto,
--builtins, .js requests also finding .ts files, the file-system cache on.

Files not read are reported as skipped, with the reason: a source over --max-file-size, a link
to something other than a regular file (/dev/zero, a FIFO), a .gitignore over 1 MB. A file
nested too deep to parse is reported as a syntax error.

Exit status: 0 when every import resolves, 1 when one does not (or a file does not parse or
is skipped), 2 for a usage error.
`;

function takeCheckFlags(argv) {
  const flags = {
    json: false,
    graph: null,
    include: [],
    exclude: [],
    types: true,
    help: false,
    maxFileBytes: 0,
  };
  const rest = [];
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--') {
      rest.push(...argv.slice(i));
      break;
    }
    const eq = arg.indexOf('=');
    const name = arg.startsWith('--') && eq !== -1 ? arg.slice(0, eq) : arg;
    const value = () => {
      if (eq !== -1 && arg.startsWith('--')) return arg.slice(eq + 1);
      if (i + 1 >= argv.length) throw new UsageError(`${name} needs a value`);
      return argv[++i];
    };
    if (name === '--json' || name === '--no-types') {
      if (name !== arg) throw new UsageError(`${name} takes no value`);
      if (name === '--json') flags.json = true;
      else flags.types = false;
    } else if (name === '--graph') {
      flags.graph = value();
      if (flags.graph === '') throw new UsageError('--graph needs a file name');
    } else if (name === '--max-file-size') {
      const text = value();
      const m = /^(\d+)([kKmMgG]?)$/.exec(text);
      const bytes =
        m === null ? NaN : Number(m[1]) * 1024 ** ' kmg'.indexOf((m[2] || ' ').toLowerCase());
      if (!(bytes > 0) || !Number.isSafeInteger(bytes)) {
        throw new UsageError(`--max-file-size takes a size in bytes, such as 50M; got '${text}'`);
      }
      flags.maxFileBytes = bytes;
    } else if (name === '--include' || name === '--exclude') {
      flags[name.slice(2)].push(value());
    } else if (arg === '-h' || arg === '--help') {
      flags.help = true;
    } else {
      rest.push(arg);
    }
  }
  return { flags, rest };
}

// A progress line on a terminal, redrawn at most ten times a second.
function progressLine(stream) {
  if (!stream.isTTY) return { update() {}, clear() {} };
  let last = 0;
  let shown = false;
  const started = Date.now();
  return {
    update(phase, done, total) {
      const now = Date.now();
      // Short runs show nothing; a long one shows where it is.
      if (now - started < 300 || (now - last < 100 && done !== total)) return;
      last = now;
      shown = true;
      const verb = phase === 'parse' ? 'parsed' : 'resolved';
      const noun = phase === 'parse' ? 'files' : 'imports';
      stream.write(`\r\x1b[Kmodpath check: ${verb} ${done}/${total} ${noun}`);
    },
    clear() {
      if (shown) stream.write('\r\x1b[K');
    },
  };
}

// Paths under the current directory are shown relative to it, others whole.
function shownPath(file) {
  const relative = path.relative(process.cwd(), file);
  return relative === '' || relative.startsWith('..') || path.isAbsolute(relative)
    ? file
    : relative;
}

function textReport(result) {
  const lines = [];
  const problems = [
    ...result.broken.map((b) => ({ ...b, text: `${b.request}  ${b.reason}` })),
    ...result.syntaxErrors.map((s) => ({ ...s, text: `(syntax error)  ${s.message}` })),
    ...result.skipped.map((s) => ({ ...s, line: 0, column: 0, text: `(skipped)  ${s.reason}` })),
  ];
  problems.sort(
    (a, b) =>
      (a.file < b.file ? -1 : a.file > b.file ? 1 : 0) || a.line - b.line || a.column - b.column,
  );
  for (const p of problems) {
    const place = p.line === 0 ? '' : `:${p.line}:${p.column}`;
    // Requests and names come from the repository: no control character reaches the terminal.
    lines.push(escapeControl(`${shownPath(p.file)}${place}  ${p.text}`));
  }
  return lines.length > 0 ? `${lines.join('\n')}\n` : '';
}

function jsonReport(result) {
  const rel = (file) => path.relative(result.root, file).split(path.sep).join('/');
  return `${terminalJson({
    root: result.root,
    files: result.files.length,
    imports: result.imports,
    broken: result.broken.map((b) => ({ ...b, file: rel(b.file) })),
    syntaxErrors: result.syntaxErrors.map((s) => ({ ...s, file: rel(s.file) })),
    skipped: result.skipped.map((s) => ({ ...s, file: rel(s.file) })),
  })}\n`;
}

// Resolves to the exit status.
async function main(argv) {
  const usage = (message) => {
    process.stderr.write(
      `modpath: ${escapeControl(message)}\n` + "Run 'modpath check --help' for usage.\n",
    );
    return 2;
  };
  let flags;
  let parsed;
  try {
    ({ flags, rest: argv } = takeCheckFlags(argv));
    parsed = parseArgs(argv);
  } catch (err) {
    if (err instanceof UsageError) return usage(err.message);
    throw err;
  }
  if (flags.help || parsed.help) {
    process.stdout.write(HELP);
    return 0;
  }
  if (parsed.positionals.length > 1) return usage('usage: modpath check [dir] [options]');
  const dir = parsed.positionals[0] ?? '.';

  const { check } = require('../check/index.js');
  const progress = progressLine(process.stderr);
  let result;
  try {
    result = await check(dir, {
      options: parsed.options,
      include: flags.include,
      exclude: flags.exclude,
      types: flags.types,
      maxFileBytes: flags.maxFileBytes,
      onProgress: progress.update,
    });
  } catch (err) {
    progress.clear();
    if (err.code === 'MODPATH_CHECK_OPTIONS') return usage(err.message);
    process.stderr.write(`modpath check: ${escapeControl(err.message)}\n`);
    return 2;
  }
  progress.clear();
  process.stdout.write(flags.json ? jsonReport(result) : textReport(result));
  let status =
    result.broken.length > 0 || result.syntaxErrors.length > 0 || result.skipped.length > 0 ? 1 : 0;
  if (flags.graph !== null) {
    try {
      for (const s of require('../check/graph.js').writeGraph(result, flags.graph)) {
        process.stderr.write(
          `modpath check: --graph: ${escapeControl(
            `${shownPath(s.file)} ` + `skipped: ${s.reason}`,
          )}\n`,
        );
        status = Math.max(status, 1);
      }
    } catch (err) {
      process.stderr.write(`modpath check: --graph: ${escapeControl(err.message)}\n`);
      status = 2;
    }
  }
  if (!flags.json) {
    const s = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
    process.stderr.write(
      `${s(result.files.length, 'file')}, ${s(result.imports, 'import')}: ` +
        `${result.broken.length} broken` +
        `${
          result.syntaxErrors.length > 0 ? `, ${s(result.syntaxErrors.length, 'syntax error')}` : ''
        }${result.skipped.length > 0 ? `, ${result.skipped.length} skipped` : ''}\n`,
    );
  }
  return status;
}

module.exports = { main, HELP };
