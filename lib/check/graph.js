// The resolved import graph of a check: every edge as JSON, or which packages import which (with
// the count of imports) as Graphviz DOT, rendered to SVG by Graphviz's `dot`.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { readRegularFile, CONFIG_LIMIT } = require('./read.js');

function posixRelative(root, file) {
  return path.relative(root, file).split(path.sep).join('/');
}

// The answer as the graph shows it: built-ins as node:NAME, files relative to the project.
function shownAnswer(root, answer) {
  if (answer === null || answer === 'false' || answer.startsWith('node:')) return answer;
  return posixRelative(root, answer.replace(/[?#].*$/s, ''));
}

function edgesJson(result) {
  const edges = result.edges.map((e) => ({
    importer: posixRelative(result.root, e.file),
    line: e.line,
    column: e.column,
    request: e.request,
    syntax: e.syntax,
    typeOnly: e.typeOnly,
    answer: e.answer === 'false' ? false : shownAnswer(result.root, e.answer),
  }));
  return `${JSON.stringify({ root: result.root, edges }, null, 2)}\n`;
}

// The package a file belongs to: the name in the nearest package.json that has one (a nested
// package.json holding only "type" does not start a package), or the project's directory name.
// `onSkip(file, why)` hears of a package.json not read (a link to a device, too large).
function packageNamer(root, onSkip) {
  const byDir = new Map();
  const rootName = path.basename(root);
  const nameOf = (dir) => {
    if (byDir.has(dir)) return byDir.get(dir);
    let name = null;
    const file = path.join(dir, 'package.json');
    const read = readRegularFile(file, CONFIG_LIMIT);
    if (read.skipped !== undefined) onSkip(file, read.skipped);
    try {
      const json = read.text === undefined ? null : JSON.parse(read.text);
      if (json && typeof json.name === 'string' && json.name !== '') name = json.name;
    } catch {}
    if (name === null) {
      const parent = path.dirname(dir);
      name = parent === dir || dir === root ? rootName : nameOf(parent);
    }
    byDir.set(dir, name);
    return name;
  };
  return (file) => nameOf(path.dirname(file));
}

function quote(s) {
  return `"${s.replace(/["\\]/g, '\\$&')}"`;
}

function packageDot(result, onSkip = () => {}) {
  const packageOf = packageNamer(result.root, onSkip);
  const counts = new Map();
  for (const e of result.edges) {
    if (e.answer === null || e.answer === 'false') continue;
    const from = packageOf(e.file);
    const to = e.answer.startsWith('node:')
      ? e.answer
      : packageOf(e.answer.replace(/[?#].*$/s, ''));
    const key = `${from}\0${to}`;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const lines = [
    'digraph imports {',
    '  rankdir=LR;',
    '  node [shape=box, style=rounded, fontname="Helvetica"];',
    '  edge [fontname="Helvetica", fontsize=10];',
  ];
  for (const key of [...counts.keys()].sort()) {
    const [from, to] = key.split('\0');
    lines.push(`  ${quote(from)} -> ${quote(to)} [label="${counts.get(key)}"];`);
  }
  lines.push('}');
  return `${lines.join('\n')}\n`;
}

// Writes the graph to `file`, its form by the extension: .dot, .svg, anything else JSON.
// Returns the package.json files not read ({ file, reason }).
function writeGraph(result, file) {
  const ext = path.extname(file).toLowerCase();
  const skipped = [];
  const onSkip = (skippedFile, reason) => skipped.push({ file: skippedFile, reason });
  if (ext === '.dot' || ext === '.gv') {
    fs.writeFileSync(file, packageDot(result, onSkip));
  } else if (ext === '.svg') {
    // dot writes to its output, and the file is written here: its name never reaches dot's
    // arguments, where one such as `-V.svg` would be read as an option.
    const r = spawnSync('dot', ['-Tsvg'], {
      input: packageDot(result, onSkip),
      maxBuffer: 256 << 20,
    });
    if (r.error && r.error.code === 'ENOENT') {
      throw new Error(
        "writing an .svg graph needs Graphviz's `dot` command " +
          '(Debian: apt-get install graphviz); a .dot file can be written without it',
      );
    }
    if (r.error) throw r.error;
    if (r.status !== 0) throw new Error(`dot failed: ${r.stderr.toString().trim()}`);
    fs.writeFileSync(file, r.stdout);
  } else {
    fs.writeFileSync(file, edgesJson(result));
  }
  return skipped;
}

module.exports = { writeGraph, edgesJson, packageDot };
