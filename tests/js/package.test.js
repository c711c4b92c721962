// The package's entries: `require` and `import` of its name, the exports map and the files
// published, so that what the exports map names is in the package.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const { root } = require('./helpers');

const manifest = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));

// Every file path the exports map names, with the conditions that lead to it.
function targets(value, conditions = []) {
  if (typeof value === 'string') return [[conditions.join('.'), value]];
  return Object.entries(value).flatMap(([key, inner]) => targets(inner, [...conditions, key]));
}

describe('loading by name', () => {
  const rows = [
    // [how, code run in a child from the package root, what it prints]
    ['require', "console.log(typeof require('modpath').Resolver)", 'function'],
    [
      'require is the main file',
      "console.log(require('modpath') === require('./index.js'))",
      'true',
    ],
    ['require of package.json', "console.log(require('modpath/package.json').name)", 'modpath'],
    ['import by name', "import('modpath').then((m) => console.log(typeof m.resolve))", 'function'],
    [
      'import shares the CommonJS objects',
      "import('modpath').then((m) => console.log(m.Resolver === require('modpath').Resolver))",
      'true',
    ],
  ];
  for (const [how, code, printed] of rows) {
    test(how, () => {
      const r = spawnSync(process.execPath, ['-e', code], { cwd: root, encoding: 'utf8' });
      assert.equal(r.stderr, '');
      assert.equal(r.stdout.trim(), printed);
    });
  }

  test('an ES module importing names from the package', () => {
    const code =
      "import { Resolver, resolve, create, IGNORED } from 'modpath';\n" +
      "console.log(resolve(create({ alias: [{ key: 'x' }] }), '/', 'x') === IGNORED, " +
      'typeof Resolver);';
    const r = spawnSync(process.execPath, ['--input-type=module', '-e', code], {
      cwd: root,
      encoding: 'utf8',
    });
    assert.equal(r.stderr, '');
    assert.equal(r.stdout.trim(), 'true function');
  });
});

const ADAPTER_ENTRY =
  /^\.\/(esbuild|rollup|jest|eslint|register|webpack|typescript)\.(types|default)$/;

describe('the exports map', () => {
  const rows = targets(manifest.exports);

  test('names the entries for the browser, import, require and their types', () => {
    const main = rows.filter(([conditions]) => !ADAPTER_ENTRY.test(conditions));
    assert.deepEqual(main, [
      ['..browser', './lib/wasm/browser.mjs'],
      ['..import.types', './index.d.mts'],
      ['..import.default', './index.mjs'],
      ['..require.types', './index.d.ts'],
      ['..require.default', './index.js'],
      ['..default', './index.js'],
      ['./package.json', './package.json'],
    ]);
    assert.equal(`./${manifest.main}`, manifest.exports['.'].require.default);
    // The tools' adapters: `modpath/<tool>`, each a script and its types under lib/adapters.
    for (const [conditions, target] of rows.filter(([c]) => ADAPTER_ENTRY.test(c))) {
      const [, name, condition] = ADAPTER_ENTRY.exec(conditions);
      const ext = condition === 'types' ? '.d.ts' : '.js';
      assert.equal(target, `./lib/adapters/${name}${ext}`, conditions);
    }
    assert.equal(`./${manifest.types}`, manifest.exports['.'].require.types);
  });

  for (const [conditions, target] of rows) {
    test(`${conditions}: ${target} exists and is published`, () => {
      assert.ok(fs.existsSync(path.join(root, target)), `${target} exists`);
      const rel = path.posix.normalize(target);
      assert.ok(
        rel === 'package.json' ||
          manifest.files.some((f) => (f.endsWith('/') ? rel.startsWith(f) : rel === f)),
        `${target} is in files`,
      );
    });
  }

  test('npm pack would publish every entry', { skip: !hasNpm() && 'npm not found' }, () => {
    const r = spawnSync('npm', ['pack', '--dry-run', '--json', '--ignore-scripts'], {
      cwd: root,
      encoding: 'utf8',
    });
    assert.equal(r.status, 0, r.stderr);
    const packed = new Set(JSON.parse(r.stdout)[0].files.map((f) => f.path));
    for (const [, target] of rows) assert.ok(packed.has(path.posix.normalize(target)), target);
    assert.ok(packed.has('bin/modpath.js'));
  });
});

function hasNpm() {
  return spawnSync('npm', ['--version'], { encoding: 'utf8' }).status === 0;
}
