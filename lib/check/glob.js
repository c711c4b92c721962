// Glob patterns as regular expressions over '/'-separated relative paths: `*` and `?` within a
// segment, `**` across segments, `[...]` classes and `{a,b}` choices.
'use strict';

function escape(ch) {
  return /[\\^$.*+?()[\]{}|/]/.test(ch) ? `\\${ch}` : ch;
}

// The source of a regular expression matching exactly the paths `glob` matches.
function globSource(glob) {
  let out = '';
  let depth = 0; // open {…} groups
  for (let i = 0; i < glob.length; i++) {
    const ch = glob[i];
    if (ch === '*') {
      if (glob[i + 1] === '*') {
        const atStart = i === 0 || glob[i - 1] === '/';
        let j = i + 2;
        if (atStart && glob[j] === '/') {
          out += '(?:[^/]*/)*'; // `**/`: any number of whole segments
          i = j;
          continue;
        }
        if (atStart && j === glob.length) {
          out += '.*'; // a trailing `**`: everything below
          i = j - 1;
          continue;
        }
        out += '[^/]*'; // `a**b` is `a*b`
        i++;
        continue;
      }
      out += '[^/]*';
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
      out += `[${body.replace(/\\/g, '\\\\')}]`;
      i = close;
    } else if (ch === '{') {
      depth++;
      out += '(?:';
    } else if (ch === '}' && depth > 0) {
      depth--;
      out += ')';
    } else if (ch === ',' && depth > 0) {
      out += '|';
    } else if (ch === '\\' && i + 1 < glob.length) {
      out += escape(glob[++i]);
    } else {
      out += escape(ch);
    }
  }
  while (depth-- > 0) out += ')';
  return out;
}

function compile(glob) {
  try {
    return new RegExp(`^${globSource(glob)}$`);
  } catch {
    // A class such as [z-a] is no valid expression: the pattern is then taken literally.
    return new RegExp(`^${[...glob].map(escape).join('')}$`);
  }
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
    // Trailing spaces are dropped unless escaped.
    line = line.replace(/(?<!\\)\s+$/, '');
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
