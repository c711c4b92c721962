// modpath's `pnp` on a real project that Yarn 4 installs in Plug'n'Play mode: every request the
// packages' sources make gives Node's answer under Yarn's runtime (tests/tools/pnp-yarn.js),
// undeclared dependencies with Yarn's own message, in both modes.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const { test } = require('node:test');

const { run } = require('./pnp-yarn.js');

test(
  'a Yarn PnP project: the answers of require.resolve under .pnp.cjs',
  { timeout: 900_000 },
  () => {
    const result = run({ rounds: 1 });
    fs.rmSync(result.project, { recursive: true, force: true });
    assert.ok(result.packages >= 30, `${result.packages} packages`);
    assert.ok(result.scoped > 0 && result.virtual > 0, 'scoped packages and virtual instances');
    assert.ok(result.requests >= 1000, `${result.requests} requests`);
    assert.ok(result.forbidden > 0, 'undeclared dependencies among the requests');
    for (const mode of ['default', 'fileSystemCache']) {
      // `..` alone names a directory to modpath (as to webpack), where Node tries `../x.js` first:
      // the one known difference, which is no Plug'n'Play rule.
      const unexplained = result.differ[mode].filter((d) => d.request[1] !== '..');
      assert.deepEqual(unexplained, [], `${mode}: answers that differ from Node's`);
    }
  },
);
