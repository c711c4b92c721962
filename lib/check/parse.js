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
// A worker posts its answers each time it has parsed this much source, so that a long run
// shows its progress.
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

function spawn() {
  const worker = new Worker(path.join(__dirname, 'parse-worker.js'),
    { resourceLimits: { stackSizeMb: WORKER_STACK_MB } });
  // Noted from the start: a thread may stop before its files are handed to it.
  worker.stopped = false;
  worker.on('exit', () => {
    worker.stopped = true;
  });
  return worker;
}

// Starts `count` parsing threads before the files are known, so that they start, and load
// their parser, while the main thread lists the files; parseFiles takes them up.
function startParsers(count) {
  const workers = [];
  for (let i = 0; i < count; i++) workers.push(spawn());
  return workers;
}

function cores() {
  return typeof os.availableParallelism === 'function' ? os.availableParallelism() :
    os.cpus().length;
}

// Resolves to one { imports, errors } per file, in order. `threads`: the worker threads, 0 for
// as many as pay (at least one when there is a large file); `started`: threads of
// startParsers, taken up first (and all of them).
//
// The files wait in one queue shared through memory, the largest first: the workers take them
// from the front, the main thread takes the small ones from the back, each claiming a file with
// an atomic exchange. So no thread waits for another to hand it work: the main thread is busy
// parsing and could not answer a worker's request before it is done.
function parseFiles(files, { threads = 0, onProgress = () => {}, started = [] } = {}) {
  parser(); // a missing parser is reported once, from here
  const sizes = files.map(sizeOf);
  let bytes = 0;
  let largeCount = 0;
  for (const size of sizes) {
    bytes += size;
    if (size >= SMALL_FILE) largeCount++;
  }
  const order = files.map((_, i) => i).sort((a, b) => sizes[b] - sizes[a] || a - b);
  const wanted = threads > 0 ? threads : Math.min(cores(), 8,
    Math.max(largeCount === 0 ? 0 : 1, Math.floor(bytes / BYTES_PER_THREAD)));
  const count = files.length === 0 ? 0 : Math.max(started.length, Math.min(files.length, wanted));
  const results = new Array(files.length);
  let done = 0;
  if (count === 0) {
    for (let i = 0; i < files.length; i++) {
      results[i] = parseFile(files[i]);
      onProgress(++done);
    }
    for (const w of started) w.terminate();
    return Promise.resolve(results);
  }

  // claimed[k]: 1 once a thread took order[k]; next[0]: the workers' next position.
  const claimed = new Int32Array(new SharedArrayBuffer(4 * files.length));
  const next = new Int32Array(new SharedArrayBuffer(4));
  const job = { files, sizes, order, claimed, next };
  return new Promise((resolve, reject) => {
    let settled = false;
    let mainDone = false;
    const workers = [...started];
    while (workers.length < count) workers.push(spawn());
    let live = workers.length;
    const finish = (err) => {
      if (settled) return;
      if (err === undefined && done < files.length) {
        // A worker that stopped took the files it had claimed with it.
        if (mainDone && live === 0) err = new Error('a parsing thread stopped before its files were parsed');
        else return;
      }
      settled = true;
      // The answer need not wait for the threads' teardown.
      for (const w of workers) w.terminate();
      if (err !== undefined) reject(err);
      else resolve(results);
    };
    for (const worker of workers) {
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
        finish();
      });
      worker.on('error', finish);
      if (worker.stopped) {
        live--;
      } else {
        worker.on('exit', () => {
          live--;
          finish();
        });
        worker.postMessage(job);
      }
    }
    // Meanwhile the small files, here, from the smallest up.
    for (let k = order.length - 1; k >= 0; k--) {
      const index = order[k];
      if (sizes[index] >= SMALL_FILE || Atomics.exchange(claimed, k, 1) !== 0) break;
      results[index] = parseFile(files[index]);
      onProgress(++done);
    }
    mainDone = true;
    finish();
  });
}

// A worker's side of the queue: takes files from the front until it meets one the main thread
// took (all after it are taken too) or the end, and posts the answers in batches.
function parseQueue({ files, sizes, order, claimed, next }, post) {
  let indices = [];
  let results = [];
  let batchBytes = 0;
  for (;;) {
    const k = Atomics.add(next, 0, 1);
    if (k >= order.length || Atomics.exchange(claimed, k, 1) !== 0) break;
    const index = order[k];
    const result = parseFile(files[index]);
    indices.push(index);
    results.push(result);
    batchBytes += sizes[index];
    if (batchBytes >= BATCH_BYTES) {
      post({ indices, results });
      indices = [];
      results = [];
      batchBytes = 0;
    }
  }
  if (indices.length > 0) post({ indices, results });
}

module.exports = { parseFiles, parseFile, parseQueue, startParsers, cores };
