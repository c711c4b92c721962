// The watch-mode case the esbuild and webpack tests share: a package whose `main` changes, a
// file that appears and one that goes, each to be picked up by the build after it.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { makeTree } = require('../js/helpers');

function watchTree() {
  return makeTree({
    'src/main.js': [
      "console.log(require('pkg'));",
      "try { console.log(require('./later')); } catch {}",
    ].join('\n'),
    'node_modules/pkg/package.json': { name: 'pkg', main: 'a.js' },
    'node_modules/pkg/a.js': 'module.exports = "MAIN_A";',
    'node_modules/pkg/b.js': 'module.exports = "MAIN_B";',
    'node_modules/pkg/index.js': 'module.exports = "INDEX";',
  });
}

// The output of the next build after `change()`: the tool's end-of-build hook calls
// `slot.next(text)`.
function nextBuild(slot, change) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no rebuild within 15 s')), 15000);
    slot.next = (text) => {
      clearTimeout(timer);
      slot.next = null;
      resolve(text);
    };
    change();
  });
}

// After the first build (`MAIN_A`), each change in turn, checked in the build it brings.
async function watchSteps(dir, slot) {
  const pkg = path.join(dir, 'node_modules', 'pkg', 'package.json');
  const main = () => fs.writeFileSync(pkg, JSON.stringify({ name: 'pkg', main: 'b.js' }));
  assert.match(await nextBuild(slot, main), /MAIN_B/);
  const later = () =>
    fs.writeFileSync(path.join(dir, 'src', 'later.js'), 'module.exports = "LATER";');
  assert.match(await nextBuild(slot, later), /LATER/);
  const gone = () => fs.rmSync(path.join(dir, 'node_modules', 'pkg', 'b.js'));
  assert.match(await nextBuild(slot, gone), /INDEX/);
}

module.exports = { watchTree, nextBuild, watchSteps };
