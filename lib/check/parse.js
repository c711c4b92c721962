// Parses the files of a check, on worker threads when there are enough of them to pay for the
// threads' start (each loads the parser anew).
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { extract, parser } = require('./extract.js');

// A thread costs its start and a parser of its own warming up (tens of milliseconds), and
// parsing runs at several megabytes per 100 ms: below this share a thread does not pay.
const BYTES_PER_THREAD = 6 << 20;
const BATCH = 16;

function totalBytes(files) {
  let sum = 0;
  for (const file of files) {
    try {
      sum += fs.statSync(file).size;
    } catch {}
  }
  return sum;
}

function parseHere(files, onProgress) {
  const results = new Array(files.length);
  for (let i = 0; i < files.length; i++) {
    let text;
    try {
      text = fs.readFileSync(files[i], 'utf8');
    } catch (err) {
      results[i] = { imports: [], errors: [[`cannot read: ${err.message}`, 1, 1]] };
      continue;
    }
    results[i] = extract(files[i], text);
    onProgress(i + 1);
  }
  return results;
}

// Resolves to one { imports, errors } per file, in order. `threads` 0 means as many as pay.
function parseFiles(files, { threads = 0, onProgress = () => {} } = {}) {
  parser(); // a missing parser is reported once, from here
  const cores = typeof os.availableParallelism === 'function' ? os.availableParallelism() :
    os.cpus().length;
  const count = threads > 0 ? threads :
    Math.min(cores, 8, Math.floor(totalBytes(files) / BYTES_PER_THREAD));
  if (count <= 1) return Promise.resolve(parseHere(files, onProgress));

  return new Promise((resolve, reject) => {
    const results = new Array(files.length);
    let next = 0;
    let done = 0;
    let live = count;
    let failed = false;
    let finished = false;
    const workers = [];
    const feed = (worker) => {
      if (next >= files.length) {
        worker.postMessage(null);
        return;
      }
      const start = next;
      next = Math.min(files.length, next + BATCH);
      worker.postMessage({ start, files: files.slice(start, next) });
    };
    const fail = (err) => {
      if (failed || finished) return;
      failed = true;
      for (const w of workers) w.terminate();
      reject(err);
    };
    for (let i = 0; i < count; i++) {
      const worker = new Worker(path.join(__dirname, 'parse-worker.js'));
      workers.push(worker);
      worker.on('message', (message) => {
        if (message.failure !== undefined) {
          const err = new Error(message.failure);
          err.code = message.code;
          fail(err);
          return;
        }
        for (let j = 0; j < message.results.length; j++) {
          results[message.start + j] = message.results[j];
        }
        done += message.results.length;
        onProgress(done);
        if (done < files.length) {
          feed(worker);
          return;
        }
        // Every file is parsed: the answer need not wait for the threads' teardown.
        finished = true;
        for (const w of workers) w.terminate();
        resolve(results);
      });
      worker.on('error', fail);
      worker.on('exit', () => {
        if (--live > 0 || failed || finished) return;
        if (done === files.length) resolve(results);
        else reject(new Error('a parsing thread stopped before its files were parsed'));
      });
      feed(worker);
    }
  });
}

module.exports = { parseFiles };
