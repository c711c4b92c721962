// Shared by the JavaScript tests: temporary fixture trees and assertions on thrown errors.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after } = require('node:test');

const root = path.resolve(__dirname, '..', '..');

// Makes a fresh directory holding `tree` and removes it when the test file ends. Keys are
// slash-separated relative paths; a string or Buffer value is the file's content, an object value
// is JSON written as the file's text, `{ symlink: target }` makes a symbolic link and
// `{ dir: true }` an empty directory. The returned path has no symbolic link in it.
function makeTree(tree) {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-js-')));
  after(() => fs.rmSync(dir, { recursive: true, force: true }));
  writeTree(dir, tree);
  return dir;
}

function writeTree(dir, tree) {
  for (const [rel, content] of Object.entries(tree)) {
    const file = path.join(dir, ...rel.split('/'));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    if (content !== null && typeof content === 'object' && 'symlink' in content) {
      fs.symlinkSync(content.symlink, file);
    } else if (content !== null && typeof content === 'object' && content.dir === true) {
      fs.mkdirSync(file, { recursive: true });
    } else if (typeof content === 'string' || Buffer.isBuffer(content)) {
      fs.writeFileSync(file, content);
    } else {
      fs.writeFileSync(file, JSON.stringify(content));
    }
  }
}

// Why tests that need symbolic links cannot run here, or false when they can: Windows needs a
// privilege or developer mode to make them, and Wine reports success and makes none.
const noLinks = (() => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-link-probe-'));
  try {
    fs.writeFileSync(path.join(dir, 'target'), '');
    fs.symlinkSync(path.join(dir, 'target'), path.join(dir, 'link'));
    if (fs.lstatSync(path.join(dir, 'link')).isSymbolicLink()) return false;
    return 'symbolic links cannot be made here: one made reports success but is no link';
  } catch (err) {
    return `symbolic links cannot be made here: ${err.code || err.message}`;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
})();

// Why tests that need the final path of a long path cannot run here, or false when they can:
// Wine's GetFinalPathNameByHandleW fails for results over about 260 characters.
const noLongFinalPaths = (() => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-long-probe-'));
  try {
    const deep = path.join(dir, 'd'.repeat(150), 'e'.repeat(150));
    fs.mkdirSync(deep, { recursive: true });
    fs.writeFileSync(path.join(deep, 'f.js'), '');
    fs.realpathSync.native(path.join(deep, 'f.js'));
    return false;
  } catch (err) {
    return `the final path of a path over 260 characters cannot be had here: ${err.code || err.message}`;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
})();

// Asserts that `fn` throws an Error with exactly this message and code.
function assertThrows(fn, message, code) {
  assert.throws(fn, (err) => {
    assert.ok(err instanceof Error, `expected an Error, got ${err}`);
    assert.equal(err.message, message);
    assert.equal(err.code, code);
    return true;
  });
}

module.exports = { root, makeTree, writeTree, assertThrows, noLinks, noLongFinalPaths };
