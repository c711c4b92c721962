// The resolved import graph of a check: every edge as JSON, or which packages import which (with
// the count of imports) as Graphviz DOT, rendered to SVG by Graphviz's `dot`.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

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
function packageNamer(root) {
  const byDir = new Map();
  const rootName = path.basename(root);
  const nameOf = (dir) => {
    if (byDir.has(dir)) return byDir.get(dir);
    let name = null;
    try {
      const json = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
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

function packageDot(result) {
  const packageOf = packageNamer(result.root);
  const counts = new Map();
  for (const e of result.edges) {
    if (e.answer === null || e.answer === 'false') continue;
    const from = packageOf(e.file);
    const to = e.answer.startsWith('node:') ? e.answer : packageOf(e.answer.replace(/[?#].*$/s, ''));
    const key = `${from}\0${to}`;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const lines = ['digraph imports {', '  rankdir=LR;',
    '  node [shape=box, style=rounded, fontname="Helvetica"];',
    '  edge [fontname="Helvetica", fontsize=10];'];
  for (const key of [...counts.keys()].sort()) {
    const [from, to] = key.split('\0');
    lines.push(`  ${quote(from)} -> ${quote(to)} [label="${counts.get(key)}"];`);
  }
  lines.push('}');
  return `${lines.join('\n')}\n`;
}

// Writes the graph to `file`, its form by the extension: .dot, .svg, anything else JSON.
function writeGraph(result, file) {
  const ext = path.extname(file).toLowerCase();
  if (ext === '.dot' || ext === '.gv') {
    fs.writeFileSync(file, packageDot(result));
  } else if (ext === '.svg') {
    const r = spawnSync('dot', ['-Tsvg', '-o', file], { input: packageDot(result) });
    if (r.error && r.error.code === 'ENOENT') {
      throw new Error('writing an .svg graph needs Graphviz\'s `dot` command ' +
        '(Debian: apt-get install graphviz); a .dot file can be written without it');
    }
    if (r.error) throw r.error;
    if (r.status !== 0) throw new Error(`dot failed: ${r.stderr.toString().trim()}`);
  } else {
    fs.writeFileSync(file, edgesJson(result));
  }
}

module.exports = { writeGraph, edgesJson, packageDot };
