// The module requests of one source file, found with oxc-parser: static imports and re-exports,
// import() and require() with a literal, TypeScript's `import x = require()` and `import("x")`
// types, each with its position, the syntax that made it and whether only types come through it.
'use strict';

const path = require('node:path');

let oxc = null;
let rawTransfer = false;

// oxc-parser is an optional dependency; only this command loads it.
function parser() {
  if (oxc === null) {
    try {
      oxc = require('oxc-parser');
    } catch (err) {
      const e = new Error(
        'modpath check needs the oxc-parser package, an optional dependency of modpath that ' +
          `is not installed here (${err.message.split('\n')[0]}); install it with ` +
          '`npm install oxc-parser`',
        { cause: err },
      );
      e.code = 'MODPATH_PARSER_MISSING';
      throw e;
    }
    rawTransfer = oxc.rawTransferSupported();
  }
  return oxc;
}

function languageOf(file) {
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

const onlyTypes = (specifiers, kindKey) =>
  specifiers.length > 0 && specifiers.every((s) => s[kindKey] === 'type');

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
        found(node.source, 'import',
          node.importKind === 'type' || onlyTypes(node.specifiers, 'importKind'));
        continue;
      case 'ExportAllDeclaration':
        found(node.source, 'import', node.exportKind === 'type');
        continue;
      case 'ExportNamedDeclaration':
        if (node.source) {
          found(node.source, 'import',
            node.exportKind === 'type' || onlyTypes(node.specifiers, 'exportKind'));
          continue;
        }
        break;
      case 'ImportExpression':
        if (literalValue(node.source) !== null) found(node.source, 'import', false);
        break;
      case 'CallExpression':
        if (node.callee.type === 'Identifier' && node.callee.name === 'require' &&
          node.arguments.length === 1 && literalValue(node.arguments[0]) !== null) {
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

// Line and column (both from 1, columns in UTF-16 units, as editors and ESLint count) of
// offsets into `text`, asked in any order.
function positions(text) {
  let starts = null;
  return (offset) => {
    if (starts === null) {
      starts = [0];
      const re = /\r\n|[\n\r\u2028\u2029]/g;
      for (let m = re.exec(text); m !== null; m = re.exec(text)) starts.push(m.index + m[0].length);
    }
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= offset) lo = mid;
      else hi = mid - 1;
    }
    return [lo + 1, offset - starts[lo] + 1];
  };
}

// { imports: [[request, line, column, kind, typeOnly]], errors: [[message, line, column]] }.
function extract(file, text) {
  const { parseSync } = parser();
  const options = { lang: languageOf(file), sourceType: sourceTypeOf(file), rawTransfer,
    preserveParens: false };
  let result = parseSync(file, text, options);
  if (result.errors.length > 0 && options.sourceType === 'unambiguous' &&
    !result.module.hasModuleSyntax) {
    // A script that fails as a script, such as one returning at the top level as CommonJS may.
    const again = parseSync(file, text, { ...options, sourceType: 'commonjs' });
    if (again.errors.length === 0) result = again;
  }
  const at = positions(text);
  const imports = [];
  visit(result.program, (literal, kind, typeOnly) => {
    const [line, column] = at(literal.start);
    imports.push([literalValue(literal), line, column, kind, typeOnly]);
  });
  const errors = [];
  for (const e of result.errors) {
    if (e.severity !== 'Error') continue;
    const label = e.labels && e.labels[0];
    const [line, column] = label ? at(label.start) : [1, 1];
    errors.push([e.message, line, column]);
  }
  imports.sort((a, b) => a[1] - b[1] || a[2] - b[2]);
  return { imports, errors };
}

module.exports = { extract, parser };
