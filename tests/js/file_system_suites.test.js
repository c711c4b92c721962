// The table suites of resolve run again with every resolver asking memfs (through_memfs.js
// mirrors each tree they make), live and with kept facts: the answers they expect, the disk's,
// must come from memory too.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const os = require('node:os');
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

// One suite in a child of its own: its exit status, what it printed, and what went to stderr.
function runSuite(suite, kept) {
  return new Promise((resolve, reject) => {
    const child = spawn(
      process.execPath,
      [
        '--require',
        path.join(__dirname, 'through_memfs.js'),
        path.join(__dirname, `${suite}.test.js`),
      ],
      { env: { ...process.env, MODPATH_TEST_KEPT: kept ? '1' : '0' } },
    );
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (d) => (stdout += d));
    child.stderr.setEncoding('utf8').on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (status) => resolve({ status, stdout, stderr }));
  });
}

// The children run side by side: each is a whole suite, and one after another they take minutes.
// MODPATH_TEST_JOBS caps how many at once, on a shared machine.
const jobs = Number(process.env.MODPATH_TEST_JOBS) || 0;
const concurrency = jobs || Math.max(2, Math.min(8, os.availableParallelism()));
describe('the resolve suites through memfs', { concurrency: jobs ? 1 : 2 }, () => {
  for (const kept of [false, true]) {
    describe(kept ? 'kept facts' : 'live answers', { concurrency }, () => {
      for (const suite of kept ? SUITES : [...SUITES, ...LIVE_ONLY]) {
        test(suite, async () => {
          const r = await runSuite(suite, kept);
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
});
