// The source files of a project: every file under the checked directory with a source extension
// (or matching --include), less what .gitignore files ignore, node_modules and --exclude.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { pathMatcher, gitignoreRules, ignored } = require('./glob.js');
const { readRegularFile, entryKind, CONFIG_LIMIT } = require('./read.js');

const SOURCE_EXTENSIONS = ['.js', '.mjs', '.cjs', '.jsx', '.ts', '.mts', '.cts', '.tsx'];

// The text of a .gitignore file; null when there is none or it is skipped (and said so).
function readRules(file, onSkip) {
  const read = readRegularFile(file, CONFIG_LIMIT);
  if (read.skipped !== undefined) onSkip(file, read.skipped);
  return read.text ?? null;
}

// The .gitignore rules of the directories above `root` up to the repository's top (the first
// holding .git), outermost first; none when `root` is not inside a repository.
function outerRules(root, onSkip) {
  const found = [];
  let dir = root;
  let prefix = '';
  for (;;) {
    const parent = path.dirname(dir);
    if (fs.existsSync(path.join(dir, '.git'))) break;
    if (parent === dir) return [];
    prefix = `${path.basename(dir)}/${prefix}`;
    dir = parent;
    const text = readRules(path.join(dir, '.gitignore'), onSkip);
    if (text !== null) found.push(gitignoreRules(text, '', prefix));
  }
  return found.reverse().flat();
}

// Lists the files, sorted, as absolute paths. `include` and `exclude` are glob lists;
// `onSkip(file, why)` hears of each .gitignore and each source not read (a link to a device).
function listSourceFiles(root, { include = [], exclude = [], onSkip = () => {} } = {}) {
  const included = include.length > 0 ? pathMatcher(include) : null;
  const excluded = exclude.length > 0 ? pathMatcher(exclude) : null;
  const files = [];
  const walk = (dir, relativeDir, inherited) => {
    let rules = inherited;
    const text = readRules(path.join(dir, '.gitignore'), onSkip);
    if (text !== null) rules = rules.concat(gitignoreRules(text, relativeDir));
    let entries;
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch (err) {
      if (relativeDir === '') throw err;
      return; // an unreadable directory below the root is passed over
    }
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const entry of entries) {
      const name = entry.name;
      const relative = relativeDir === '' ? name : `${relativeDir}/${name}`;
      const full = path.join(dir, name);
      const isDir = entry.isDirectory();
      let isFile = entry.isFile();
      let special = null; // why an entry that is neither is not read
      if (entry.isSymbolicLink()) {
        // Followed for files; a linked directory could lead in a circle, so it is not entered.
        const kind = entryKind(full);
        if (kind === null || kind === 'directory') continue;
        isFile = kind === 'file';
        if (!isFile) special = kind;
      } else if (!isDir && !isFile) {
        special = entryKind(full);
        if (special === null) continue;
      }
      if (special !== null) {
        if (included ? !included(relative) : !SOURCE_EXTENSIONS.includes(path.extname(name))) {
          continue;
        }
        if (ignored(rules, relative, name, false) || (excluded && excluded(relative))) continue;
        onSkip(full, special);
      } else if (isDir) {
        if (name === 'node_modules' || name === '.git') continue;
        if (ignored(rules, relative, name, true)) continue;
        if (excluded && excluded(relative)) continue;
        walk(full, relative, rules);
      } else if (isFile) {
        if (included ? !included(relative) : !SOURCE_EXTENSIONS.includes(path.extname(name))) {
          continue;
        }
        if (ignored(rules, relative, name, false)) continue;
        if (excluded && excluded(relative)) continue;
        files.push(full);
      }
    }
  };
  walk(root, '', outerRules(root, onSkip));
  return files;
}

module.exports = { listSourceFiles, SOURCE_EXTENSIONS };
