// The native memory of resolvers and caches as V8 sees it: reported, so that dropped handles are
// collected before they pile up; a shared cache counted once; handles that outlive one another.
// Each case runs in a child process, whose collections and peak size are its own.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { describe, test } = require('node:test');

const { root, makeTree } = require('./helpers');

const PACKAGES = 300;
const tree = {};
for (let i = 0; i < PACKAGES; i++) {
  tree[`node_modules/pkg-${i}/package.json`] = { name: `pkg-${i}`, main: 'lib/index.js' };
  tree[`node_modules/pkg-${i}/lib/index.js`] = '';
}
tree['src/.keep'] = '';
const dir = makeTree(tree);

// Runs `body` in a child with `modpath`, `base` and `requests` defined; it prints its answer as
// JSON, which is returned.
function runChild(body, nodeArgs = []) {
  const script = `
    const modpath = require(${JSON.stringify(root)});
    const base = ${JSON.stringify(path.join(dir, 'src'))};
    const requests = Array.from({ length: ${PACKAGES} }, (_, i) => 'pkg-' + i);
    (async () => { ${body} })().then((out) => process.stdout.write(JSON.stringify(out)));
  `;
  const r = spawnSync(process.execPath, [...nodeArgs, '-e', script], { encoding: 'utf8' });
  assert.equal(r.status, 0, `child ended with ${r.signal || r.status}: ${r.stderr}`);
  return JSON.parse(r.stdout);
}

const nextTurn = 'await new Promise((done) => setImmediate(done));';

describe('what V8 is told', () => {
  // 300 resolvers are kept, each having resolved every request once. With a cache each, they
  // hold hundreds of megabytes, which V8 can only know from what the binding reports; sharing
  // one cache they hold a few, however many of them own it.
  const rows = [
    // [what, how a resolver is made, full collections expected, fewest, most]
    ['a cache each', 'modpath.create({ fileSystemCache: true })', 'two or more', 2, Infinity],
    [
      'one shared cache',
      'modpath.createWithExternalCache({ fileSystemCache: true }, cache)',
      'at most one',
      0,
      1,
    ],
  ];
  for (const [what, make, expected, fewest, most] of rows) {
    test(`300 resolvers with ${what}: ${expected} full collections`, () => {
      const { major } = runChild(`
        const { PerformanceObserver, constants } = require('node:perf_hooks');
        let major = 0;
        const observer = new PerformanceObserver((list) => {
          for (const e of list.getEntries()) {
            if (e.detail.kind === constants.NODE_PERFORMANCE_GC_MAJOR) major++;
          }
        });
        observer.observe({ entryTypes: ['gc'] });
        const cache = modpath.createExternalCache();
        const kept = [];
        for (let n = 0; n < 300; n++) {
          const r = ${make};
          for (const request of requests) modpath.resolve(r, base, request);
          kept.push(r);
        }
        // Collections are reported to observers on a later turn.
        ${nextTurn} ${nextTurn}
        observer.disconnect();
        return { major, kept: kept.length };
      `);
      assert.ok(major >= fewest && major <= most, `${major} full collections`);
    });
  }
});

test('resolvers and their cache handle are collected in any order, each working until then', () => {
  const got = runChild(
    `
    const collect = async () => { gc(); ${nextTurn} ${nextTurn} gc(); };
    const answers = [];
    // The cache handle goes first: its resolver still holds the cache.
    let cache = modpath.createExternalCache();
    let r = modpath.createWithExternalCache({ fileSystemCache: true }, cache);
    answers.push(modpath.resolve(r, base, 'pkg-1'));
    cache = null;
    await collect();
    answers.push(modpath.resolve(r, base, 'pkg-2'));
    modpath.purgeCache(r);
    answers.push(modpath.resolve(r, base, 'pkg-3'));
    // The resolvers go first: the cache handle still holds the cache.
    cache = modpath.createExternalCache();
    r = modpath.createWithExternalCache({}, cache);
    let other = modpath.createWithExternalCache({ fileSystemCache: true }, cache);
    answers.push(modpath.resolve(r, base, 'pkg-4'), modpath.resolve(other, base, 'pkg-5'));
    r = null;
    other = null;
    await collect();
    modpath.purgeCache(cache, [base]);
    answers.push(modpath.resolve(modpath.createWithExternalCache({}, cache), base, 'pkg-6'));
    cache = null;
    await collect();
    return answers;
  `,
    ['--expose-gc'],
  );
  assert.deepEqual(
    got,
    [1, 2, 3, 4, 5, 6].map((i) => path.join(dir, 'node_modules', `pkg-${i}`, 'lib', 'index.js')),
  );
});

// Under the ASan build the process size says little, and the loop takes minutes.
const sanitized = /asan/.test(process.env.LD_PRELOAD || '');
// CI runs the whole loop of 5,000 resolvers; the default keeps the suite quick and still fails
// without the reports (near 600 MB at 800 resolvers).
const RESOLVERS = Number(process.env.MODPATH_DROPPED_RESOLVERS || 800);
const PEAK_LIMIT = 400 * 2 ** 20;

test(
  `${RESOLVERS} dropped fileSystemCache resolvers stay under ${PEAK_LIMIT / 2 ** 20} MB`,
  { skip: sanitized && 'ASan build', timeout: 10 * 60_000 },
  () => {
    const r = spawnSync(
      process.execPath,
      [path.join(__dirname, 'dropped_resolvers.js'), String(RESOLVERS)],
      { encoding: 'utf8' },
    );
    assert.equal(r.status, 0, `child ended with ${r.signal || r.status}: ${r.stderr}`);
    const got = JSON.parse(r.stdout);
    assert.equal(got.answered, got.expected);
    assert.ok(
      got.maxRssBytes < PEAK_LIMIT,
      `peak RSS ${(got.maxRssBytes / 2 ** 20).toFixed(0)} MB`,
    );
  },
);
