// scripts/dist.js's reading of the macOS binaries it packs (no macOS runs here, so this reading is
// all the checking they get): type, CPU, libraries, minimum macOS and the code signature's page
// hashes, on the binaries it built, as built and with one part changed. Skipped where dist.js has
// not built them (CI runs this after it has).
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const { root } = require('./helpers');
const { readMachO } = require('../../scripts/dist.js');

const built = (target) => path.join(root, 'build-dist', target, 'modpath.node');

// The offset of the minimum macOS in LC_BUILD_VERSION (command 0x32), found by walking the
// load commands.
function minOsOffset(b) {
  let at = 32;
  for (let i = 0, n = b.readUInt32LE(16); i < n; i++) {
    if (b.readUInt32LE(at) === 0x32) return at + 12;
    at += b.readUInt32LE(at + 4);
  }
  throw new Error('no LC_BUILD_VERSION');
}

const rows = [
  // [case, target, change to the bytes (null: none), what the reader must say]
  [
    'arm64 as built',
    'darwin-arm64',
    null,
    { cpu: 'arm64', type: 'dylib', minOs: '11.0', signature: /^ad hoc, \d+ pages match$/ },
  ],
  [
    'arm64 with one byte of code changed',
    'darwin-arm64',
    (b) => {
      b[5000] ^= 0xff;
      return b;
    },
    { signature: 'page 1 does not match its hash' },
  ],
  [
    'arm64 with its signature cut off',
    'darwin-arm64',
    (b) => b.subarray(0, b.length - 4096),
    { signature: 'damaged' },
  ],
  [
    'arm64 made to need macOS 13',
    'darwin-arm64',
    (b) => {
      b.writeUInt32LE(13 << 16, minOsOffset(b));
      return b;
    },
    { minOs: '13.0', signature: 'page 0 does not match its hash' },
  ],
  [
    'x64 as built',
    'darwin-x64',
    null,
    { cpu: 'x86_64', type: 'dylib', minOs: '10.15', signature: 'none' },
  ],
];

for (const [name, target, change, want] of rows) {
  const file = built(target);
  const skip = !fs.existsSync(file) && `scripts/dist.js has not built ${target} here`;
  test(`Mach-O: ${name}`, { skip }, () => {
    let input = file;
    if (change) {
      input = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-macho-')), 'modpath.node');
      fs.writeFileSync(input, change(fs.readFileSync(file)));
    }
    const info = readMachO(input);
    assert.deepEqual(info.dylibs, ['/usr/lib/libSystem.B.dylib']);
    for (const [key, value] of Object.entries(want)) {
      if (value instanceof RegExp) assert.match(info[key], value, key);
      else assert.equal(info[key], value, key);
    }
  });
}
