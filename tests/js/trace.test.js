// resolveWithTrace and `modpath resolve --trace`: the road as structured entries, the answer or
// the error as a value, the summary; the road as text and as JSON on the command line.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { root, makeTree, assertThrows } = require('./helpers');

const dir = makeTree({
  'package.json': { name: 'app', imports: { '#dep': './src/dep.js' } },
  'src/util.js': '',
  'src/dep.js': '',
  'lib/package.json': { main: 'entry.js' },
  'lib/entry.js': '',
  'node_modules/pkg/package.json': {
    name: 'pkg',
    exports: { '.': { require: './main.cjs', import: './main.mjs' }, './sub/*': './lib/*.js' },
  },
  'node_modules/pkg/main.cjs': '',
  'node_modules/pkg/main.mjs': '',
  'node_modules/pkg/lib/a.js': '',
});
const at = (rel) => path.join(dir, rel);

// The entries about the fixture, each as "depth step outcome subject", the root written <root>.
function road(traced) {
  return (
    traced.trace
      .filter((e) => !path.isAbsolute(e.subject) || e.subject.startsWith(dir))
      // Paths below the root as the rows write them: with `/`, whatever separates them here.
      .map((e) => {
        const subject = e.subject.startsWith(dir)
          ? `<root>${e.subject.slice(dir.length).split(path.sep).join('/')}`
          : e.subject;
        return `${e.depth} ${e.step} ${e.outcome} ${subject}`;
      })
  );
}

describe('resolveWithTrace', () => {
  const rows = [
    // [what, options, base, request, road, summary]
    [
      'relative with extensions',
      {},
      'src',
      './util',
      [
        '0 resolve as asked ./util',
        '1 description read <root>/package.json',
        '1 file missing <root>/src/util',
        '1 file file <root>/src/util.js',
        '0 result found <root>/src/util.js',
      ],
      `found ${at('src/util.js')}`,
    ],
    [
      'a directory by its main field',
      {},
      '',
      './lib',
      [
        '0 resolve as asked ./lib',
        '1 description read <root>/lib/package.json',
        '1 file directory <root>/lib',
        '1 file missing <root>/lib.js',
        '1 file missing <root>/lib.json',
        '1 file missing <root>/lib.node',
        '1 directory directory <root>/lib',
        '1 description cached <root>/lib/package.json',
        '1 main-field read main',
        '1 resolve by a main field ./entry.js',
        '2 description cached <root>/lib/package.json',
        '2 file file <root>/lib/entry.js',
        '0 result found <root>/lib/entry.js',
      ],
      `found ${at('lib/entry.js')}`,
    ],
    [
      'a package subpath through an exports pattern',
      { conditionNames: ['node', 'import'] },
      'src',
      'pkg/sub/a',
      [
        '0 resolve as asked pkg/sub/a',
        '1 description read <root>/package.json',
        '1 node-modules missing <root>/src/node_modules',
        '1 node-modules directory <root>/node_modules',
        '1 package directory <root>/node_modules/pkg',
        '1 description read <root>/node_modules/pkg/package.json',
        '1 exports matched ./sub/a',
        '1 file file <root>/node_modules/pkg/lib/a.js',
        '1 resolve by exports ./lib/a.js',
        '2 description cached <root>/node_modules/pkg/package.json',
        '2 file file <root>/node_modules/pkg/lib/a.js',
        '0 result found <root>/node_modules/pkg/lib/a.js',
      ],
      `found ${at('node_modules/pkg/lib/a.js')}`,
    ],
    [
      'a #import without an entry',
      {},
      'src',
      '#nope',
      [
        '0 resolve as asked #nope',
        '1 description read <root>/package.json',
        '1 imports no key matched #nope',
        '0 result failed NotExported',
      ],
      "not imported: the key was '#dep'",
    ],
    [
      'a subpath not exported',
      {},
      'src',
      'pkg/other',
      [
        '0 resolve as asked pkg/other',
        '1 description read <root>/package.json',
        '1 node-modules missing <root>/src/node_modules',
        '1 node-modules directory <root>/node_modules',
        '1 package directory <root>/node_modules/pkg',
        '1 description read <root>/node_modules/pkg/package.json',
        '1 exports no key matched ./other',
        '0 result failed NotExported',
      ],
      "not exported: the keys were '.', './sub/*'",
    ],
  ];
  for (const [what, options, base, request, expected, summary] of rows) {
    test(what, () => {
      const resolver = new modpath.Resolver(options);
      const traced = resolver.resolveWithTrace(at(base), request);
      assert.deepEqual(road(traced), expected);
      assert.equal(traced.summary, summary);
      for (const e of traced.trace) {
        assert.deepEqual(Object.keys(e), ['depth', 'step', 'outcome', 'subject', 'detail']);
        assert.equal(typeof e.detail, 'string');
      }
      // The same answer, or the same error, as resolve itself.
      let thrown = null;
      let answer = null;
      try {
        answer = modpath.resolve(modpath.create(options), at(base), request);
      } catch (e) {
        thrown = e;
      }
      if (thrown) {
        assert.equal(traced.ok, false);
        assert.equal(traced.path, null);
        assert.ok(traced.error instanceof Error);
        for (const key of ['message', 'code', 'kind', 'request', 'baseDir', 'packageJsonPath']) {
          assert.equal(traced.error[key], thrown[key], key);
        }
      } else {
        assert.equal(traced.ok, true);
        assert.equal(traced.error, null);
        assert.equal(traced.path, answer);
      }
    });
  }

  test('the exports entry names the key matched, the condition chosen and the target', () => {
    const traced = modpath.resolveWithTrace(
      modpath.create({ conditionNames: ['node', 'import'] }),
      at('src'),
      'pkg',
    );
    const exportsStep = traced.trace.find((e) => e.step === 'exports');
    assert.equal(exportsStep.detail, "key '.', condition 'import', target ./main.mjs");
    assert.equal(traced.path, at('node_modules/pkg/main.mjs'));
  });

  test('an ignored request answers what resolve does', () => {
    const traced = modpath.resolveWithTrace(
      modpath.create({ alias: [{ key: 'gone' }] }),
      dir,
      'gone',
    );
    assert.equal(traced.ok, true);
    assert.equal(traced.path, modpath.IGNORED);
    assert.equal(traced.ignored, true);
    assert.equal(traced.summary, 'mapped to nothing');
  });

  test('arguments are checked as resolve checks them', () => {
    const resolver = modpath.create({});
    assertThrows(
      () => modpath.resolveWithTrace(resolver, 1, './a'),
      'Failed to convert argument `baseDir` to a string',
      'StringExpected',
    );
    assertThrows(
      () => modpath.resolveWithTrace(resolver, dir, null),
      'Failed to convert argument `request` to a string',
      'StringExpected',
    );
    assertThrows(
      () => modpath.resolveWithTrace(modpath.createExternalCache(), dir, './a'),
      'External value is not of the expected type: expected a resolver handle',
      'InvalidArg',
    );
  });
});

describe('modpath resolve --trace', () => {
  const bin = path.join(root, 'bin', 'modpath.js');
  const run = (...args) => spawnSync(process.execPath, [bin, ...args], { encoding: 'utf8' });

  test('prints the road indented by depth, and the answer last', () => {
    const r = run('resolve', at(''), './lib', '--trace');
    assert.equal(r.status, 0, r.stderr);
    const lines = r.stdout.trimEnd().split('\n');
    assert.equal(lines[0], `resolve './lib' in ${dir} (as asked)`);
    assert.ok(lines.includes('  main-field main: read (./entry.js)'), r.stdout);
    assert.ok(lines.includes(`    file ${at('lib/entry.js')}: file`), r.stdout);
    assert.equal(lines.at(-1), `=> ${at('lib/entry.js')}`);
  });

  test('a failure ends with its summary and exits 1', () => {
    const r = run('resolve', at('src'), './missing', '--trace', '--extensions', '.js');
    assert.equal(r.status, 1);
    assert.equal(
      r.stdout.trimEnd().split('\n').at(-1),
      `=> failed: no file among: ${at('src/missing')}, ${at('src/missing.js')}`,
    );
  });

  test('--json prints the same as data', () => {
    const r = run('resolve', at('src'), 'pkg/other', '--trace', '--json');
    assert.equal(r.status, 1);
    const data = JSON.parse(r.stdout);
    assert.equal(data.ok, false);
    assert.equal(data.summary, "not exported: the keys were '.', './sub/*'");
    assert.deepEqual(data.error, {
      message: 'Package path pkg/other is not exported',
      code: 'GenericFailure',
      kind: 'NotExported',
      packageJsonPath: at('node_modules/pkg/package.json'),
    });
    assert.deepEqual(data.trace.at(-1), {
      depth: 0,
      step: 'result',
      outcome: 'failed',
      subject: 'NotExported',
      detail: 'Package path pkg/other is not exported',
    });
  });

  test('--json without --trace is a usage error', () => {
    const r = run('resolve', at('src'), './util', '--json');
    assert.equal(r.status, 2);
    assert.match(r.stderr, /--json goes with --trace/);
  });
});
