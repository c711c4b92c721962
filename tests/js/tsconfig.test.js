// tsconfigPath "auto", project references and extends arrays through the addon, and the
// comparison with tsc when TypeScript is at hand.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers');
const { compare, report, findTypescript, traceResolutions } = require('../../scripts/compare-tsc');

const resolves = (r, dir, req) => {
  try {
    return modpath.resolve(r, dir, req);
  } catch {
    return null;
  }
};

// `app/*` maps to `<target>/*`.
const mapping = (target, more = {}) => ({
  compilerOptions: { baseUrl: '.', paths: { 'app/*': [`${target}/*`] } },
  ...more,
});

const monorepo = {
  'tsconfig.json': mapping('root-x', {
    references: [{ path: './packages/a' }, { path: './packages/b/tsconfig.lib.json' }],
  }),
  'root-x/m.js': '',
  'packages/a/tsconfig.json': mapping('a-x'),
  'packages/a/a-x/m.js': '',
  'packages/a/src/deep/': { dir: true },
  'packages/b/tsconfig.lib.json': mapping('b-x'),
  'packages/b/b-x/m.js': '',
  'packages/b/src/': { dir: true },
  'packages/c/src/': { dir: true },
  'node_modules/app/m.js': '',
};

test('the nearest tsconfig.json governs, and the referenced project holding the base', () => {
  const dir = makeTree(monorepo);
  const cases = [
    ['', 'root-x/m.js'],
    ['packages/a/src/deep', 'packages/a/a-x/m.js'],
    ['packages/b/src', 'packages/b/b-x/m.js'], // no tsconfig.json there: the root's reference
    ['packages/c/src', 'root-x/m.js'],
  ];
  for (const tsconfigPath of ['auto', path.join(dir, 'tsconfig.json')]) {
    for (const fileSystemCache of [false, true]) {
      const r = modpath.create({ tsconfigPath, fileSystemCache });
      for (const [base, want] of cases) {
        assert.equal(
          resolves(r, path.join(dir, base), 'app/m'),
          path.join(dir, want),
          `${base} with ${tsconfigPath}, cache ${fileSystemCache}`,
        );
      }
    }
  }
});

test('auto without any tsconfig.json up to the root resolves as without tsconfig', () => {
  const dir = makeTree({ 'src/': { dir: true }, 'node_modules/app/m.js': '' });
  const r = modpath.create({ tsconfigPath: 'auto' });
  assert.equal(
    resolves(r, path.join(dir, 'src'), 'app/m'),
    path.join(dir, 'node_modules/app/m.js'),
  );
});

test('a tsconfig.json made later counts at once, or after a purge of its path', () => {
  for (const fileSystemCache of [false, true]) {
    const dir = makeTree(monorepo);
    const r = modpath.create({ tsconfigPath: 'auto', fileSystemCache });
    const base = path.join(dir, 'packages/c/src');
    assert.equal(resolves(r, base, 'app/m'), path.join(dir, 'root-x/m.js'));
    fs.writeFileSync(path.join(dir, 'packages/c/tsconfig.json'), JSON.stringify(mapping('c-x')));
    fs.mkdirSync(path.join(dir, 'packages/c/c-x'));
    fs.writeFileSync(path.join(dir, 'packages/c/c-x/m.js'), '');
    const before = fileSystemCache ? 'root-x/m.js' : 'packages/c/c-x/m.js';
    assert.equal(resolves(r, base, 'app/m'), path.join(dir, before), `cache ${fileSystemCache}`);
    modpath.purgeCache(
      r,
      ['packages/c/tsconfig.json', 'packages/c/c-x'].map((p) => path.join(dir, p)),
    );
    assert.equal(resolves(r, base, 'app/m'), path.join(dir, 'packages/c/c-x/m.js'));
  }
});

test('extends arrays: later entries over earlier ones, the file over all', () => {
  const dir = makeTree({
    'one.json': { compilerOptions: { baseUrl: '.', paths: { 'app/*': ['one/*'] } } },
    'two.json': { compilerOptions: { paths: { 'app/*': ['two/*'] } } },
    'one/m.js': '',
    'two/m.js': '',
    'own/m.js': '',
  });
  const cases = [
    [{ extends: ['./one.json', './two.json'] }, 'two/m.js'],
    [{ extends: ['./two.json', './one.json'] }, 'one/m.js'],
    [
      { extends: ['./one.json', './two.json'], compilerOptions: { paths: { 'app/*': ['own/*'] } } },
      'own/m.js',
    ],
    [{ extends: [1, './one.json', null] }, 'one/m.js'],
  ];
  for (const [config, want] of cases) {
    fs.writeFileSync(path.join(dir, 'tsconfig.json'), JSON.stringify(config));
    const r = modpath.create({ tsconfigPath: path.join(dir, 'tsconfig.json') });
    assert.equal(resolves(r, dir, 'app/m'), path.join(dir, want), JSON.stringify(config));
  }
});

// Where the typescript package is found: $MODPATH_TYPESCRIPT, or one that require() finds
// from the current directory. CI runs scripts/compare-tsc.js itself, with 5.9.3, and this file
// with MODPATH_TYPESCRIPT set to that package.
const typescript = findTypescript(process.env.MODPATH_TYPESCRIPT || null);
const noTypescript = typescript ? false : 'typescript not found: set MODPATH_TYPESCRIPT';

// Projects whose paths come from `${configDir}` and from files without baseUrl, named or
// found with "auto", in their own file or through extends. Each row: the project, the
// importing file, the request and the file TypeScript resolves it to.
const common = { module: 'esnext', moduleResolution: 'bundler', noEmit: true, types: [] };
const projects = {
  'shared/tsconfig.base.json': {
    compilerOptions: {
      baseUrl: '${configDir}',
      paths: {
        '~/*': ['${configDir}/src/*'],
        '@gen/*': ['generated/*'],
        // tsc takes the start in any case, and replaces only `${configDir}` as written.
        'case/*': ['${CONFIGDIR}/src/*'],
      },
    },
  },
  // No baseUrl: targets start at this file, `${configDir}` at the project's.
  'shared/paths-only.json': {
    compilerOptions: { paths: { '@cfg/*': ['${configDir}/cfg/*'], '@lib/*': ['../libs/*'] } },
  },
  'app/tsconfig.json': { extends: '../shared/tsconfig.base.json', compilerOptions: common },
  'tool/tsconfig.json': { extends: '../shared/paths-only.json', compilerOptions: common },
  'own/tsconfig.json': {
    compilerOptions: { ...common, paths: { '@own/*': ['./src/*'], '~/*': ['${configDir}/lib/*'] } },
  },
  'app/src/thing.ts': 'export const thing = 1;\n',
  'app/generated/api.ts': 'export const api = 1;\n',
  'app/${CONFIGDIR}/src/thing.ts': 'export const other = 1;\n',
  'tool/cfg/x.ts': 'export const x = 1;\n',
  'libs/l.ts': 'export const l = 1;\n',
  'own/src/o.ts': 'export const o = 1;\n',
  'own/lib/k.ts': 'export const k = 1;\n',
  'node_modules/@own/o/index.ts': 'export const wrong = 1;\n',
};
const projectImports = [
  ['app', 'app/src/main.ts', '~/thing', 'app/src/thing.ts'],
  ['app', 'app/src/main.ts', '@gen/api', 'app/generated/api.ts'],
  ['app', 'app/src/main.ts', 'case/thing', 'app/${CONFIGDIR}/src/thing.ts'],
  ['tool', 'tool/src/main.ts', '@cfg/x', 'tool/cfg/x.ts'],
  ['tool', 'tool/src/main.ts', '@lib/l', 'libs/l.ts'],
  ['own', 'own/src/main.ts', '@own/o', 'own/src/o.ts'],
  ['own', 'own/src/main.ts', '~/k', 'own/lib/k.ts'],
];

test(
  '${configDir} and paths without baseUrl: named, "auto" and through extends, as tsc reads ' +
    'them',
  () => {
    const tree = { ...projects };
    for (const [, from, request] of projectImports) {
      tree[from] = `${tree[from] || ''}import ${JSON.stringify(request)};\n`;
    }
    const dir = makeTree(tree);
    const want = new Map(
      projectImports.map(([, from, request, file]) => [
        `${path.join(dir, from)}\0${request}`,
        path.join(dir, file),
      ]),
    );
    const rows = [];
    for (const [project, from, request] of projectImports) {
      const key = `${path.join(dir, from)}\0${request}`;
      for (const tsconfigPath of ['auto', path.join(dir, project, 'tsconfig.json')]) {
        for (const fileSystemCache of [false, true]) {
          const r = modpath.create({ extensions: ['.ts'], tsconfigPath, fileSystemCache });
          rows.push({
            what: `${request} from ${from}, ${tsconfigPath}, cache ${fileSystemCache}`,
            got: resolves(r, path.dirname(path.join(dir, from)), request),
            want: want.get(key),
          });
        }
      }
    }
    for (const { what, got, want: file } of rows) assert.equal(got, file, what);
  },
);

test(
  '${configDir} and paths without baseUrl: tsc --traceResolution resolves the same',
  { skip: noTypescript },
  () => {
    const tree = { ...projects };
    for (const [, from, request] of projectImports) {
      tree[from] = `${tree[from] || ''}import ${JSON.stringify(request)};\n`;
    }
    const dir = makeTree(tree);
    for (const project of new Set(projectImports.map(([p]) => p))) {
      const { answers, output } = traceResolutions(typescript, dir, ['-p', project]);
      for (const [, from, request, file] of projectImports.filter(([p]) => p === project)) {
        assert.equal(
          answers.get(`${path.join(dir, from)}\0${request}`),
          path.join(dir, file),
          `tsc: ${request} from ${from}\n${output}`,
        );
      }
    }
  },
);

test(
  'every import tsc traces in a monorepo of two referenced packages resolves alike',
  { skip: noTypescript },
  () => {
    const result = compare({ typescript });
    assert.deepEqual(result.problems, [], report(result));
    assert.ok(result.rows.length > 0);
  },
);
