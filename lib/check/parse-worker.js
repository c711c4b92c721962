// A parsing thread of `modpath check`: loads its parser as soon as it starts, then takes files
// from the shared queue it is handed and answers what each imports.
'use strict';

const { parentPort } = require('node:worker_threads');
const { parseQueue } = require('./parse.js');
const { parser } = require('./extract.js');

// The parser is an ES module, loaded here with import(): a thread may be terminated while it
// loads, and Node.js aborts the whole process when that meets a module loading through
// require(). Once loaded, require() (in extract.js) finds it loaded.
// Settles to the error, if any, so that a thread never handed a job does not fail on its own.
const loading = import('oxc-parser')
  .then(() => parser())
  .then(
    () => null,
    (err) => err,
  );

// Once: with the listener gone the thread ends by itself after its last answer.
parentPort.once('message', async (job) => {
  try {
    const failed = await loading;
    if (failed) throw failed;
    parseQueue(job, (batch) => parentPort.postMessage(batch));
  } catch (err) {
    parentPort.postMessage({ failure: err.message, code: err.code });
  }
});
