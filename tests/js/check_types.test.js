// `modpath check` on TypeScript files: type-only imports, and value imports that only
// declarations serve, answered as TypeScript's checker answers them under the project's
// moduleResolution.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const { root, makeTree } = require('./helpers');

const bin = path.join(root, 'bin', 'modpath.js');
const [major, minor] = process.versions.node.split('.').map(Number);
const parserRuns = major > 22 || (major === 22 && minor >= 12) || (major === 20 && minor >= 19);
const skip =
  (!parserRuns && `oxc-parser does not run on Node.js ${process.version}`) ||
  (process.platform === 'win32' && 'declaration resolution reads POSIX paths only');

const packages = {
  'node_modules/tv/package.json': {
    name: 'tv',
    version: '1.0.0',
    types: 'index.d.ts',
    typesVersions: { '*': { '*': ['types/*'] } },
  },
  'node_modules/tv/types/index.d.ts': '',
  'node_modules/tv/types/sub.d.ts': '',
  'node_modules/dual/package.json': {
    name: 'dual',
    exports: {
      '.': {
        import: { types: './i.d.mts', default: './i.mjs' },
        require: { types: './r.d.cts', default: './r.cjs' },
      },
    },
  },
  'node_modules/dual/i.d.mts': '',
  'node_modules/dual/r.d.cts': '',
  'node_modules/dual/i.mjs': '',
  'node_modules/dual/r.cjs': '',
  'node_modules/dual/package.d.ts': '',
};

const sources = {
  'src/a.ts': [
    "import type { A } from 'tv';",
    "import type { B } from 'tv/sub';",
    "import type { C } from 'dual';",
    "import type { D } from './b';",
    "import type { E } from './b.js';",
  ].join('\n'),
  'src/c.cts': "import type { C } from 'dual';",
  'src/b.ts': '',
};

function graphOf(dir) {
  const out = path.join(dir, 'graph.json');
  const r = spawnSync(process.execPath, [bin, 'check', '--json', '--graph', out], {
    cwd: dir,
    encoding: 'utf8',
  });
  const edges = JSON.parse(fs.readFileSync(out, 'utf8')).edges;
  return {
    broken: JSON.parse(r.stdout).broken.map((b) => `${b.file}:${b.line} ${b.request}`),
    answers: edges.map((e) => `${e.importer}:${e.line} ${e.answer}`),
  };
}

describe('modpath check: TypeScript requests as the checker resolves them', { skip }, () => {
  const rows = [
    [
      'bundler',
      {},
      [],
      [
        'src/a.ts:1 node_modules/tv/types/index.d.ts',
        'src/a.ts:2 node_modules/tv/types/sub.d.ts',
        'src/a.ts:3 node_modules/dual/i.d.mts',
        'src/a.ts:4 src/b.ts',
        'src/a.ts:5 src/b.ts',
        'src/c.cts:1 node_modules/dual/r.d.cts',
      ],
    ],
    [
      'nodenext',
      { 'tsconfig.json': '{ "compilerOptions": { "moduleResolution": "NodeNext" } } // jsonc' },
      // An ES module's import names its file's extension under node16 and nodenext, a
      // typesVersions target too.
      ['src/a.ts:2 tv/sub', 'src/a.ts:4 ./b'],
      [
        'src/a.ts:1 node_modules/tv/types/index.d.ts',
        'src/a.ts:2 null',
        'src/a.ts:3 node_modules/dual/i.d.mts',
        'src/a.ts:4 null',
        'src/a.ts:5 src/b.ts',
        'src/c.cts:1 node_modules/dual/r.d.cts',
      ],
    ],
  ];
  for (const [name, extra, broken, answers] of rows) {
    test(name, () => {
      const dir = makeTree({
        ...packages,
        ...sources,
        'package.json': { name: 'app', type: 'module' },
        ...extra,
      });
      const got = graphOf(dir);
      assert.deepEqual(got.broken, broken);
      assert.deepEqual(got.answers, answers);
    });
  }
});
