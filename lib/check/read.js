// Reading the files of a repository that may be hostile: only regular files, and no more than a
// limit. A link named .gitignore may lead to /dev/zero (read without end), /dev/stdin (waits
// for input) or a FIFO; such a file is skipped, and the caller says which and why.
'use strict';

const fs = require('node:fs');

// What check reads for its own configuration (.gitignore, modpath.config.json, the graph's
// package.json files): no such file of a real project comes near it.
const CONFIG_LIMIT = 1 << 20;

// Opening a FIFO without O_NONBLOCK waits for a writer; O_NOCTTY keeps a terminal from becoming
// the process's own.
const OPEN_FLAGS =
  fs.constants.O_RDONLY | (fs.constants.O_NONBLOCK ?? 0) | (fs.constants.O_NOCTTY ?? 0);

function kindOf(stat) {
  if (stat.isDirectory()) return 'a directory';
  if (stat.isCharacterDevice()) return 'a character device';
  if (stat.isBlockDevice()) return 'a block device';
  if (stat.isFIFO()) return 'a FIFO';
  if (stat.isSocket()) return 'a socket';
  return 'not a regular file';
}

function sizeText(bytes) {
  if (bytes < 1 << 10) return `${bytes} bytes`;
  if (bytes < 1 << 20) return `${(bytes / (1 << 10)).toFixed(1)} KB`;
  return `${(bytes / (1 << 20)).toFixed(1)} MB`;
}

// { text } for a regular file of at most `limit` bytes, { missing: true } when there is no file,
// otherwise { skipped: why }. The test is made on the open file, so that a file swapped for a
// link between a look and the read is still seen for what it is.
function readRegularFile(file, limit) {
  let fd;
  try {
    fd = fs.openSync(file, OPEN_FLAGS);
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return { missing: true };
    // A socket cannot be opened (ENXIO): said for what it is.
    const kind = entryKind(file);
    if (kind !== null && kind !== 'file')
      return { skipped: kind === 'directory' ? 'a directory' : kind };
    return { skipped: `cannot be read: ${err.code ?? err.message}` };
  }
  try {
    const stat = fs.fstatSync(fd);
    if (!stat.isFile()) {
      const kind = kindOf(stat);
      return { skipped: kind === 'not a regular file' ? kind : `not a regular file (${kind})` };
    }
    const tooLarge = (size) => ({
      skipped: `${sizeText(size)}, more than the limit of ${sizeText(limit)}`,
      tooLarge: true,
    });
    if (stat.size > limit) return tooLarge(stat.size);
    // A file growing while it is read stops at one byte over the limit.
    const buffer = Buffer.allocUnsafe(Math.min(stat.size, limit) + 1);
    let length = 0;
    for (;;) {
      const n = fs.readSync(fd, buffer, length, buffer.length - length, null);
      if (n === 0) break;
      length += n;
      if (length === buffer.length) {
        if (length > limit) return tooLarge(length);
        break;
      }
    }
    return { text: buffer.toString('utf8', 0, length), bytes: length };
  } catch (err) {
    return { skipped: `cannot be read: ${err.code ?? err.message}` };
  } finally {
    fs.closeSync(fd);
  }
}

// The kind of what `file` leads to, for a listing: 'file', 'directory', null when nothing is
// there, or why it is neither (a link to a device).
function entryKind(file) {
  let stat;
  try {
    stat = fs.statSync(file);
  } catch {
    return null;
  }
  if (stat.isFile()) return 'file';
  if (stat.isDirectory()) return 'directory';
  return `not a regular file (${kindOf(stat)})`;
}

module.exports = { readRegularFile, entryKind, CONFIG_LIMIT, sizeText };
