// The harness of tests/types-real: what it reads of a `tsc --traceResolution` trace, that
// TypeScript's own resolveModuleName meets every traced answer through it (so a difference it
// reports is the resolver's), and modpath's resolveTypes against tsc on the three real projects.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const root = path.resolve(__dirname, '..', '..');
const realDir = path.join(root, 'tests', 'types-real');
const compare = require(path.join(realDir, 'compare.js'));
const { Resolver } = require(path.join(root, 'index.js'));

const installed =
  fs.existsSync(path.join(realDir, 'node_modules', 'typescript', 'package.json')) &&
  compare.PROJECTS.every((p) => fs.existsSync(path.join(realDir, p, 'node_modules')));
const notInstalled = installed
  ? false
  : 'tests/types-real is not installed (bash tests/types-real/install.sh)';

describe('the trace as the harness reads it', () => {
  const rows = [
    // [what, trace lines, entries]
    [
      'found, with a package id and its mode',
      [
        "======== Resolving module 'zod' from '/p/src/a.cts'. ========",
        "Explicitly specified module resolution kind: 'NodeNext'.",
        "Resolving in CJS mode with conditions 'require', 'types', 'node'.",
        "======== Module name 'zod' was successfully resolved to '/p/node_modules/zod/index.d.cts' with Package ID 'zod/index.d.cts@3.25.76'. ========",
      ],
      [
        {
          request: 'zod',
          containingFile: '/p/src/a.cts',
          traceMode: 'require',
          resolvedFileName: '/p/node_modules/zod/index.d.cts',
          packageId: { name: 'zod', subModuleName: 'index.d.cts', version: '3.25.76' },
        },
      ],
    ],
    [
      "bundler's CJS mode with the import conditions is import",
      [
        "======== Resolving module './b' from '/p/a.ts'. ========",
        "Resolving in CJS mode with conditions 'import', 'types'.",
        "======== Module name './b' was successfully resolved to '/p/b.ts'. ========",
      ],
      [
        {
          request: './b',
          containingFile: '/p/a.ts',
          traceMode: 'import',
          resolvedFileName: '/p/b.ts',
          packageId: null,
        },
      ],
    ],
    [
      'from the cache (no mode), a scoped id with peers, and not resolved',
      [
        "======== Resolving module 'react' from '/p/x.ts'. ========",
        "Resolution for module 'react' was found in cache from location '/p'.",
        "======== Module name 'react' was successfully resolved to '/p/node_modules/@types/react/index.d.ts' with Package ID '@types/react/index.d.ts@18.3.3+csstype@3.1.3'. ========",
        "======== Resolving module 'gone' from '/p/x.ts'. ========",
        "File '/p/node_modules/gone.ts' does not exist.",
        "======== Module name 'gone' was not resolved. ========",
        "======== Resolving type reference directive 'node', containing file '/p/__inferred type names__.ts'. ========",
      ],
      [
        {
          request: 'react',
          containingFile: '/p/x.ts',
          traceMode: null,
          resolvedFileName: '/p/node_modules/@types/react/index.d.ts',
          packageId: { name: '@types/react', subModuleName: 'index.d.ts', version: '18.3.3' },
        },
        {
          request: 'gone',
          containingFile: '/p/x.ts',
          traceMode: null,
          resolvedFileName: null,
          packageId: null,
        },
      ],
    ],
  ];
  for (const [what, lines, expected] of rows) {
    test(what, () => assert.deepEqual(compare.parseTrace(lines.join('\n')), expected));
  }
});

describe('the real projects against tsc --traceResolution', { skip: notInstalled }, () => {
  const ts = installed ? compare.loadTypeScript() : null;

  test("TypeScript's own resolveModuleName meets every traced answer", () => {
    const project = compare.collect(ts, 'attypes');
    assert.deepEqual(project.harnessErrors, []);
    const result = compare.compareProject(project, compare.typescriptResolver(ts), ts.version);
    assert.ok(result.total > 500, `${result.total} resolutions`);
    assert.deepEqual(result.diffs, []);
    // And a resolver that finds nothing differs at each found one.
    const none = compare.compareProject(project, () => null, ts.version);
    const found = project.records.filter((r) => r.resolvedFileName !== null).length;
    assert.equal(none.diffs.length, found);
  });

  test(
    'resolveTypes: at least 99% of the answers of each project equal',
    {
      skip:
        typeof Resolver.prototype.resolveTypes !== 'function' &&
        'this build of modpath has no Resolver#resolveTypes',
    },
    (t) => {
      const fn = compare.modpathResolver();
      for (const name of compare.PROJECTS) {
        const project = compare.collect(ts, name);
        assert.deepEqual(project.harnessErrors, [], name);
        const result = compare.compareProject(project, fn, ts.version);
        t.diagnostic(`${name}: ${result.equal} of ${result.total} equal`);
        for (const d of result.diffs) {
          t.diagnostic(`  ${d.record.containingFile} '${d.record.request}': ${d.differences}`);
        }
        assert.ok(result.equal >= 0.99 * result.total, `${name}: ${result.equal}/${result.total}`);
      }
    },
  );
});
