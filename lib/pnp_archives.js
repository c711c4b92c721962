// The files inside the zip archives of Yarn's cache (`…/cache/x-npm-1.0.0-hash.zip/node_modules/
// x/…`), as an object with the synchronous methods of node:fs that the addon asks for paths
// inside an archive (under `pnp`); every other path it asks the disk itself. The archives are
// read with fflate; an archive is read again when its time or size changes.
'use strict';

const fs = require('node:fs');
const nodePath = require('node:path');

// Loaded when an archive is first read: a resolver without `pnp` never needs it.
let fflate;
function unzipSync(bytes, options) {
  fflate ??= require('fflate');
  return fflate.unzipSync(bytes, options);
}

const S_IFREG = 0o100000;
const S_IFDIR = 0o040000;

function missing(syscall, path) {
  const err = new Error(`ENOENT: no such file or directory, ${syscall} '${path}'`);
  err.code = 'ENOENT';
  err.syscall = syscall;
  err.path = path;
  return err;
}

function notDirectory(syscall, path) {
  const err = new Error(`ENOTDIR: not a directory, ${syscall} '${path}'`);
  err.code = 'ENOTDIR';
  return err;
}

function isDirectoryError(syscall, path) {
  const err = new Error(`EISDIR: illegal operation on a directory, ${syscall} '${path}'`);
  err.code = 'EISDIR';
  return err;
}

// What a stat of a path inside an archive answers: a numeric mode, the archive's time and
// identity, the entry's size.
class ArchiveStats {
  constructor(type, size, archive) {
    this.mode = type | 0o644;
    this.size = size;
    this.mtimeMs = archive.mtimeMs;
    this.ino = archive.ino;
    this.dev = archive.dev;
  }
  isFile() {
    return (this.mode & 0o170000) === S_IFREG;
  }
  isDirectory() {
    return (this.mode & 0o170000) === S_IFDIR;
  }
  isSymbolicLink() {
    return false;
  }
}

// An archive's index: its files by inner path (with their sizes) and its directories with the
// names in each.
function indexArchive(bytes) {
  const files = new Map();
  const dirs = new Map([['', new Set()]]);
  const addDir = (dir) => {
    while (!dirs.has(dir)) {
      dirs.set(dir, new Set());
      const slash = dir.lastIndexOf('/');
      const parent = slash < 0 ? '' : dir.slice(0, slash);
      dirs.get(parent) ?? addDir(parent);
      dirs.get(parent).add(dir.slice(slash + 1));
      dir = parent;
    }
  };
  unzipSync(bytes, {
    filter(entry) {
      let name = entry.name;
      const directory = name.endsWith('/');
      if (directory) name = name.slice(0, -1);
      if (name === '' || name.startsWith('/') || name.split('/').some((c) => c === '..')) {
        return false;
      }
      const slash = name.lastIndexOf('/');
      const parent = slash < 0 ? '' : name.slice(0, slash);
      addDir(parent);
      if (directory) {
        addDir(name);
      } else {
        files.set(name, { size: entry.originalSize, entry: entry.name });
        dirs.get(parent).add(name.slice(slash + 1));
      }
      return false;
    },
  });
  return { files, dirs };
}

function archiveFileSystem() {
  // Archive path -> { file, mtimeMs, size, ino, dev, readable, files, dirs }.
  const archives = new Map();
  // The bytes of the archives read last, for the files read from them: only the indexes of the
  // others stay, as a cache may hold gigabytes of archives and few files are read from each.
  const KEPT_BYTES = 8;
  const recent = new Map();
  function keepBytes(kept, bytes) {
    recent.delete(kept);
    recent.set(kept, bytes);
    if (recent.size > KEPT_BYTES) recent.delete(recent.keys().next().value);
  }
  function bytesOf(kept) {
    let bytes = recent.get(kept);
    if (bytes === undefined) bytes = fs.readFileSync(kept.file);
    keepBytes(kept, bytes);
    return bytes;
  }

  // The path as the system takes it: Windows folds `.` and `..` out of a full path before any
  // file is looked at (the archives included); elsewhere they stay, to be refused inside one.
  const asked =
    process.platform === 'win32'
      ? (path) => (nodePath.win32.isAbsolute(path) ? nodePath.win32.normalize(path) : path)
      : (path) => path;

  // The archive a path lies in and the path inside it, or null for a path in none.
  function locate(path) {
    for (let at = path.indexOf('.zip'); at >= 0; at = path.indexOf('.zip', at + 1)) {
      const end = at + 4;
      const next = path.charCodeAt(end);
      // A component ending in ".zip" (a separator or the end after it, a name before it).
      if (!(end === path.length || next === 47 || next === 92)) continue;
      const before = path.charCodeAt(at - 1);
      if (at === 0 || before === 47 || before === 92) continue;
      const file = path.slice(0, end);
      const kept = archive(file);
      if (kept === null) continue;
      const inner = path
        .slice(end + 1)
        .split(/[\\/]/)
        .filter((c) => c !== '' && c !== '.')
        .join('/');
      return { archive: kept, inner };
    }
    return null;
  }

  // The index of the archive at `file` as it is now; null when it is no regular file.
  function archive(file) {
    const stats = fs.statSync(file, { throwIfNoEntry: false });
    if (stats === undefined || !stats.isFile()) return null;
    let kept = archives.get(file);
    if (kept === undefined || kept.mtimeMs !== stats.mtimeMs || kept.size !== stats.size) {
      let bytes = null;
      let index;
      try {
        bytes = fs.readFileSync(file);
        index = indexArchive(bytes);
      } catch {
        // Not an archive that can be read: nothing is inside it.
        index = { files: new Map(), dirs: new Map([['', new Set()]]) };
        bytes = null;
      }
      kept = { file, mtimeMs: stats.mtimeMs, size: stats.size, ino: stats.ino, dev: stats.dev };
      kept.readable = bytes !== null;
      kept.files = index.files;
      kept.dirs = index.dirs;
      archives.set(file, kept);
      if (bytes !== null) keepBytes(kept, bytes);
    }
    return kept;
  }

  function stats(archive, type, size) {
    return new ArchiveStats(type, size, archive);
  }

  function statSync(path, options) {
    const at = locate(asked(String(path)));
    if (at !== null && !at.inner.split('/').includes('..')) {
      const file = at.archive.files.get(at.inner);
      if (file !== undefined) return stats(at.archive, S_IFREG, file.size);
      if (at.archive.dirs.has(at.inner)) return stats(at.archive, S_IFDIR, 0);
    }
    if (options && options.throwIfNoEntry === false) return undefined;
    throw missing('stat', path);
  }

  function readdirSync(path) {
    const found = locate(asked(String(path)));
    if (found !== null) {
      const names = found.archive.dirs.get(found.inner);
      if (names !== undefined) return [...names];
      if (found.archive.files.has(found.inner)) throw notDirectory('scandir', path);
    }
    throw missing('scandir', path);
  }

  function readFileSync(path) {
    const found = locate(asked(String(path)));
    if (found !== null) {
      const file = found.archive.files.get(found.inner);
      if (file !== undefined && found.archive.readable) {
        const out = unzipSync(bytesOf(found.archive), { filter: (e) => e.name === file.entry });
        const data = out[file.entry];
        if (data !== undefined) return Buffer.from(data.buffer, data.byteOffset, data.length);
      }
      if (found.archive.dirs.has(found.inner)) throw isDirectoryError('read', path);
    }
    throw missing('open', path);
  }

  function realpathSync(path) {
    statSync(path);
    return asked(String(path));
  }

  return { statSync, lstatSync: statSync, readdirSync, readFileSync, realpathSync };
}

module.exports = { archiveFileSystem };
