// Parses the files of a check. The parser recurses on the thread's own stack: the main thread's
// (8 MB) holds any file under SMALL_FILE bytes, larger files go to worker threads with a stack
// of WORKER_STACK_MB, which holds nesting hundreds of thousands deep. The main thread parses the
// small files while the workers start.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { extract, parser } = require('./extract.js');

// A file this small cannot nest deeper than the main thread's stack holds (about 5,000 levels
// of brackets or assignments; a level takes two characters at least).
const SMALL_FILE = 10000;
const WORKER_STACK_MB = 1024; // reserved, not used unless the nesting is deep
// Bracket nesting a worker refuses to parse rather than overflow its stack.
const MAX_DEPTH = 200000;
// A thread costs its start and a parser of its own warming up (tens of milliseconds), and
// parsing runs at several megabytes per 100 ms: below this share a thread does not pay.
const BYTES_PER_THREAD = 3 << 20;
// What a worker is handed at a time: the largest files first, so that one huge file does not
// come last to a single thread while the others wait.
const BATCH_BYTES = 256 << 10;

const unreadable = (err) => ({ imports: [], errors: [[`cannot read: ${err.message}`, 1, 1]] });

// The deepest bracket nesting of `text`, strings and comments included (an upper bound of
// the parser's nesting for brackets), asked only of files large enough to reach MAX_DEPTH.
function bracketDepth(text) {
  let depth = 0;
  let max = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 40 || c === 91 || c === 123) {
      if (++depth > max) max = depth;
    } else if (c === 41 || c === 93 || c === 125) {
      depth--;
    }
  }
  return max;
}

// The requests of one file as a worker or the main thread parses it.
function parseFile(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (err) {
    return unreadable(err);
  }
  if (text.length > MAX_DEPTH && bracketDepth(text) > MAX_DEPTH) {
    return { imports: [], errors: [[`brackets nested more than ${MAX_DEPTH} deep: not parsed`, 1, 1]] };
  }
  return extract(file, text);
}

function sizeOf(file) {
  try {
    return fs.statSync(file).size;
  } catch {
    return 0; // read, and reported, where it is parsed
  }
}

// Resolves to one { imports, errors } per file, in order. `threads`: the worker threads for the
// large files, 0 for as many as pay (at least one when there is a large file).
function parseFiles(files, { threads = 0, onProgress = () => {} } = {}) {
  parser(); // a missing parser is reported once, from here
  const sizes = files.map(sizeOf);
  const large = [];
  const small = [];
  let bytes = 0;
  for (let i = 0; i < files.length; i++) {
    (sizes[i] < SMALL_FILE ? small : large).push(i);
    bytes += sizes[i];
  }
  large.sort((a, b) => sizes[b] - sizes[a]);
  const cores = typeof os.availableParallelism === 'function' ? os.availableParallelism() :
    os.cpus().length;
  const count = large.length === 0 ? 0 : Math.min(large.length, threads > 0 ? threads :
    Math.max(1, Math.min(cores, 8, Math.floor(bytes / BYTES_PER_THREAD))));
  const results = new Array(files.length);
  let done = 0;

  return new Promise((resolve, reject) => {
    let next = 0; // into `large`
    let live = count;
    let settled = false;
    const workers = [];
    const finish = (err) => {
      if (settled) return;
      if (err === undefined && done < files.length) return;
      settled = true;
      // The answer need not wait for the threads' teardown.
      for (const w of workers) w.terminate();
      if (err !== undefined) reject(err);
      else resolve(results);
    };
    const feed = (worker) => {
      if (next >= large.length) {
        worker.postMessage(null);
        return;
      }
      const batch = [];
      let batchBytes = 0;
      while (next < large.length && (batch.length === 0 || batchBytes < BATCH_BYTES)) {
        batchBytes += sizes[large[next]];
        batch.push(large[next++]);
      }
      worker.postMessage({ indices: batch, files: batch.map((i) => files[i]) });
    };
    for (let i = 0; i < count; i++) {
      const worker = new Worker(path.join(__dirname, 'parse-worker.js'),
        { resourceLimits: { stackSizeMb: WORKER_STACK_MB } });
      workers.push(worker);
      worker.on('message', (message) => {
        if (message.failure !== undefined) {
          const err = new Error(message.failure);
          err.code = message.code;
          finish(err);
          return;
        }
        message.indices.forEach((index, j) => {
          results[index] = message.results[j];
        });
        done += message.indices.length;
        onProgress(done);
        feed(worker);
        finish();
      });
      worker.on('error', finish);
      worker.on('exit', () => {
        if (--live === 0 && !settled && done < files.length && next >= large.length) {
          finish(new Error('a parsing thread stopped before its files were parsed'));
        }
      });
      feed(worker);
    }
    // Meanwhile the small files, here.
    for (const index of small) {
      results[index] = parseFile(files[index]);
      onProgress(++done);
    }
    finish();
  });
}

module.exports = { parseFiles, parseFile };
