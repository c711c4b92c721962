// The module requests of one source file, found with oxc-parser: static imports and re-exports,
// import() and require() with a literal, TypeScript's `import x = require()` and `import("x")`
// types, each with its position, the syntax that made it and whether only types come through it.
'use strict';

const path = require('node:path');

let oxc = null;
let rawTransfer = false;
let lazy = false; // whether the tree can be left in the parser's buffer (below)
// The version the reading below is written for, as package.json pins it.
const PARSER_VERSION = require('../../package.json').peerDependencies['oxc-parser'];

// oxc-parser is an optional peer dependency, installed by those who run this command; nothing
// else loads it, so a resolver's install never needs it.
function parser() {
  if (oxc === null) {
    try {
      oxc = require('oxc-parser');
    } catch (err) {
      // The command line puts "modpath check: " before this; the message does not repeat it.
      const e = new Error(
        'the oxc-parser package does not load here ' +
          `(${err.message.split('\n')[0]}): install it beside modpath with ` +
          `\`npm install --save-dev oxc-parser@${PARSER_VERSION}\` (it runs on Node.js ^20.19 ` +
          'or >=22.12); only modpath check uses it',
        { cause: err },
      );
      e.code = 'MODPATH_PARSER_MISSING';
      throw e;
    }
    rawTransfer = oxc.rawTransferSupported();
    lazy = rawTransfer && typeof oxc.experimentalGetLazyVisitor === 'function';
  }
  return oxc;
}

// Where the platform allows, the tree stays in the parser's buffer and is not built as
// objects. Static imports, re-exports and import() come from the parser's module record;
// require() and TypeScript's forms are found by going down from the root only into the nodes
// whose span holds an occurrence of `require` or `import` in the text, so that only those
// nodes become objects. Several times faster than building or visiting the whole tree. The
// nodes here carry the parser's own names (StringLiteral, IdentifierReference).

const childKeys = new Map(); // by node class: the getters that may hold child nodes
const NOT_CHILDREN = new Set(['constructor', 'start', 'end', 'type', 'toJSON']);
function keysOf(node) {
  const proto = Object.getPrototypeOf(node);
  let keys = childKeys.get(proto);
  if (keys === undefined) {
    keys = Object.getOwnPropertyNames(proto).filter((k) => !NOT_CHILDREN.has(k));
    childKeys.set(proto, keys);
  }
  return keys;
}

function lazyLiteral(node) {
  if (node == null) return null;
  if (node.quasis !== undefined) {
    return node.expressions.length === 0 ? (node.quasis[0].value.cooked ?? null) : null;
  }
  return typeof node.value === 'string' && node.raw !== undefined ? node.value : null;
}

function lazyReport(node, kind, typeOnly, found) {
  const value = lazyLiteral(node);
  if (value !== null) found(value, node.start, kind, typeOnly);
}

// The first index of `offsets` at or after `from` whose value is at least `start`.
function firstAtLeast(offsets, from, to, start) {
  let lo = from;
  let hi = to;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid] < start) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Goes down from `root` with a stack of its own (node, lo, hi: the node's span holds
// offsets[lo..hi)), so that deeply nested code does not exhaust the call stack.
function descendFrom(root, ctx) {
  const work = [root, 0, ctx.offsets.length];
  while (work.length > 0) {
    const hi = work.pop();
    const lo = work.pop();
    descend(work.pop(), ctx, lo, hi, work);
  }
}

// Looks at `node`, whose span holds offsets[lo..hi), and pushes the children to go down into.
function descend(node, ctx, lo, hi, work) {
  const { offsets, found } = ctx;
  switch (node.constructor.name) {
    case 'CallExpression': {
      const callee = node.callee;
      if (callee.name === 'require' && node.arguments.length === 1) {
        lazyReport(node.arguments[0], 'require', false, found);
      }
      break;
    }
    case 'TSImportEqualsDeclaration': {
      const ref = node.moduleReference;
      if (ref.expression !== undefined) {
        lazyReport(ref.expression, 'require', node.importKind === 'type', found);
        return;
      }
      break;
    }
    case 'TSImportType':
      lazyReport(node.source, 'import', true, found);
      break;
    case 'VariableDeclarator':
      if (ctx.typescript) annotationTypes(node, ctx, lo, hi);
      break;
    case 'StringLiteral':
    case 'TemplateElement':
    case 'RegExpLiteral':
    case 'JSXText':
      return; // the occurrence is text, not code
    default:
      break;
  }
  // The getters do not always come in the order of the source (a class's decorators), so each
  // child looks for its offsets in the whole range.
  for (const key of keysOf(node)) {
    const child = node[key];
    if (child === null || typeof child !== 'object') continue;
    if (Array.isArray(child)) {
      if (child.length === 0) continue;
      const first = child[0];
      const from = first === null ? lo : firstAtLeast(offsets, lo, hi, first.start);
      if (from < hi) descendArray(child, ctx, from, hi, work);
    } else if (typeof child.start === 'number') {
      const from = firstAtLeast(offsets, lo, hi, child.start);
      const to = firstAtLeast(offsets, from, hi, child.end);
      if (to > from) work.push(child, from, to);
    }
  }
}

// Pushes the elements of `array` (in source order, null for a hole) that hold offsets of
// [lo, hi).
function descendArray(array, ctx, lo, hi, work) {
  const offsets = ctx.offsets;
  const n = array.length;
  let i = 0; // the elements before i hold none of the offsets left
  while (lo < hi && i < n) {
    const target = offsets[lo];
    // The last element from i on that starts at or before the offset.
    let a = i;
    let b = n - 1;
    while (a < b) {
      const mid = (a + b + 1) >> 1;
      let probe = mid;
      while (probe <= b && array[probe] === null) probe++;
      if (probe <= b && array[probe].start <= target) a = probe;
      else b = mid - 1;
    }
    const el = array[a];
    if (el === null) {
      i = a + 1;
    } else if (el.start > target || el.end <= target) {
      lo++; // the offset lies between elements: in none of them
      i = a;
    } else {
      const end = firstAtLeast(offsets, lo, hi, el.end);
      work.push(el, lo, end);
      lo = end;
      i = a + 1;
    }
  }
}

// The buffer's variable declarator does not lead to the type annotation of its name
// (`let v: import("./t").T`): an occurrence there is found by parsing the declarator alone.
function annotationTypes(node, ctx, lo, hi) {
  const { offsets, text } = ctx;
  const limit = node.init === null ? node.end : node.init.start;
  const from = firstAtLeast(offsets, lo, hi, node.id.end);
  if (from >= hi || offsets[from] >= limit) return;
  const prefix = 'let ';
  const shift = node.start - prefix.length;
  const declared = text.slice(node.start, limit).replace(/\s*=\s*$/, '');
  const snippet = parser().parseSync('annotation.ts', `${prefix}${declared};`, {
    lang: 'ts',
    sourceType: 'module',
    preserveParens: false,
  });
  visit(snippet.program, (literal, kind, typeOnly) => {
    if (kind === 'import' && typeOnly)
      ctx.found(literalValue(literal), literal.start + shift, kind, true);
  });
}

function lazyRequests(program, text, typescript, found) {
  const offsets = [];
  const re = typescript ? /\b(?:require|import)\b/g : /\brequire\b/g;
  for (let m = re.exec(text); m !== null; m = re.exec(text)) offsets.push(m.index);
  if (offsets.length > 0) descendFrom(program, { offsets, found, text, typescript });
}

const ESCAPES = { n: '\n', t: '\t', r: '\r', b: '\b', f: '\f', v: '\v', 0: '\0' };

// The value of the source text of a string literal or of a template without substitutions;
// null for any other expression.
function literalText(source) {
  const quote = source[0];
  if (quote !== "'" && quote !== '"' && quote !== '`') return null;
  let escaped = false;
  for (let i = 1; i < source.length; i++) {
    const ch = source[i];
    if (ch === '\\') {
      escaped = true;
      i++;
    } else if (ch === quote) {
      if (i !== source.length - 1) return null; // 'a' + 'b' and the like
    } else if (quote === '`' && ch === '$' && source[i + 1] === '{') {
      return null; // a substitution
    }
  }
  if (source.length < 2 || source[source.length - 1] !== quote) return null;
  const body = source.slice(1, -1);
  if (!escaped) return body;
  return body.replace(
    /\\(u\{[0-9a-fA-F]+\}|u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|\r\n|[\s\S])/g,
    (_, e) => {
      if ((e[0] === 'u' && e.length > 1) || (e[0] === 'x' && e.length > 1)) {
        return String.fromCodePoint(parseInt(e.replace(/[ux{}]/g, ''), 16));
      }
      if (e === '\n' || e === '\r' || e === '\r\n' || e === '\u2028' || e === '\u2029') return '';
      return ESCAPES[e] ?? e;
    },
  );
}

// Whether the statement at `start` is `import type …` or `export type …`. Only those are
// type-only: `import { type A } from 'x'` stays as `import {} from 'x'` under TypeScript's
// verbatimModuleSyntax, so 'x' is still loaded.
const TYPE_STATEMENT = {
  import: /import\s+type\b(?!\s*(?:from\b|,|=))/y,
  export: /export\s+type\b(?!\s*(?:from\b|,|=))/y,
};
function typeStatement(text, start, keyword) {
  const re = TYPE_STATEMENT[keyword];
  re.lastIndex = start;
  return re.test(text);
}

// The requests of the module record: [value, start, kind, typeOnly].
function fromModuleRecord(module, text, found) {
  const seen = new Set();
  for (const entry of module.staticImports) {
    const request = entry.moduleRequest;
    const entries = entry.entries;
    seen.add(request.start);
    found(
      request.value,
      request.start,
      'import',
      entries.length > 0 &&
        entries.every((e) => e.isType) &&
        typeStatement(text, entry.start, 'import'),
    );
  }
  for (const statement of module.staticExports) {
    // One statement names one module; all its names being types makes it type-only.
    let request = null;
    let typeOnly = true;
    for (const e of statement.entries) {
      if (e.moduleRequest === null) continue;
      request = e.moduleRequest;
      if (!e.isType) typeOnly = false;
    }
    // `import { a } from 'x'; export { a }` exports from 'x' too: one request, already found.
    if (request !== null && !seen.has(request.start)) {
      found(
        request.value,
        request.start,
        'import',
        typeOnly && typeStatement(text, statement.start, 'export'),
      );
    }
  }
  for (const entry of module.dynamicImports) {
    const { start, end } = entry.moduleRequest;
    const value = literalText(text.slice(start, end));
    if (value !== null) found(value, start, 'import', false);
  }
}

function languageOf(file) {
  if (/\.d\.[mc]?ts$/.test(file)) return 'dts';
  switch (path.extname(file)) {
    case '.ts':
    case '.mts':
    case '.cts':
      return 'ts';
    case '.tsx':
      return 'tsx';
    default:
      return 'jsx'; // JavaScript with JSX allowed, as .js files of React projects hold it
  }
}

function sourceTypeOf(file) {
  switch (path.extname(file)) {
    case '.mjs':
    case '.mts':
      return 'module';
    case '.cjs':
    case '.cts':
      return 'commonjs';
    default:
      return 'unambiguous';
  }
}

// The string a literal argument stands for: a string literal, or a template without
// substitutions; null for anything computed.
function literalValue(node) {
  if (node == null) return null;
  if (node.type === 'Literal') return typeof node.value === 'string' ? node.value : null;
  if (node.type === 'TemplateLiteral' && node.expressions.length === 0) {
    return node.quasis[0].value.cooked ?? null;
  }
  return null;
}

// Calls `found(node, kind, typeOnly)` for the literal of each request under `root`.
function visit(root, found) {
  const stack = [root];
  while (stack.length > 0) {
    const node = stack.pop();
    if (Array.isArray(node)) {
      for (let i = node.length - 1; i >= 0; i--) {
        const child = node[i];
        if (child !== null && typeof child === 'object') stack.push(child);
      }
      continue;
    }
    switch (node.type) {
      case 'ImportDeclaration':
        found(node.source, 'import', node.importKind === 'type');
        continue;
      case 'ExportAllDeclaration':
        found(node.source, 'import', node.exportKind === 'type');
        continue;
      case 'ExportNamedDeclaration':
        if (node.source) {
          found(node.source, 'import', node.exportKind === 'type');
          continue;
        }
        break;
      case 'ImportExpression':
        if (literalValue(node.source) !== null) found(node.source, 'import', false);
        break;
      case 'CallExpression':
        if (
          node.callee.type === 'Identifier' &&
          node.callee.name === 'require' &&
          node.arguments.length === 1 &&
          literalValue(node.arguments[0]) !== null
        ) {
          found(node.arguments[0], 'require', false);
        }
        break;
      case 'TSImportEqualsDeclaration':
        if (node.moduleReference.type === 'TSExternalModuleReference') {
          found(node.moduleReference.expression, 'require', node.importKind === 'type');
          continue;
        }
        break;
      case 'TSImportType':
        if (literalValue(node.source) !== null) found(node.source, 'import', true);
        break;
      default:
        break;
    }
    for (const key in node) {
      const value = node[key];
      if (value !== null && typeof value === 'object') stack.push(value);
    }
  }
}

// Replaces the offset in slot 1 of each entry (sorted by it) with its line and column, both
// from 1, columns in UTF-16 units as editors and ESLint count them. The text is scanned only
// as far as the last offset: imports mostly stand at the top of a file.
function placeAll(text, entries) {
  if (entries.length === 0) return;
  let line = 1;
  let lineStart = 0;
  if (!text.includes('\r') && !text.includes('\u2028') && !text.includes('\u2029')) {
    // Only \n (asked by string searches, much faster here than a pattern): found by the string
    // search too.
    let next = text.indexOf('\n');
    for (const entry of entries) {
      const offset = entry[1];
      while (next !== -1 && next < offset) {
        line++;
        lineStart = next + 1;
        next = text.indexOf('\n', lineStart);
      }
      entry.splice(1, 1, line, offset - lineStart + 1);
    }
    return;
  }
  const re = /\r\n?|[\n\u2028\u2029]/g;
  let next = re.exec(text);
  for (const entry of entries) {
    const offset = entry[1];
    while (next !== null && next.index < offset) {
      line++;
      lineStart = next.index + next[0].length;
      next = re.exec(text);
    }
    entry.splice(1, 1, line, offset - lineStart + 1);
  }
}

// The parser's own words when the address space for its transfer buffer is not to be had.
function isBufferRefused(err) {
  return err instanceof Error && /allocate raw transfer buffer/i.test(err.message);
}

// { imports: [[request, line, column, kind, typeOnly]], errors: [[message, line, column]] }.
// `lazy: false` builds the whole tree even where the buffer could be visited in place.
function extract(file, text, { inPlace: wanted = true } = {}) {
  const { parseSync } = parser();
  const inPlace = wanted && lazy;
  const options = { lang: languageOf(file), sourceType: sourceTypeOf(file), preserveParens: false };
  if (inPlace) options.experimentalLazy = true;
  else options.rawTransfer = rawTransfer;
  let result;
  try {
    result = parseSync(file, text, options);
  } catch (err) {
    if (!(inPlace || options.rawTransfer) || !isBufferRefused(err)) throw err;
    // Parsing into the buffer reserves several GiB of address space at once, which a limit
    // (ulimit -v) of 8 GiB or less refuses: from here on every tree is built as objects.
    rawTransfer = false;
    lazy = false;
    return extract(file, text, { inPlace: false });
  }
  if (
    result.errors.length > 0 &&
    options.sourceType === 'unambiguous' &&
    !result.module.hasModuleSyntax
  ) {
    // A script that fails as a script, such as one returning at the top level as CommonJS may.
    const again = parseSync(file, text, { ...options, sourceType: 'commonjs' });
    if (again.errors.length === 0) {
      if (inPlace) result.dispose();
      result = again;
    } else if (inPlace) {
      again.dispose();
    }
  }
  const imports = [];
  // A declaration file holds nothing but types.
  const declarations = /\.d\.[mc]?ts$/.test(file);
  // The parser recovers from `import x from ;` with a request '' where the text holds none: a
  // request is taken only where its literal opens in the text.
  const written = (start) => {
    const c = text.charCodeAt(start);
    return c === 39 || c === 34 || c === 96; // ' " `
  };
  if (inPlace) {
    const found = (value, start, kind, typeOnly) => {
      if (written(start)) imports.push([value, start, kind, typeOnly || declarations]);
    };
    fromModuleRecord(result.module, text, found);
    lazyRequests(result.program, text, options.lang !== 'jsx', found);
  } else {
    visit(result.program, (literal, kind, typeOnly) => {
      if (written(literal.start)) {
        imports.push([literalValue(literal), literal.start, kind, typeOnly || declarations]);
      }
    });
  }
  const errors = [];
  for (const e of result.errors) {
    if (e.severity !== 'Error') continue;
    const label = e.labels && e.labels[0];
    errors.push([e.message, label ? label.start : 0]);
  }
  imports.sort((x, y) => x[1] - y[1]);
  placeAll(text, imports);
  errors.sort((x, y) => x[1] - y[1]);
  placeAll(text, errors);
  if (inPlace) result.dispose(); // its buffer goes back to the parser for the next file
  return { imports, errors };
}

module.exports = { extract, parser };
