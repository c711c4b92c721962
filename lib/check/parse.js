// Parses the files of a check. The parser recurses on the thread's own stack, at up to about
// 1.7 KB of stack per byte of source (`{{{…`, `${`${…`) and with no depth limit of its own, so
// where a file is parsed depends on its size: the main thread's stack (8 MB) holds any file under
// SMALL_FILE bytes, worker threads with a stack of WORKER_STACK_MB any under ISOLATED_FILE, and
// larger files, which may nest deeper than any stack holds (2 MB of `a=a=…=1` is a million
// levels), are parsed in a process of their own: a file that overflows its stack takes only that
// process down, and is reported as nested too deep. The main thread parses the small files while
// the workers start.
'use strict';

const { fork } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { extract, parser } = require('./extract.js');
const { readRegularFile, sizeText } = require('./read.js');

// A file this small cannot nest deeper than the main thread's stack holds: 2,000 bytes at
// 1.7 KB a byte is 3.4 MB (9,999 bytes of `{` overflowed it).
const SMALL_FILE = 2000;
// A file under MID_FILE bytes is parsed there too when it holds no more than MAIN_TOKENS
// tokens (counted loosely, each word and each other character that is not a space, so never
// fewer than the parser reads): each level of nesting takes a token at least, and at most
// about 1.9 KB of stack a token (`${`${…` in a template, `[` in a type).
const MID_FILE = 10000;
const MAIN_TOKENS = 2000;
const WORKER_STACK_MB = 1024; // reserved, not used unless the nesting is deep
// Up to here a worker thread's stack holds any nesting (256 KB at 1.7 KB a byte: 435 MB).
const ISOLATED_FILE = 256 << 10;
// The stack of the thread that parses in a process of its own: deep enough for nesting
// 100,000 levels deep of the forms code takes (60,000 of `${`${…`), small enough that the
// process stays well under 1 GB when a file overflows it.
const ISOLATED_STACK_MB = 384;
// Sources larger than this are not parsed unless the caller raises it: the parser's memory
// grows with the source (about 50 bytes a byte: a 48 MB file took 2.5 GB).
const MAX_FILE_BYTES = 10 << 20;
// Bracket nesting refused without parsing (parsing it would overflow any stack).
const MAX_DEPTH = 200000;
// A thread costs its start and a parser of its own warming up (tens of milliseconds), and
// parsing runs at several megabytes per 100 ms: below this share a thread does not pay.
const BYTES_PER_THREAD = 3 << 20;
// A worker posts its answers each time it has parsed this much source, so that a long run
// shows its progress.
const BATCH_BYTES = 256 << 10;
const TOO_DEEP = 'nested too deep to parse (the parser ran out of stack): not parsed';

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

// The requests of one file as a worker or the main thread parses it; { imports: [], errors: [],
// skipped: why } for a file not read.
// The tokens of `text`, counted as words and other characters but spaces, up to `limit` + 1.
function tokensUpTo(text, limit) {
  let count = 0;
  let inWord = false;
  for (let i = 0; i < text.length && count <= limit; i++) {
    const c = text.charCodeAt(i);
    if (c === 32 || (c >= 9 && c <= 13)) {
      inWord = false;
    } else if (
      (c >= 48 && c <= 57) ||
      (c >= 65 && c <= 90) ||
      (c >= 97 && c <= 122) ||
      c === 95 ||
      c === 36 ||
      c >= 128
    ) {
      if (!inWord) count++;
      inWord = true;
    } else {
      count++;
      inWord = false;
    }
  }
  return count;
}

// `limits`: { maxBytes, fits }, fits the size this thread's stack is known to hold (a file grown
// past it since it was listed is not parsed here), preread the file as readRegularFile read
// it, if it was.
function parseFile(file, limits) {
  const {
    maxBytes = MAX_FILE_BYTES,
    fits = Infinity,
    preread,
  } = limits !== null && typeof limits === 'object' ? limits : {};
  const read = preread ?? readRegularFile(file, maxBytes);
  if (read.text === undefined) {
    const skipped = read.missing ? 'no longer there' : read.skipped;
    return {
      imports: [],
      errors: [],
      skipped: read.tooLarge ? `${skipped} (--max-file-size)` : skipped,
    };
  }
  if (read.bytes > fits) {
    return {
      imports: [],
      errors: [],
      skipped: `grew to ${sizeText(read.bytes)} while the check ran`,
    };
  }
  const text = read.text;
  if (text.length > MAX_DEPTH && bracketDepth(text) > MAX_DEPTH) {
    return {
      imports: [],
      errors: [[`brackets nested more than ${MAX_DEPTH} deep: not parsed`, 1, 1]],
    };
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

function spawn(stackSizeMb) {
  const worker = new Worker(path.join(__dirname, 'parse-worker.js'), {
    resourceLimits: { stackSizeMb },
  });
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
  for (let i = 0; i < count; i++) workers.push(spawn(WORKER_STACK_MB));
  return workers;
}

function cores() {
  return typeof os.availableParallelism === 'function'
    ? os.availableParallelism()
    : os.cpus().length;
}

// Parses files[i] for each i of `indices` (largest first) in processes of their own, one
// process at a time, each parsing them in order on a thread with a stack of ISOLATED_STACK_MB.
// A file that takes its process down is reported, and a new process goes on after it.
// `onResult(i, result)` hears of each file.
function parseIsolated(files, indices, maxBytes, onResult) {
  return new Promise((resolve) => {
    let next = 0; // indices[next] is the first file not answered
    const startProcess = () => {
      if (next >= indices.length) {
        resolve();
        return;
      }
      const first = next;
      const batch = indices.slice(first);
      let child;
      try {
        // It makes no connection: certificates to load at its start would only delay it.
        const env = { ...process.env };
        delete env.NODE_EXTRA_CA_CERTS;
        child = fork(path.join(__dirname, 'parse-process.js'), [], {
          stdio: ['ignore', 'ignore', 'ignore', 'ipc'],
          serialization: 'advanced',
          env,
        });
      } catch (err) {
        for (; next < indices.length; next++) {
          onResult(indices[next], {
            imports: [],
            errors: [],
            skipped: `not parsed: no process to parse it in (${err.message})`,
          });
        }
        resolve();
        return;
      }
      child.on('message', (message) => {
        if (message.failure !== undefined) {
          for (; next < indices.length; next++) {
            onResult(indices[next], {
              imports: [],
              errors: [],
              skipped: `not parsed: ${message.failure}`,
            });
          }
          return;
        }
        message.indices.forEach((j, n) => {
          if (first + j !== next) return; // answered in order; anything else is not a parse
          onResult(indices[next], message.results[n]);
          next++;
        });
      });
      child.on('error', () => {}); // its exit follows and says the rest
      child.on('exit', (code, signal) => {
        if (next < indices.length) {
          // The file it was parsing took it down: as a rule a stack overflow, from nesting.
          const overflow = signal === 'SIGSEGV' || signal === 'SIGBUS';
          onResult(
            indices[next],
            overflow
              ? { imports: [], errors: [[TOO_DEEP, 1, 1]] }
              : {
                  imports: [],
                  errors: [],
                  skipped:
                    'not parsed: the parser stopped ' +
                    `(${signal !== null ? signal : `exit status ${code}`})`,
                },
          );
          next++;
        }
        startProcess();
      });
      child.send({ files: batch.map((i) => files[i]), maxBytes });
    };
    startProcess();
  });
}

// Resolves to one { imports, errors[, skipped] } per file, in order. `threads`: the worker
// threads, 0 for as many as pay (at least one when there is a large file); `started`: threads
// of startParsers, taken up first (and all of them); `maxBytes`: larger files are skipped.
//
// The files wait in one queue shared through memory, the largest first: the workers take them
// from the front, the main thread takes the small ones from the back, each claiming a file with
// an atomic exchange. So no thread waits for another to hand it work: the main thread is busy
// parsing and could not answer a worker's request before it is done. Files over ISOLATED_FILE
// never enter the queue.
function parseFiles(
  files,
  { threads = 0, onProgress = () => {}, started = [], maxBytes = MAX_FILE_BYTES } = {},
) {
  parser(); // a missing parser is reported once, from here
  const sizes = files.map(sizeOf);
  // Which files the main thread may parse: the small ones, and those of MID_FILE with few
  // enough tokens, read here for it.
  const mainOk = sizes.map((size) => size < SMALL_FILE);
  const preread = new Map();
  for (let i = 0; i < files.length; i++) {
    if (mainOk[i] || sizes[i] >= MID_FILE) continue;
    const read = readRegularFile(files[i], maxBytes);
    if (
      read.text !== undefined &&
      read.bytes < MID_FILE &&
      tokensUpTo(read.text, MAIN_TOKENS) <= MAIN_TOKENS
    ) {
      mainOk[i] = true;
      preread.set(i, read);
    }
  }
  // The workers' files first, then the main thread's, each the largest first.
  const order = files
    .map((_, i) => i)
    .sort((a, b) => mainOk[a] - mainOk[b] || sizes[b] - sizes[a] || a - b);
  const onMain = (index) =>
    parseFile(files[index], {
      maxBytes,
      fits: preread.has(index) ? MID_FILE : SMALL_FILE,
      preread: preread.get(index),
    });
  const results = new Array(files.length);
  let done = 0;
  // The front of the order: files skipped for their size (answered here at once), then those
  // parsed in a process of their own.
  let front = 0;
  const isolated = [];
  for (; front < order.length && sizes[order[front]] > Math.min(maxBytes, ISOLATED_FILE); front++) {
    const index = order[front];
    if (sizes[index] > maxBytes) {
      results[index] = parseFile(files[index], { maxBytes });
      done++;
    } else {
      isolated.push(index);
    }
  }
  // One process, one file after another: a file that overflows its stack holds about 450 MB
  // until its process ends, and two at once with the threads here came over 1 GB.
  const isolating = parseIsolated(files, isolated, maxBytes, (index, result) => {
    results[index] = result;
    onProgress(++done);
  });
  let bytes = 0;
  let largeCount = 0;
  for (let k = front; k < order.length; k++) {
    bytes += sizes[order[k]];
    if (!mainOk[order[k]]) largeCount++;
  }
  const inProcess = order.length - front;
  const wanted =
    threads > 0
      ? threads
      : Math.min(
          cores(),
          8,
          Math.max(largeCount === 0 ? 0 : 1, Math.floor(bytes / BYTES_PER_THREAD)),
        );
  const count = inProcess === 0 ? 0 : Math.max(started.length, Math.min(inProcess, wanted));
  if (count === 0) {
    for (const w of started) w.terminate();
    for (let k = front; k < order.length; k++) {
      results[order[k]] = onMain(order[k]);
      onProgress(++done);
    }
    return isolating.then(() => results);
  }

  // claimed[k]: 1 once a thread took order[k]; next[0]: the workers' next position.
  const claimed = new Int32Array(new SharedArrayBuffer(4 * files.length));
  const next = new Int32Array(new SharedArrayBuffer(4));
  claimed.fill(1, 0, front);
  next[0] = front;
  const job = { files, sizes, order, claimed, next, maxBytes, fits: ISOLATED_FILE };
  const parsing = new Promise((resolve, reject) => {
    let settled = false;
    let mainDone = false;
    let inProcessDone = 0;
    const workers = [...started];
    while (workers.length < count) workers.push(spawn(WORKER_STACK_MB));
    let live = workers.length;
    const finish = (err) => {
      if (settled) return;
      if (err === undefined && inProcessDone < inProcess) {
        // A worker that stopped took the files it had claimed with it.
        if (mainDone && live === 0)
          err = new Error('a parsing thread stopped before its files were parsed');
        else return;
      }
      settled = true;
      // The answer need not wait for the threads' teardown.
      for (const w of workers) w.terminate();
      if (err !== undefined) reject(err);
      else resolve();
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
        inProcessDone += message.indices.length;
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
    // Meanwhile the main thread's files, here, from the smallest up.
    for (let k = order.length - 1; k >= front; k--) {
      const index = order[k];
      if (!mainOk[index] || Atomics.exchange(claimed, k, 1) !== 0) break;
      results[index] = onMain(index);
      inProcessDone++;
      onProgress(++done);
    }
    mainDone = true;
    finish();
  });
  return Promise.all([parsing, isolating]).then(() => results);
}

// A worker's side of the queue: takes files from the front until it meets one the main thread
// took (all after it are taken too) or the end, and posts the answers in batches.
function parseQueue({ files, sizes, order, claimed, next, maxBytes, fits }, post) {
  let indices = [];
  let results = [];
  let batchBytes = 0;
  for (;;) {
    const k = Atomics.add(next, 0, 1);
    if (k >= order.length || Atomics.exchange(claimed, k, 1) !== 0) break;
    const index = order[k];
    const result = parseFile(files[index], { maxBytes, fits });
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

module.exports = {
  parseFiles,
  parseFile,
  parseQueue,
  startParsers,
  spawn,
  cores,
  MAX_FILE_BYTES,
  ISOLATED_STACK_MB,
  BATCH_BYTES,
};
