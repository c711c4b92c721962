// A process of `modpath check` of its own for the largest sources, which may nest deeper than
// any stack holds: it parses the files it is handed, in order, on one thread, and answers each
// as it goes, so that a file that overflows the stack takes down only this process, and the
// file is known by what was answered before it.
'use strict';

const { spawn, ISOLATED_STACK_MB, BATCH_BYTES } = require('./parse.js');

process.once('message', ({ files, maxBytes }) => {
  const worker = spawn(ISOLATED_STACK_MB);
  worker.on('message', (message) => process.send(message));
  worker.on('error', (err) => process.send({ failure: err.message }));
  worker.on('exit', () => process.disconnect());
  // One file a batch: each answered as soon as it is parsed.
  worker.postMessage({
    files,
    sizes: files.map(() => BATCH_BYTES),
    order: files.map((_, i) => i),
    claimed: new Int32Array(new SharedArrayBuffer(4 * files.length)),
    next: new Int32Array(new SharedArrayBuffer(4)),
    maxBytes,
    fits: Infinity,
  });
});
