// The table suites of resolve run again with every resolver asking memfs (through_memfs.js
// mirrors each tree they make), live and with kept facts: the answers they expect, the disk's,
// must come from memory too.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { describe, test } = require('node:test');

const SUITES = [
  'resolve',
  'exports_patterns',
  'modules',
  'tsconfig',
  'builtins',
  'details',
  'rewrite_options',
  'side_effects',
  'has_side_effects',
  'errors',
  'trace',
  'strings',
  'resolve_batch',
  'resolve_async',
];
// These assert that answers change at once as files change, which kept facts do not.
const LIVE_ONLY = ['cache', 'freshness'];

for (const kept of [false, true]) {
  describe(kept ? 'kept facts' : 'live answers', () => {
    for (const suite of kept ? SUITES : [...SUITES, ...LIVE_ONLY]) {
      test(suite, () => {
        const r = spawnSync(
          process.execPath,
          [
            '--require',
            path.join(__dirname, 'through_memfs.js'),
            path.join(__dirname, `${suite}.test.js`),
          ],
          {
            encoding: 'utf8',
            env: { ...process.env, MODPATH_TEST_KEPT: kept ? '1' : '0' },
            maxBuffer: 64 << 20,
          },
        );
        const failed = r.stdout
          .split('\n')
          .filter((line) => /^\s*not ok /.test(line))
          .join('\n');
        assert.equal(r.status, 0, failed || r.stderr.slice(-2000));
        const asked = /through memfs: (\d+) questions/.exec(r.stderr);
        assert.ok(
          asked && Number(asked[1]) > 0,
          `memfs was asked nothing: ${r.stderr.slice(-500)}`,
        );
      });
    }
  });
}
