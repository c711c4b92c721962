// Glob patterns over '/'-separated relative paths: `*` and `?` within a segment, `**` across
// segments, `[...]` classes and `{a,b}` choices.
'use strict';

// Patterns come from a repository's .gitignore files and may be hostile: `*a*a*a…*b`, or twenty
// `**/`, made a regular expression backtrack for minutes. A pattern is compiled to an automaton
// instead, and a name is matched by following every state it can be in at once: time in
// proportion to the pattern's length times the name's, whatever the pattern.

const notSlash = (c) => c !== '/';
const anything = () => true;

// The automaton of `glob`: nodes of { eps: [node], edges: [[test(char), node]] }, from node 0;
// `accept` is the node a whole match ends at. Built in one pass with a stack of the open
// {…} groups, so that nesting takes no call stack.
function automaton(glob) {
  const nodes = [{ eps: [], edges: [] }];
  const node = () => nodes.push({ eps: [], edges: [] }) - 1;
  let tail = 0;
  const step = (test) => {
    const to = node();
    nodes[tail].edges.push([test, to]);
    tail = to;
  };
  const groups = []; // { entry, exits }
  const closeGroup = () => {
    const group = groups.pop();
    group.exits.push(tail);
    const join = node();
    for (const exit of group.exits) nodes[exit].eps.push(join);
    tail = join;
  };
  for (let i = 0; i < glob.length; i++) {
    const ch = glob[i];
    if (ch === '*') {
      if (glob[i + 1] === '*') {
        const atStart = i === 0 || glob[i - 1] === '/';
        const j = i + 2;
        if (atStart && glob[j] === '/') {
          // `**/`: any number of whole segments.
          const loop = node();
          const segment = node();
          nodes[tail].eps.push(loop);
          nodes[loop].eps.push(segment);
          nodes[segment].edges.push([notSlash, segment], [(c) => c === '/', loop]);
          tail = loop;
          i = j;
          continue;
        }
        if (atStart && j === glob.length) {
          // A trailing `**`: everything below.
          const loop = node();
          nodes[tail].eps.push(loop);
          nodes[loop].edges.push([anything, loop]);
          tail = loop;
          i = j - 1;
          continue;
        }
        i++; // `a**b` is `a*b`
      }
      const loop = node();
      nodes[tail].eps.push(loop);
      nodes[loop].edges.push([notSlash, loop]);
      tail = loop;
    } else if (ch === '?') {
      step(notSlash);
    } else if (ch === '[') {
      const close = glob.indexOf(']', i + 2);
      if (close === -1) {
        step((c) => c === '[');
        continue;
      }
      let body = glob.slice(i + 1, close);
      if (body[0] === '!') body = `^${body.slice(1)}`;
      // One character against a class: no backtracking. A class such as [z-a] throws here.
      const re = new RegExp(`^[${body.replace(/\\/g, '\\\\')}]$`);
      re.test(''); // compiled now: one too large throws here, not while matching
      step((c) => c !== '/' && re.test(c));
      i = close;
    } else if (ch === '{') {
      const entry = tail;
      groups.push({ entry, exits: [] });
      tail = node();
      nodes[entry].eps.push(tail);
    } else if (ch === '}' && groups.length > 0) {
      closeGroup();
    } else if (ch === ',' && groups.length > 0) {
      const group = groups[groups.length - 1];
      group.exits.push(tail);
      tail = node();
      nodes[group.entry].eps.push(tail);
    } else {
      const literal = ch === '\\' && i + 1 < glob.length ? glob[++i] : ch;
      step((c) => c === literal);
    }
  }
  while (groups.length > 0) closeGroup(); // an unclosed group ends with the pattern
  return { nodes, accept: tail };
}

function escapeChar(ch) {
  return /[\\^$.*+?()[\]{}|/]/.test(ch) ? `\\${ch}` : ch;
}

// The regular expression of a pattern with one `*` at most and no `**` or {…}: it cannot
// backtrack more than the name's length times the pattern's, and runs faster than the
// automaton. Null for any other pattern.
function simpleExpression(glob) {
  let out = '';
  let stars = 0;
  for (let i = 0; i < glob.length; i++) {
    const ch = glob[i];
    if (ch === '*') {
      if (++stars > 1) return null;
      out += '[^/]*';
    } else if (ch === '{') {
      return null;
    } else if (ch === '?') {
      out += '[^/]';
    } else if (ch === '[') {
      const close = glob.indexOf(']', i + 2);
      if (close === -1) {
        out += '\\[';
        continue;
      }
      let body = glob.slice(i + 1, close);
      if (body[0] === '!') body = `^${body.slice(1)}`;
      out += `(?!/)[${body.replace(/\\/g, '\\\\')}]`;
      i = close;
    } else if (ch === '\\' && i + 1 < glob.length) {
      out += escapeChar(glob[++i]);
    } else {
      out += escapeChar(ch);
    }
  }
  try {
    const re = new RegExp(`^${out}$`);
    re.test(''); // compiled now: one too large throws here, not while matching
    return re;
  } catch {
    return null; // [z-a], or too large: as the automaton takes it
  }
}

// A matcher with the `test(subject)` of a regular expression matching whole subjects.
function compile(glob) {
  const simple = simpleExpression(glob);
  if (simple !== null) return simple;
  let built;
  try {
    built = automaton(glob);
  } catch {
    // A class such as [z-a] is no valid class: the pattern is then taken literally.
    return { test: (subject) => subject === glob };
  }
  const { nodes, accept } = built;
  const mark = new Int32Array(nodes.length).fill(-1);
  const pending = [];
  // Adds `start` and every node reached from it without reading a character to `live`.
  const add = (start, live, stamp) => {
    pending.push(start);
    while (pending.length > 0) {
      const n = pending.pop();
      if (mark[n] === stamp) continue;
      mark[n] = stamp;
      live.push(n);
      const eps = nodes[n].eps;
      for (let k = 0; k < eps.length; k++) if (mark[eps[k]] !== stamp) pending.push(eps[k]);
    }
  };
  return {
    test(subject) {
      mark.fill(-1);
      let live = [];
      add(0, live, 0);
      for (let i = 0; i < subject.length && live.length > 0; i++) {
        const c = subject[i];
        const next = [];
        for (const n of live) {
          for (const [test, to] of nodes[n].edges) if (test(c)) add(to, next, i + 1);
        }
        live = next;
      }
      return live.includes(accept);
    },
  };
}

// A matcher of --include/--exclude patterns: a pattern without '/' matches a file's name at any
// depth (`*.test.ts`), one with '/' the path relative to the checked directory (`src/**/*.ts`);
// a leading './' or '/' is dropped.
function pathMatcher(globs) {
  const byName = [];
  const byPath = [];
  for (let glob of globs) {
    glob = glob.replace(/^\.?\//, '');
    if (glob.endsWith('/')) glob += '**';
    (glob.includes('/') ? byPath : byName).push(compile(glob));
  }
  return (relative) => {
    if (byPath.some((re) => re.test(relative))) return true;
    if (byName.length === 0) return false;
    const name = relative.slice(relative.lastIndexOf('/') + 1);
    return byName.some((re) => re.test(name));
  };
}

// The rules of one .gitignore file. `base` is its directory relative to the checked directory
// ('' for it); a file in a directory above that one has `base` '' and `prefix` the way down
// from its directory to the checked one ('pkg/app/'), as its patterns see paths from there.
function gitignoreRules(text, base, prefix = '') {
  const rules = [];
  for (let line of text.split(/\r?\n/)) {
    if (line === '' || line.startsWith('#')) continue;
    // Trailing spaces are dropped unless escaped (counted by hand: a pattern for it backtracks
    // over a long run of spaces).
    let end = line.length;
    while (end > 0 && /\s/.test(line[end - 1])) end--;
    if (end < line.length && end > 0 && line[end - 1] === '\\') end++;
    line = line.slice(0, end);
    if (line === '') continue;
    let negate = false;
    if (line.startsWith('!')) {
      negate = true;
      line = line.slice(1);
    } else if (line.startsWith('\\!') || line.startsWith('\\#')) {
      line = line.slice(1);
    }
    let dirOnly = false;
    if (line.endsWith('/')) {
      dirOnly = true;
      line = line.slice(0, -1);
    }
    if (line === '') continue;
    // A slash other than a trailing one anchors the pattern to the file's directory.
    const anchored = line.includes('/');
    if (line.startsWith('/')) line = line.slice(1);
    rules.push({ negate, dirOnly, anchored, base, prefix, re: compile(line) });
  }
  return rules;
}

// Whether the entry at `relative` (from the checked directory; `name` its last segment) is
// ignored by `rules`, the last matching rule deciding, as git does.
function ignored(rules, relative, name, isDir) {
  let result = false;
  for (const rule of rules) {
    if (rule.dirOnly && !isDir) continue;
    let subject;
    if (!rule.anchored) {
      subject = name;
    } else if (rule.base === '') {
      subject = rule.prefix + relative;
    } else if (relative.startsWith(`${rule.base}/`)) {
      subject = relative.slice(rule.base.length + 1);
    } else {
      continue;
    }
    if (rule.re.test(subject)) result = !rule.negate;
  }
  return result;
}

module.exports = { compile, pathMatcher, gitignoreRules, ignored };
