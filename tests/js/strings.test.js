// Arguments near the addon's inline buffer size arrive whole, multi-byte characters included.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const modpath = require('../..');
const { makeTree, noLongFinalPaths } = require('./helpers');

test('requests of every length around the inline buffer come through intact', () => {
  const dir = makeTree({ 'x.js': '' });
  const r = modpath.create({});
  for (let bytes = 490; bytes <= 530; bytes++) {
    for (const filler of ['a', 'é', '€', '😀']) {
      const unit = Buffer.byteLength(filler);
      let name = filler.repeat(Math.floor(bytes / unit));
      name += 'a'.repeat(bytes - Buffer.byteLength(name));
      const request = `./${name}`;
      assert.throws(
        () => modpath.resolve(r, dir, request),
        (err) => {
          assert.equal(err.message, `Resolve '${request}' failed in '${dir}'`);
          return true;
        },
      );
    }
  }
});

// A found file so named keeps every byte of its path (file names stop at 255 bytes, so the
// request goes through directories).
test(
  'found files of every length around the inline buffer keep every byte',
  { skip: noLongFinalPaths },
  () => {
    const dir = makeTree({ 'x.js': '' });
    const r = modpath.create({});
    for (let tail = 100; tail <= 112; tail++) {
      const rel = [
        'é'.repeat(100),
        'é'.repeat(100),
        `${'é'.repeat(tail / 2)}${tail % 2 ? 'a' : ''}`,
      ];
      fs.mkdirSync(path.join(dir, rel[0], rel[1]), { recursive: true });
      fs.writeFileSync(path.join(dir, ...rel) + '.js', '');
      assert.equal(modpath.resolve(r, dir, `./${rel.join('/')}`), path.join(dir, ...rel) + '.js');
    }
  },
);
