#!/usr/bin/env node
// Makes and drops file-system-cache resolvers in a loop, the way a watch-mode tool that makes a
// resolver per rebuild does, and prints the peak resident size as JSON. memory.test.js runs it in
// a child process; run by hand: node tests/js/dropped_resolvers.js [resolvers] [packages]
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const modpath = require('../..');

const RESOLVERS = Number(process.argv[2] || 5000);
const PACKAGES = Number(process.argv[3] || 300);
const YIELD_EVERY = 50;

// PACKAGES packages, each with a package.json naming its main file, asked for from src/.
function makeFixture() {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-dropped-')));
  fs.mkdirSync(path.join(dir, 'src'));
  for (let i = 0; i < PACKAGES; i++) {
    const pkg = path.join(dir, 'node_modules', `pkg-${i}`);
    fs.mkdirSync(path.join(pkg, 'lib'), { recursive: true });
    fs.writeFileSync(
      path.join(pkg, 'package.json'),
      JSON.stringify({ name: `pkg-${i}`, version: '1.0.0', main: 'lib/index.js' }),
    );
    fs.writeFileSync(path.join(pkg, 'lib', 'index.js'), '');
  }
  return dir;
}

async function main() {
  const dir = makeFixture();
  const base = path.join(dir, 'src');
  const requests = Array.from({ length: PACKAGES }, (_, i) => `pkg-${i}`);
  const started = Date.now();
  let answered = 0;
  try {
    // In batches of YIELD_EVERY resolvers that are all in use at once, as the builds of a
    // watch mode overlap: a resolver then lives through a few young-generation collections.
    for (let n = 0; n < RESOLVERS; n += YIELD_EVERY) {
      const batch = [];
      for (let i = n; i < Math.min(n + YIELD_EVERY, RESOLVERS); i++) {
        batch.push(modpath.create({ fileSystemCache: true }));
      }
      // Twice: answers are kept from the second time a request is asked.
      for (let round = 0; round < 2; round++) {
        for (const r of batch) {
          for (const request of requests) {
            if (modpath.resolve(r, base, request).endsWith('index.js')) answered++;
          }
        }
      }
      await new Promise((done) => setImmediate(done));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  process.stdout.write(
    `${JSON.stringify({
      resolvers: RESOLVERS,
      answered,
      expected: RESOLVERS * 2 * PACKAGES,
      // maxRSS is in kilobytes.
      maxRssBytes: process.resourceUsage().maxRSS * 1024,
      ms: Date.now() - started,
    })}\n`,
  );
}

main().catch((err) => {
  process.stderr.write(`${err.stack}\n`);
  process.exit(1);
});
