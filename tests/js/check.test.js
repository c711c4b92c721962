// `modpath check`: the imports a project's sources make, which of them do not resolve and
// where they stand, the exit status, the output forms and the graph.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const { root, makeTree } = require('./helpers');

const bin = path.join(root, 'bin', 'modpath.js');

// oxc-parser runs on Node.js ^20.19 or >=22.12; on older lines `check` says it cannot run.
const [major, minor] = process.versions.node.split('.').map(Number);
const parserRuns = major > 22 || (major === 22 && minor >= 12) || (major === 20 && minor >= 19);
const skip = !parserRuns && `oxc-parser does not run on Node.js ${process.version}`;

function run(cwd, ...args) {
  const r = spawnSync(process.execPath, [bin, 'check', ...args], { cwd, encoding: 'utf8' });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// Packages both fixtures install.
const packages = {
  'node_modules/lodash/package.json': { name: 'lodash', main: 'lodash.js' },
  'node_modules/lodash/lodash.js': 'module.exports = {};',
  'node_modules/pkg/package.json': {
    name: 'pkg',
    exports: { '.': './index.js', './public': './public.js' },
  },
  'node_modules/pkg/index.js': '',
  'node_modules/pkg/public.js': '',
  'node_modules/pkg/private.js': '',
  // Only an ES module entry: import finds it, require does not.
  'node_modules/esm-only/package.json': { name: 'esm-only', exports: { import: './m.mjs' } },
  'node_modules/esm-only/m.mjs': '',
  // Types only, in an @types package.
  'node_modules/@types/typed/package.json': { name: '@types/typed', types: 'index.d.ts' },
  'node_modules/@types/typed/index.d.ts': 'export type T = 1;',
  'tsconfig.json': { compilerOptions: { baseUrl: '.', paths: { '@app/*': ['src/*'] } } },
};

// One of each kind of break, every line's column where its request's quote opens.
const brokenMain = [
  "import { helper } from './helper';", //         1:24 a missing file
  "import _ from 'lodahs';", //                    2:15 a typo in a package name
  "import priv from 'pkg/private';", //            3:18 a subpath the package does not export
  "import { x } from '#util';", //                 4:19 a #import without an entry
  "import { y } from '@app/missing';", //          5:19 a tsconfig path alias to nothing
  "import type { T } from './types';", //          6:24 a type-only import of a missing file
  "export { z } from './gone.js';", //             7:19 a re-export of a missing file
  '',
  "import lodash from 'lodash';",
  "import pub from 'pkg/public';",
  "import { x as x2 } from '#utils';",
  "import { u } from '@app/utils';",
  "import fs from 'node:fs';",
  "import path from 'path';",
  "import type { T as T2 } from 'typed';",
  "export * from './utils';",
  'const later = () => import(`./utils.js`);',
  "const dyn = () => import('./nowhere');", //     18:26 import() of a missing file
  'const computed = (n: string) => import(`./${n}`);',
].join('\n');

const brokenTree = {
  ...packages,
  'package.json': { name: 'app', imports: { '#utils': './src/utils.js' } },
  'src/utils.ts': 'export const x = 1, u = 2;',
  'src/main.ts': brokenMain,
  'src/legacy.cjs': [
    "const lodash = require('lodash');",
    "const esm = require('esm-only');", //         2:21 require of an import-only package
    "const own = require('./utils');",
    'const gone = require("./gone.json");', //   4:22 a missing JSON file
  ].join('\n'),
  'src/view.jsx': [
    "import { shout } from './utils.js';",
    'export const View = () => <div title={shout("x")}>{require("./styles.css")}</div>;', // 2:60
  ].join('\n'),
};

const expected = [
  ['src/legacy.cjs', 2, 21, 'esm-only', 'require', false],
  ['src/legacy.cjs', 4, 22, './gone.json', 'require', false],
  ['src/main.ts', 1, 24, './helper', 'import', false],
  ['src/main.ts', 2, 15, 'lodahs', 'import', false],
  ['src/main.ts', 3, 18, 'pkg/private', 'import', false],
  ['src/main.ts', 4, 19, '#util', 'import', false],
  ['src/main.ts', 5, 19, '@app/missing', 'import', false],
  ['src/main.ts', 6, 24, './types', 'import', true],
  ['src/main.ts', 7, 19, './gone.js', 'import', false],
  ['src/main.ts', 18, 26, './nowhere', 'import', false],
  ['src/view.jsx', 2, 60, './styles.css', 'require', false],
];

describe('modpath check on a project with broken imports', { skip }, () => {
  const dir = makeTree(brokenTree);

  test('reports exactly the broken ones, with their positions, and exits 1', () => {
    const r = run(dir, '--json');
    assert.equal(r.status, 1, r.stderr);
    const json = JSON.parse(r.stdout);
    assert.deepEqual(
      json.broken.map((b) => [b.file, b.line, b.column, b.request, b.syntax, b.typeOnly]),
      expected,
    );
    assert.equal(json.files, 4);
    // main.ts 17 requests (the computed import() is none), legacy.cjs 4, view.jsx 2.
    assert.equal(json.imports, 23);
    assert.deepEqual(json.syntaxErrors, []);
    for (const b of json.broken) assert.match(b.reason, /\S/);
  });

  test('prints file:line:column  request  reason, one a line, and a count on stderr', () => {
    const r = run(dir);
    assert.equal(r.status, 1);
    const lines = r.stdout.trimEnd().split('\n');
    assert.equal(lines.length, expected.length);
    lines.forEach((line, i) => {
      const [file, l, c, request] = expected[i];
      assert.ok(line.startsWith(`${path.join(...file.split('/'))}:${l}:${c}  ${request}  `), line);
      assert.ok(line.length > `${file}:${l}:${c}  ${request}  `.length, line);
    });
    assert.equal(r.stderr, '4 files, 23 imports: 11 broken\n');
    // The reason is the one-line summary of the failed resolve's trace.
    assert.match(lines[2], / {2}no file among: \S*helper, \S*helper\.js, /);
    assert.match(lines[3], / {2}no package 'lodahs' in: \S*node_modules/);
    assert.match(lines[4], / {2}not exported: the keys were '\.', '\.\/public'$/);
    assert.match(lines[5], / {2}not imported: the key was '#utils'$/);
  });

  test('parsing on worker threads finds the same', async () => {
    const { check } = require('../../lib/check/index.js');
    const strip = (r) => ({ broken: r.broken, imports: r.imports, files: r.files });
    const here = strip(await check(dir, { parseThreads: 1 }));
    assert.equal(here.broken.length, expected.length);
    assert.deepEqual(strip(await check(dir, { parseThreads: 3 })), here);
  });

  // Large files (10 KB and more) go to worker threads only, small ones to any thread: every
  // way of sharing them out finds each request once, at its place.
  const mixed = { ...brokenTree };
  for (let i = 0; i < 12; i++) {
    const filler = `// ${'x'.repeat(80)}\n`.repeat(i % 3 === 0 ? 200 : 1);
    mixed[`src/part${i}.js`] =
      `${filler}const a = require('./part${(i + 1) % 12}');\n` +
      `const b = require('./missing${i}');\n`;
  }
  const mixedDir = makeTree(mixed);
  for (const threads of [1, 2, 5, 16]) {
    test(`the files shared among ${threads} worker thread(s) give what each file holds`, async () => {
      const { check } = require('../../lib/check/index.js');
      const { parseFiles, parseFile } = require('../../lib/check/parse.js');
      const result = await check(mixedDir, { parseThreads: threads });
      assert.equal(result.files.length, 16);
      // These large files nest shallowly: here they may be parsed one by one on this thread.
      assert.deepEqual(await parseFiles(result.files, { threads }), result.files.map(parseFile));
      assert.deepEqual(
        result.broken.map((b) => `${path.relative(mixedDir, b.file)} ${b.request}`).sort(),
        [
          ...expected.map((e) => `${path.join(...e[0].split('/'))} ${e[3]}`),
          ...Array.from(
            { length: 12 },
            (_, i) => `${path.join('src', `part${i}.js`)} ./missing${i}`,
          ),
        ].sort(),
      );
    });
  }

  test('--no-types leaves type-only imports out', () => {
    const r = run(dir, '--json', '--no-types');
    assert.equal(r.status, 1);
    const json = JSON.parse(r.stdout);
    assert.deepEqual(
      json.broken.map((b) => `${b.file}:${b.line}`),
      expected.filter((e) => !e[5]).map((e) => `${e[0]}:${e[1]}`),
    );
    assert.equal(json.imports, 21); // the two type-only ones left out
  });

  test('the directory may be given, and paths are shown from the current directory', () => {
    const r = run(path.dirname(dir), path.basename(dir));
    assert.equal(r.status, 1);
    assert.ok(
      r.stdout.startsWith(`${path.join(path.basename(dir), 'src', 'legacy.cjs')}:2:21  `),
      r.stdout,
    );
  });

  test("flags and the project's modpath.config.json set the resolver options", () => {
    const withConfig = makeTree({
      ...brokenTree,
      'modpath.config.json': { alias: [{ key: 'lodahs', value: 'lodash' }] },
    });
    const fromFile = JSON.parse(run(withConfig, '--json').stdout);
    assert.ok(!fromFile.broken.some((b) => b.request === 'lodahs'));
    assert.equal(fromFile.broken.length, expected.length - 1);
    // A flag over the file.
    const overridden = JSON.parse(run(withConfig, '--json', '--alias', 'lodahs=lodash-x').stdout);
    assert.equal(overridden.broken.length, expected.length);
  });
});

describe('modpath check on a clean project', { skip }, () => {
  const clean = {
    ...packages,
    'package.json': { name: 'clean', imports: { '#utils': './src/utils.js' } },
    'src/utils.ts': 'export const x = 1;',
    'src/main.ts': [
      "import lodash from 'lodash';",
      "import pub from 'pkg/public';",
      "import { x } from '#utils';",
      "import { x as y } from '@app/utils';",
      "import type { T } from 'typed';",
      "import fs from 'node:fs';",
      "export * from './utils.js';",
      "const m = () => import('esm-only');",
      "import child = require('node:child_process');",
      'type Lazy = typeof import("./utils");',
    ].join('\n'),
    'src/old.cjs': "require('lodash'); require('./utils'); require('pkg');",
    // Not checked: ignored by .gitignore, or inside node_modules.
    '.gitignore': 'dist/\n*.gen.js\n',
    'dist/bundle.js': "import './missing';",
    'src/table.gen.js': "import './missing';",
    'node_modules/lodash/broken.js': "import './missing';",
  };
  const dir = makeTree(clean);

  test('exits 0 and prints nothing on stdout', () => {
    const r = run(dir);
    assert.equal(r.status, 0, r.stdout + r.stderr);
    assert.equal(r.stdout, '');
    assert.equal(r.stderr, '3 files, 13 imports: 0 broken\n');
  });

  test('--include and --exclude choose the files', () => {
    assert.equal(JSON.parse(run(dir, '--json', '--include', 'src/*.cjs').stdout).files, 1);
    assert.equal(JSON.parse(run(dir, '--json', '--exclude', '*.cjs').stdout).files, 2);
    assert.equal(JSON.parse(run(dir, '--json', '--exclude', 'src/').stdout).files, 0);
    // What .gitignore ignores stays out, node_modules too.
    assert.equal(JSON.parse(run(dir, '--json', '--include', '*.js').stdout).files, 0);
  });

  test('without the .gitignore the ignored files are checked, node_modules still not', () => {
    const unignored = makeTree({ ...clean, '.gitignore': '# nothing\n' });
    const r = JSON.parse(run(unignored, '--json').stdout);
    assert.deepEqual(
      r.broken.map((b) => b.file),
      ['dist/bundle.js', 'src/table.gen.js'],
    );
  });

  test('--graph writes every edge as JSON', () => {
    const out = path.join(dir, 'graph.json');
    assert.equal(run(dir, '--graph', out).status, 0);
    const graph = JSON.parse(fs.readFileSync(out, 'utf8'));
    assert.equal(graph.edges.length, 13);
    const edge = (request) => graph.edges.find((e) => e.request === request);
    assert.deepEqual(edge('lodash'), {
      importer: 'src/main.ts',
      line: 1,
      column: 20,
      request: 'lodash',
      syntax: 'import',
      typeOnly: false,
      answer: 'node_modules/lodash/lodash.js',
    });
    assert.equal(edge('node:fs').answer, 'node:fs');
    assert.equal(edge('typed').answer, 'node_modules/@types/typed/index.d.ts');
    assert.equal(edge('#utils').answer, 'src/utils.ts');
  });

  test('--graph FILE.dot counts the imports between packages', () => {
    const out = path.join(dir, 'graph.dot');
    assert.equal(run(dir, '--graph', out).status, 0);
    const dot = fs.readFileSync(out, 'utf8');
    const edges = Object.fromEntries(
      [...dot.matchAll(/^ {2}"(.+)" -> "(.+)" \[label="(\d+)"\];$/gm)].map((m) => [
        `${m[1]} -> ${m[2]}`,
        Number(m[3]),
      ]),
    );
    assert.deepEqual(edges, {
      'clean -> clean': 5, // #utils, @app/utils, ./utils.js, ./utils (import type), ./utils
      'clean -> @types/typed': 1,
      'clean -> esm-only': 1,
      'clean -> lodash': 2,
      'clean -> node:child_process': 1,
      'clean -> node:fs': 1,
      'clean -> pkg': 2,
    });
    assert.ok(dot.startsWith('digraph imports {\n'));
  });

  const haveDot = spawnSync('dot', ['-V']).status === 0;
  test(
    '--graph FILE.svg renders the package graph with Graphviz',
    { skip: !haveDot && 'no dot' },
    () => {
      const out = path.join(dir, 'graph.svg');
      assert.equal(run(dir, '--graph', out).status, 0);
      const svg = fs.readFileSync(out, 'utf8');
      assert.match(svg, /<svg[\s>]/);
      assert.match(svg, />lodash</);
      // A name that looks like one of dot's options is still the file written.
      assert.equal(run(dir, '--graph', '-V.svg').status, 0);
      assert.match(fs.readFileSync(path.join(dir, '-V.svg'), 'utf8'), /<svg[\s>]/);
    },
  );
});

describe(
  "modpath check: a TypeScript file's value imports find declaration files",
  { skip },
  () => {
    const dir = makeTree({
      'types/config.d.ts': 'export interface Config {}',
      'src/lib/only-types.d.ts': 'export declare const a: 1;',
      'src/lib/esm.d.mts': 'export declare const b: 1;',
      'src/lib/cjs.d.cts': 'export declare const c: 1;',
      'src/lib/dir/index.d.ts': 'export declare const d: 1;',
      'src/lib/both.js': '',
      'src/lib/both.d.ts': '',
      'src/lib/value.ts': '',
      'src/lib/value.d.ts': '',
      // [importer, request]: each line's answer is checked below.
      'src/lib/a.ts': [
        "import { Config } from '../../types/config';",
        "import { a } from './only-types.js';",
        "import { b } from './esm.mjs';",
        "import { d } from './dir';",
        "import both from './both';",
        "import value from './value.js';",
      ].join('\n'),
      'src/lib/c.cts': "import c = require('./cjs.cjs');\nconst e = require('./only-types');",
      'src/lib/m.tsx': "export { a } from './only-types';",
      // Plain JavaScript runs what is there: a declaration file serves no import of it.
      'src/lib/plain.js': "import { Config } from '../../types/config';\nrequire('./only-types');",
    });

    test('the declaration file answers where nothing else does, in TypeScript files only', () => {
      const r = run(dir, '--json', '--graph', path.join(dir, 'graph.json'));
      assert.equal(r.status, 1, r.stderr);
      const json = JSON.parse(r.stdout);
      assert.deepEqual(
        json.broken.map((b) => `${b.file}:${b.line} ${b.request}`),
        ['src/lib/plain.js:1 ../../types/config', 'src/lib/plain.js:2 ./only-types'],
      );
      const answers = JSON.parse(fs.readFileSync(path.join(dir, 'graph.json'), 'utf8'))
        .edges.filter((e) => e.answer !== null)
        .map((e) => `${e.importer}:${e.line} ${e.answer}`);
      assert.deepEqual(answers, [
        'src/lib/a.ts:1 types/config.d.ts',
        'src/lib/a.ts:2 src/lib/only-types.d.ts',
        'src/lib/a.ts:3 src/lib/esm.d.mts',
        'src/lib/a.ts:4 src/lib/dir/index.d.ts',
        // What resolved before keeps its answer.
        'src/lib/a.ts:5 src/lib/both.js',
        'src/lib/a.ts:6 src/lib/value.ts',
        'src/lib/c.cts:1 src/lib/cjs.d.cts',
        'src/lib/c.cts:2 src/lib/only-types.d.ts',
        'src/lib/m.tsx:1 src/lib/only-types.d.ts',
      ]);
    });
  },
);

describe('modpath check: syntax, errors and usage', { skip }, () => {
  test('a file that does not parse is reported and fails the check', () => {
    const dir = makeTree({ 'a.js': 'import x from "./b";\nconst = ;', 'b.js': '' });
    const r = run(dir);
    assert.equal(r.status, 1);
    assert.match(r.stdout, /^a\.js:2:\d+ {2}\(syntax error\) {2}\S/);
  });

  test("an import that does not parse is its syntax error alone, no import ''", () => {
    const dir = makeTree({ 'a.js': 'import x from ;\nexport * from ;\n' });
    const json = JSON.parse(run(dir, '--json').stdout);
    assert.deepEqual(json.broken, []);
    assert.equal(json.imports, 0);
    assert.deepEqual(
      json.syntaxErrors.map((s) => [s.line, s.column]),
      [[1, 15]],
    );
  });

  test('CommonJS that returns at the top level parses', () => {
    const dir = makeTree({ 'a.js': 'if (x) return;\nrequire("./nope");' });
    const r = run(dir, '--json');
    assert.deepEqual(
      JSON.parse(r.stdout).broken.map((b) => [b.line, b.column, b.request]),
      [[2, 9, './nope']],
    );
    assert.deepEqual(JSON.parse(r.stdout).syntaxErrors, []);
  });

  const rows = [
    // [what, args, stderr pattern]
    ['a directory that is not there', ['no-such-dir'], /is not a directory/],
    ['an unknown flag', ['--frobnicate'], /unknown option '--frobnicate'/],
    ['two directories', ['a', 'b'], /usage: modpath check \[dir\]/],
    ['--graph without a file', ['--graph'], /--graph needs a value/],
    ['--json with a value', ['--json=yes'], /--json takes no value/],
    ['options the resolver refuses', ['bad-config'], /invalid options: .*extensions/],
    ['a config file that is not JSON', ['not-json'], /modpath\.config\.json is not valid JSON/],
  ];
  const dir = makeTree({
    'a.js': '',
    'bad-config/modpath.config.json': { extensions: '.ts' },
    'not-json/modpath.config.json': '{',
  });
  for (const [what, args, pattern] of rows) {
    test(`exits 2 for ${what}`, () => {
      const r = run(dir, ...args);
      assert.equal(r.status, 2, r.stdout + r.stderr);
      assert.match(r.stderr, pattern);
      assert.equal(r.stdout, '');
    });
  }

  test('--help describes the command', () => {
    const r = run(dir, '--help');
    assert.equal(r.status, 0);
    assert.match(r.stdout, /modpath check \[dir\] \[options\]/);
    assert.match(r.stdout, /--no-types/);
  });
});

describe('the requests of one file', { skip }, () => {
  const { extract } = require('../../lib/check/extract.js');
  // [file name, source, the requests found in order]. Each is found both by going down into the
  // parser's buffer and by a visit of the whole built tree.
  const rows = [
    ['a.js', 'function f(a = require("./p1"), {b = require("./p2")} = {}) {}', ['./p1', './p2']],
    [
      'a.js',
      'const {a = require("./d1")} = o, [, b = require("./d2"), , c] = [, require("./d3")];',
      ['./d1', './d2', './d3'],
    ],
    [
      'a.js',
      'class A { x = require("./c1"); static { require("./c2") } get [require("./c3")]() {} }',
      ['./c1', './c2', './c3'],
    ],
    [
      'a.jsx',
      'const j = <A b={require("./j1")}>{require("./j2")} require("./text")</A>;',
      ['./j1', './j2'],
    ],
    [
      'a.js',
      'const t = `${require("./t1")}`; tag`${require("./t2")}`; `require("./no")`;',
      ['./t1', './t2'],
    ],
    [
      'a.js',
      '// require("./comment")\n/* require("./block") */ "require(\'./string\')"; /require("x")/;',
      [],
    ],
    [
      'a.js',
      'require("./one", 2); require(name); require(`./t${1}`); a.require("./m"); require(`./ok`);',
      ['./ok'],
    ],
    [
      'a.js',
      'x = a ? require("./q1") : require("./q2"); x ??= require("./q3");',
      ['./q1', './q2', './q3'],
    ],
    [
      'a.js',
      'import("./d"); import(\'./e\\x41\'); import(a + "b"); import("a" + "b"); import(`./f`);',
      ['./d', './eA', './f'],
    ],
    [
      'a.js',
      'import a from "./a"; import { b } from "./b"; export { b }; export * from "./c";',
      ['./a', './b', './c'],
    ],
    // Inline `type` marks leave the statement a value import (verbatimModuleSyntax keeps it).
    [
      'a.ts',
      'import type { A } from "./a"; import { type B } from "./b"; import type C from "./c";',
      ['./a (type)', './b', './c (type)'],
    ],
    [
      'a.ts',
      'import type from "./a"; import type, { B } from "./b"; import type = require("./c");',
      ['./a', './b', './c'],
    ],
    [
      'a.ts',
      'export type { A } from "./a"; export type * from "./b"; export { type C } from "./c";',
      ['./a (type)', './b (type)', './c'],
    ],
    [
      'a.ts',
      'import x = require("./eq"); import type y = require("./teq"); export = require("./ex");',
      ['./eq', './teq (type)', './ex'],
    ],
    [
      'a.ts',
      'let v: import("./t1").T = f<T>(require("./g1")) as import("./t2").X;',
      ['./t1 (type)', './g1', './t2 (type)'],
    ],
    [
      'a.ts',
      'enum E { A = require("./en") } namespace N { export const x = require("./ns"); }',
      ['./en', './ns'],
    ],
    [
      'a.ts',
      'declare module "m" { import x = require("./dm"); export const y: import("./ti").Y; }',
      ['./dm', './ti (type)'],
    ],
    [
      'a.d.ts',
      'import { A } from "./a"; export declare const f: (x: import("./b").K) => void;',
      ['./a (type)', './b (type)'],
    ],
    ['a.cjs', 'return;\nrequire("./after-return");', ['./after-return']],
  ];
  const shown = (r) =>
    r.imports.map(([request, , , , typeOnly]) => request + (typeOnly ? ' (type)' : ''));
  for (const [file, source, requests] of rows) {
    test(`${file}: ${source.slice(0, 60)}`, () => {
      assert.deepEqual(shown(extract(file, source)), requests);
      assert.deepEqual(extract(file, source, { inPlace: false }), extract(file, source));
    });
  }

  test('lines and columns count UTF-16 units and every line break ESLint counts', () => {
    const source =
      'const é = "😀";\r\nimport a from "./a";\rimport b from "./b";\u2028 x(require("./c"));';
    for (const inPlace of [true, false]) {
      assert.deepEqual(
        extract('a.js', source, { inPlace }).imports.map((i) => i.slice(0, 3)),
        [
          ['./a', 2, 15],
          ['./b', 3, 15],
          ['./c', 4, 12],
        ],
      );
    }
  });

  test('syntax errors come with their position', () => {
    assert.deepEqual(
      extract('a.js', 'import a from "./a";\nfoo(').errors.map((e) => e.slice(1)),
      [[2, 5]],
    );
  });
});

describe('glob patterns and .gitignore rules', () => {
  const { pathMatcher, gitignoreRules, ignored } = require('../../lib/check/glob.js');
  const matches = [
    // [patterns, path, matched]
    [['*.test.ts'], 'a/b/c.test.ts', true],
    [['*.test.ts'], 'c.test.tsx', false],
    [['src/**/*.js'], 'src/a.js', true],
    [['src/**/*.js'], 'src/a/b/c.js', true],
    [['src/**/*.js'], 'lib/src/a.js', false],
    [['src/*.js'], 'src/a/b.js', false],
    [['vendor/'], 'vendor/x/y.js', true],
    [['./src/a.?s'], 'src/a.ts', true],
    [['*.{ts,tsx}'], 'x.tsx', true],
    [['[ab].js'], 'c.js', false],
    [['[!ab].js'], 'c.js', true],
    [['a\\*.js'], 'a*.js', true],
    [['a\\*.js'], 'ab.js', false],
  ];
  for (const [globs, p, want] of matches) {
    test(`${globs.join(' ')} ${want ? 'matches' : 'does not match'} ${p}`, () => {
      assert.equal(pathMatcher(globs)(p), want);
    });
  }

  const rules = gitignoreRules(
    '# comment\n/dist\nbuild/\n*.log\n!keep.log\nsrc/**/tmp\n\\#hash\n',
    '',
  );
  const nested = gitignoreRules('*.gen.js\n/local\n', 'pkg');
  const outer = gitignoreRules('/app/out\n', '', 'app/');
  const cases = [
    // [rules, path, is a directory, ignored]
    [rules, 'dist', true, true],
    [rules, 'a/dist', true, false], // anchored to the file's directory
    [rules, 'build', true, true],
    [rules, 'a/build', true, true],
    [rules, 'build', false, false], // a trailing slash: directories only
    [rules, 'x.log', false, true],
    [rules, 'keep.log', false, false], // negated by a later rule
    [rules, 'src/a/b/tmp', true, true],
    [rules, 'a/src/tmp', true, false],
    [rules, '#hash', false, true],
    [nested, 'pkg/x.gen.js', false, true],
    [nested, 'pkg/local', true, true],
    [nested, 'local', true, false], // another directory's rule
    [outer, 'out', true, true], // a .gitignore above the checked directory
    [outer, 'x/out', true, false],
  ];
  for (const [set, p, isDir, want] of cases) {
    test(`${p}${isDir ? '/' : ''} is ${want ? '' : 'not '}ignored`, () => {
      assert.equal(ignored(set, p, p.split('/').pop(), isDir), want);
    });
  }
});

describe('modpath check on hostile nesting', { skip }, () => {
  // Each file nests 100,000 deep around one require(); the parser recurses, so these run on
  // threads with a large stack, and going down to the require() keeps a stack of its own.
  const n = 100000;
  const dir = makeTree({
    'brackets.js': `x = ${'['.repeat(n)}require("./a")${']'.repeat(n)};`,
    'assignments.js': `x${'=x'.repeat(n)}=require("./b");`,
    'ifs.js': `${'if(a)'.repeat(n)}require("./c");`,
    'conditionals.js': `x = ${'a?b:'.repeat(n)}require("./d");`,
    'unclosed.js': '['.repeat(300000),
    'small.js': 'require("./e");',
  });

  test('nothing crashes; every require() is found, the deepest file is refused', () => {
    const r = run(dir, '--json');
    assert.equal(r.status, 1, r.stderr);
    const json = JSON.parse(r.stdout);
    assert.deepEqual(
      json.broken.map((b) => [b.file, b.line, b.column, b.request]),
      [
        ['assignments.js', 1, 2 * n + 11, './b'],
        ['brackets.js', 1, n + 13, './a'],
        ['conditionals.js', 1, 4 * n + 13, './d'],
        ['ifs.js', 1, 5 * n + 9, './c'],
        ['small.js', 1, 9, './e'],
      ],
    );
    assert.deepEqual(
      json.syntaxErrors.map((s) => [s.file, s.message]),
      [['unclosed.js', 'brackets nested more than 200000 deep: not parsed']],
    );
  });
});

test('where oxc-parser does not run, check says so and exits 2', { skip: parserRuns }, () => {
  const dir = makeTree({ 'a.js': '' });
  const r = run(dir);
  assert.equal(r.status, 2);
  assert.match(r.stderr, /^modpath check: the oxc-parser package does not load here/);
});

// A new user's first runs: without the parser (made unloadable by a preloaded hook) the message
// names the command once; under an address-space limit too small for the parser's transfer
// buffer the check still runs, the trees built as objects.
describe('modpath check where its parser is short of something', { skip }, () => {
  const dir = makeTree({ 'a.js': "import './b';\nimport './gone';", 'b.js': '' });
  const hook = path.join(dir, 'no-parser.js');
  fs.writeFileSync(
    hook,
    "const M = require('node:module'); const resolve = M._resolveFilename;\n" +
      'M._resolveFilename = function (request, ...rest) {\n' +
      "  if (request === 'oxc-parser') throw new Error(`Cannot find module '${request}'`);\n" +
      '  return resolve.call(this, request, ...rest);\n};\n',
  );
  const cases = [
    {
      name: 'the parser does not load',
      command: [process.execPath, '-r', hook, bin, 'check', '--json'],
      status: 2,
      stderr:
        /^modpath check: the oxc-parser package does not load here .*npm install --save-dev oxc-parser@/,
    },
    {
      name: 'an address-space limit of 8 GiB',
      skip:
        (/asan/.test(process.env.LD_PRELOAD || '') &&
          'ASan reserves more address space than the cap') ||
        // (wasm.test.js checks what the WebAssembly build says there.)
        (process.env.MODPATH_FORCE_WASM === '1' &&
          'V8 reserves more address space than the cap for the WebAssembly build'),
      command: [
        'bash',
        '-c',
        'ulimit -v 8388608 && exec "$@"',
        'bash',
        process.execPath,
        bin,
        'check',
        '--json',
      ],
      status: 1,
      stderr: /^$/,
    },
  ];
  for (const c of cases) {
    test(c.name, { skip: c.skip }, () => {
      const r = spawnSync(c.command[0], c.command.slice(1), { cwd: dir, encoding: 'utf8' });
      assert.equal(r.status, c.status, r.stderr);
      assert.match(r.stderr, c.stderr);
      assert.equal(r.stderr.match(/modpath check:/g)?.length ?? 0, c.status === 2 ? 1 : 0);
      if (c.status === 1) {
        assert.deepEqual(
          JSON.parse(r.stdout).broken.map((b) => [b.file, b.request]),
          [['a.js', './gone']],
        );
      }
    });
  }
});
