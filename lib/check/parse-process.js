// A process of `modpath check` of its own for the largest sources, which may nest deeper than
// any stack holds: it parses the files it is handed, in order, on one thread, and answers each
// as it goes, so that a file that overflows the stack takes down only this process, and the
// file is known by what was answered before it.
'use strict';

const { spawn, ISOLATED_STACK_MB, BATCH_BYTES } = require('./parse.js');

process.once('message', ({ files, maxBytes }) => {
  const worker = spawn(ISOLATED_STACK_MB);
  // The channel closes once the thread is done and every answer has gone out: a large one
  // may still be on its way when the thread ends.
  let sending = 0;
  let ended = false;
  const send = (message) => {
    sending++;
    process.send(message, () => {
      if (--sending === 0 && ended) process.disconnect();
    });
  };
  worker.on('message', send);
  worker.on('error', (err) => send({ failure: err.message }));
  worker.on('exit', () => {
    ended = true;
    if (sending === 0) process.disconnect();
  });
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
