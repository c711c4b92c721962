#!/usr/bin/env node
// Builds the benchmark's workloads from the installed corpus: every request a package makes, as
// [baseDir, request] pairs, in a fixed order. Cached in bench/corpus/workload.json.
//
// For every package directory (all node_modules trees, scoped and nested, in sorted order):
//   - each of its `dependencies`, and each installed `peerDependency`, from the package directory;
//   - the specifiers written in up to FILES_PER_PACKAGE of its .js/.mjs/.cjs files, from the
//     file's directory. ESM files (import, export ... from, import('literal')) are read with
//     es-module-lexer; in CommonJS files the require('literal') calls are found by the small
//     tokenizer below (it skips comments, strings, template literals and regular expressions,
//     since cjs-module-lexer reports only re-exports), together with cjs-module-lexer's
//     `reexports`.
// The `require` workload holds the dependencies and the CommonJS requests; the `import` workload
// holds the dependencies, the ESM requests and the import() calls of any file.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { builtinModules } = require('node:module');

const benchDir = __dirname;
// MODPATH_BENCH_CORPUS names another corpus laid out the same way (a package-lock.json beside
// its node_modules), as CI's comparison of the WebAssembly build uses a copy of this checkout's.
const corpusDir = process.env.MODPATH_BENCH_CORPUS
  ? path.resolve(process.env.MODPATH_BENCH_CORPUS)
  : path.join(benchDir, 'corpus');
const cacheFile = path.join(corpusDir, 'workload.json');

// Bump when the generator's rules change, so cached workloads are rebuilt.
const GENERATOR_VERSION = 3;
const FILES_PER_PACKAGE = 200;
const MAX_FILE_BYTES = 512 * 1024;

const builtins = new Set(builtinModules);

function byName(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

function readdirSorted(dir) {
  try {
    return fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => byName(a.name, b.name));
  } catch {
    return [];
  }
}

function isDirectory(p) {
  try {
    return fs.statSync(p).isDirectory();
  } catch {
    return false;
  }
}

// Every package directory under `nodeModules`, depth first: a package, then its own
// node_modules. Symbolic links are followed once; a directory seen before is skipped.
function collectPackages(nodeModules, out, seen) {
  for (const entry of readdirSorted(nodeModules)) {
    if (entry.name.startsWith('.')) continue;
    const p = path.join(nodeModules, entry.name);
    if (entry.name.startsWith('@')) {
      for (const scoped of readdirSorted(p)) {
        if (!scoped.name.startsWith('.')) visitPackage(path.join(p, scoped.name), out, seen);
      }
    } else {
      visitPackage(p, out, seen);
    }
  }
  return out;
}

function visitPackage(dir, out, seen) {
  if (!isDirectory(dir) || !fs.existsSync(path.join(dir, 'package.json'))) return;
  const real = fs.realpathSync(dir);
  if (seen.has(real)) return;
  seen.add(real);
  out.push(dir);
  const nested = path.join(dir, 'node_modules');
  if (isDirectory(nested)) collectPackages(nested, out, seen);
}

function readManifest(dir) {
  try {
    return JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
  } catch {
    return {};
  }
}

// Whether `name` is installed where a lookup from `dir` would find it (within the corpus).
function installedFrom(dir, name) {
  for (let d = dir; d.startsWith(corpusDir); d = path.dirname(d)) {
    if (fs.existsSync(path.join(d, 'node_modules', name, 'package.json'))) return true;
    if (d === corpusDir) break;
  }
  return false;
}

// The package's own script files, sorted; nested node_modules are other packages.
function collectScripts(dir, out) {
  for (const entry of readdirSorted(dir)) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'node_modules' && !entry.name.startsWith('.')) collectScripts(p, out);
    } else if (entry.isFile() && /\.[cm]?js$/.test(entry.name) && !/\.d\.[cm]?ts$/.test(entry.name)) {
      out.push(p);
    }
  }
  return out;
}

// At most `cap` files spread evenly over the sorted list, so one large package does not fill
// the workload with a single folder of its tree.
function spread(files, cap) {
  if (files.length <= cap) return files;
  const picked = [];
  for (let i = 0; i < cap; i++) picked.push(files[Math.floor((i * files.length) / cap)]);
  return picked;
}

function skipSpecifier(s) {
  if (typeof s !== 'string' || s.length === 0 || /[\r\n\0]/.test(s)) return true;
  if (/^[a-zA-Z][a-zA-Z\d+.-]*:/.test(s)) return true; // node:, data:, http:, file: and the like
  return builtins.has(s);
}

// ---------------------------------------------------------------------------------------------
// The CommonJS require() finder: a tokenizer that knows just enough JavaScript to tell code from
// comments, strings, template literals and regular expressions, and reports every
// `require(<string literal>)` that is not a member call (`x.require(...)`).

const KEYWORDS_BEFORE_EXPRESSION = new Set([
  'return', 'typeof', 'instanceof', 'in', 'of', 'new', 'delete', 'void', 'throw', 'case', 'do',
  'else', 'yield', 'await',
]);

function isIdentStart(c) {
  return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || c === 36 || c === 95 || c >= 128 ||
    c === 92;
}

function isIdentPart(c) {
  return isIdentStart(c) || (c >= 48 && c <= 57);
}

function isSpace(c) {
  return c === 32 || c === 9 || c === 10 || c === 13 || c === 11 || c === 12 || c === 0xa0 ||
    c === 0xfeff || c === 0x2028 || c === 0x2029;
}

// Skips white space and comments from `i`; answers the next position of code.
function skipTrivia(src, i) {
  const n = src.length;
  while (i < n) {
    const c = src.charCodeAt(i);
    if (isSpace(c)) {
      i++;
    } else if (c === 47 && src.charCodeAt(i + 1) === 47) {
      while (i < n && src.charCodeAt(i) !== 10) i++;
    } else if (c === 47 && src.charCodeAt(i + 1) === 42) {
      const end = src.indexOf('*/', i + 2);
      i = end < 0 ? n : end + 2;
    } else {
      break;
    }
  }
  return i;
}

// Reads the quoted string starting at `i` (the quote); answers [end position after the closing
// quote, decoded text], or [end, null] when it is unterminated on its line or has `${`.
function readString(src, i) {
  const quote = src.charCodeAt(i);
  const n = src.length;
  let text = '';
  let j = i + 1;
  while (j < n) {
    const c = src.charCodeAt(j);
    if (c === quote) return [j + 1, text];
    if (c === 92) {
      const e = src[j + 1];
      j += 2;
      switch (e) {
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'v': text += '\v'; break;
        case '0': text += '\0'; break;
        case '\r': if (src[j] === '\n') j++; break;
        case '\n': case '\u2028': case '\u2029': break;
        case 'x': text += String.fromCharCode(parseInt(src.substr(j, 2), 16)); j += 2; break;
        case 'u':
          if (src[j] === '{') {
            const close = src.indexOf('}', j);
            text += String.fromCodePoint(parseInt(src.slice(j + 1, close), 16));
            j = close + 1;
          } else {
            text += String.fromCharCode(parseInt(src.substr(j, 4), 16));
            j += 4;
          }
          break;
        default: text += e === undefined ? '' : e;
      }
      continue;
    }
    if (quote !== 96 && (c === 10 || c === 13)) return [j, null];
    if (quote === 96 && c === 36 && src.charCodeAt(j + 1) === 123) return [j, null];
    text += src[j];
    j++;
  }
  return [n, null];
}

// Scans a template literal's text from `i` (just after "`" or after the "}" closing a
// substitution); answers [position, true] at a "${" that opens a substitution, or
// [position after the closing "`", false].
function scanTemplate(src, i) {
  const n = src.length;
  while (i < n) {
    const c = src.charCodeAt(i);
    if (c === 92) {
      i += 2;
    } else if (c === 96) {
      return [i + 1, false];
    } else if (c === 36 && src.charCodeAt(i + 1) === 123) {
      return [i + 2, true];
    } else {
      i++;
    }
  }
  return [n, false];
}

// Tries a regular expression literal at `i` (the "/"); answers the position after its flags, or
// -1 when none closes on this line (then the "/" was a division after all).
function scanRegex(src, i) {
  const n = src.length;
  let inClass = false;
  let j = i + 1;
  while (j < n) {
    const c = src.charCodeAt(j);
    if (c === 10 || c === 13 || c === 0x2028 || c === 0x2029) return -1;
    if (c === 92) {
      const next = src.charCodeAt(j + 1);
      if (next === 10 || next === 13) return -1;
      j += 2;
      continue;
    }
    if (inClass) {
      if (c === 93) inClass = false;
    } else if (c === 91) {
      inClass = true;
    } else if (c === 47) {
      j++;
      while (j < n && isIdentPart(src.charCodeAt(j))) j++;
      return j;
    }
    j++;
  }
  return -1;
}

// The literal of `require(<literal>)` when the call starts at `i` (just after the identifier).
function requireArgument(src, i) {
  i = skipTrivia(src, i);
  if (src.charCodeAt(i) !== 40) return null;
  i = skipTrivia(src, i + 1);
  const q = src.charCodeAt(i);
  if (q !== 39 && q !== 34 && q !== 96) return null;
  const [end, text] = readString(src, i);
  if (text === null) return null;
  return src.charCodeAt(skipTrivia(src, end)) === 41 ? text : null;
}

function scanRequires(src) {
  const found = [];
  const n = src.length;
  let i = src.startsWith('#!') ? src.indexOf('\n') : 0;
  if (i < 0) return found;
  let regexAllowed = true; // whether a "/" here starts a regular expression
  let afterDot = false; // whether the last token was "." or "?."
  let depth = 0; // open braces
  const templates = []; // brace depths at which template substitutions were opened
  while (i < n) {
    const c = src.charCodeAt(i);
    if (isSpace(c)) {
      i++;
      continue;
    }
    if (c === 47) {
      const next = src.charCodeAt(i + 1);
      if (next === 47 || next === 42) {
        i = skipTrivia(src, i);
        continue;
      }
      if (regexAllowed) {
        const end = scanRegex(src, i);
        if (end >= 0) {
          i = end;
          regexAllowed = false;
          afterDot = false;
          continue;
        }
      }
      i++;
      regexAllowed = true;
      afterDot = false;
      continue;
    }
    if (c === 39 || c === 34) {
      const [end] = readString(src, i);
      i = end;
      regexAllowed = false;
      afterDot = false;
      continue;
    }
    if (c === 96) {
      const [end, opened] = scanTemplate(src, i + 1);
      i = end;
      if (opened) {
        templates.push(depth);
        regexAllowed = true;
      } else {
        regexAllowed = false;
      }
      afterDot = false;
      continue;
    }
    if (isIdentStart(c)) {
      const start = i;
      i++;
      while (i < n && isIdentPart(src.charCodeAt(i))) i++;
      const word = src.slice(start, i);
      if (word === 'require' && !afterDot) {
        const arg = requireArgument(src, i);
        if (arg !== null) found.push(arg);
      }
      regexAllowed = !afterDot && KEYWORDS_BEFORE_EXPRESSION.has(word);
      afterDot = false;
      continue;
    }
    if (c >= 48 && c <= 57) {
      i++;
      while (i < n && (isIdentPart(src.charCodeAt(i)) || src.charCodeAt(i) === 46)) i++;
      regexAllowed = false;
      afterDot = false;
      continue;
    }
    i++;
    afterDot = false;
    if (c === 125) {
      if (templates.length > 0 && templates[templates.length - 1] === depth) {
        templates.pop();
        const [end, opened] = scanTemplate(src, i);
        i = end;
        if (opened) {
          templates.push(depth);
          regexAllowed = true;
        } else {
          regexAllowed = false;
        }
        continue;
      }
      depth--;
      regexAllowed = true;
    } else if (c === 123) {
      depth++;
      regexAllowed = true;
    } else if (c === 41 || c === 93) {
      regexAllowed = false;
    } else if (c === 46) {
      // "." (and the "." of "?."); a number such as ".5" was read above only after a digit.
      const next = src.charCodeAt(i);
      if (next >= 48 && next <= 57) {
        while (i < n && isIdentPart(src.charCodeAt(i))) i++;
        regexAllowed = false;
      } else {
        afterDot = src.charCodeAt(i) !== 46; // "..." spreads an expression
        if (!afterDot) i += 2;
        regexAllowed = !afterDot;
      }
    } else {
      regexAllowed = true;
    }
  }
  return found;
}

// ---------------------------------------------------------------------------------------------

function corpusKey() {
  const h = crypto.createHash('sha256');
  h.update(`generator ${GENERATOR_VERSION}\n`);
  h.update(builtinModules.join(',') + '\n');
  h.update(fs.readFileSync(path.join(corpusDir, 'package-lock.json')));
  return h.digest('hex');
}

async function generate() {
  const esm = require('es-module-lexer');
  const cjs = require('cjs-module-lexer');
  await esm.init;
  if (cjs.init) await cjs.init();

  const packages = collectPackages(path.join(corpusDir, 'node_modules'), [], new Set());
  const dirs = [];
  const dirIndex = new Map();
  const lists = { require: [], import: [] };
  const seen = { require: new Set(), import: new Set() };
  let files = 0;
  let lexFailures = 0;

  function add(style, baseDir, request) {
    if (skipSpecifier(request)) return;
    let d = dirIndex.get(baseDir);
    if (d === undefined) {
      d = dirs.length;
      dirs.push(path.relative(corpusDir, baseDir));
      dirIndex.set(baseDir, d);
    }
    const key = `${d}\0${request}`;
    if (seen[style].has(key)) return;
    seen[style].add(key);
    lists[style].push([d, request]);
  }

  for (const pkg of packages) {
    const manifest = readManifest(pkg);
    const deps = Object.keys(manifest.dependencies || {});
    for (const name of Object.keys(manifest.peerDependencies || {})) {
      if (!deps.includes(name) && installedFrom(pkg, name)) deps.push(name);
    }
    for (const name of deps) {
      add('require', pkg, name);
      add('import', pkg, name);
    }

    const scripts = collectScripts(pkg, []).filter((f) => {
      try {
        return fs.statSync(f).size <= MAX_FILE_BYTES;
      } catch {
        return false;
      }
    });
    for (const file of spread(scripts, FILES_PER_PACKAGE)) {
      files++;
      const src = fs.readFileSync(file, 'utf8');
      const base = path.dirname(file);
      let imports = [];
      let moduleSyntax = file.endsWith('.mjs');
      try {
        const parsed = esm.parse(src, file);
        imports = parsed[0];
        moduleSyntax = moduleSyntax || parsed[3] === true;
      } catch {
        lexFailures++;
      }
      if (moduleSyntax) {
        for (const imp of imports) if (imp.d !== -2) add('import', base, imp.n);
        continue;
      }
      for (const imp of imports) if (imp.d >= 0) add('import', base, imp.n);
      for (const request of scanRequires(src)) add('require', base, request);
      try {
        for (const request of cjs.parse(src).reexports) add('require', base, request);
      } catch {
        lexFailures++;
      }
    }
  }

  return {
    key: corpusKey(),
    packages: packages.length,
    files,
    lexFailures,
    dirs,
    require: lists.require,
    import: lists.import,
  };
}

function expand(data) {
  const dirs = data.dirs.map((d) => path.join(corpusDir, d));
  const pairs = (list) => list.map(([d, request]) => [dirs[d], request]);
  return {
    packages: data.packages,
    files: data.files,
    require: pairs(data.require),
    import: pairs(data.import),
  };
}

// The workloads, from the cache when it was made from the same corpus by the same rules.
async function load({ force = false } = {}) {
  if (!fs.existsSync(path.join(corpusDir, 'node_modules'))) {
    throw new Error('the corpus is not installed: run `node bench/setup.js` first');
  }
  if (!force) {
    try {
      const data = JSON.parse(fs.readFileSync(cacheFile, 'utf8'));
      if (data.key === corpusKey()) return expand(data);
    } catch {}
  }
  const data = await generate();
  fs.writeFileSync(cacheFile, JSON.stringify(data));
  return expand(data);
}

// Reads the cache only, without the lexers: for child processes measuring memory.
function loadCached() {
  return expand(JSON.parse(fs.readFileSync(cacheFile, 'utf8')));
}

module.exports = { load, loadCached, scanRequires, corpusDir };

if (require.main === module) {
  const force = process.argv.includes('--force');
  const t0 = process.hrtime.bigint();
  load({ force }).then((w) => {
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    process.stdout.write(
      `${w.packages} packages, ${w.files} files read; require workload ${w.require.length} ` +
        `requests, import workload ${w.import.length} requests (${ms.toFixed(0)} ms)\n`,
    );
  });
}
