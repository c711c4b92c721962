// A parsing thread of `modpath check`: loads its parser as soon as it starts, then takes files
// from the shared queue it is handed and answers what each imports.
'use strict';

const { parentPort } = require('node:worker_threads');

let loaded;
try {
  const { parseQueue } = require('./parse.js');
  require('./extract.js').parser();
  loaded = { parseQueue };
} catch (err) {
  loaded = { err };
}

// Once: with the listener gone the thread ends by itself after its last answer.
parentPort.once('message', (job) => {
  try {
    if (loaded.err) throw loaded.err;
    loaded.parseQueue(job, (batch) => parentPort.postMessage(batch));
  } catch (err) {
    parentPort.postMessage({ failure: err.message, code: err.code });
  }
});
