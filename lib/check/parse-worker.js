// A parsing thread of `modpath check`: asks for batches of files and answers what each imports.
'use strict';

const { parentPort } = require('node:worker_threads');
const { parseFile } = require('./parse.js');

parentPort.on('message', (batch) => {
  if (batch === null) {
    parentPort.close();
    return;
  }
  try {
    parentPort.postMessage({ results: batch.files.map(parseFile), indices: batch.indices });
  } catch (err) {
    parentPort.postMessage({ failure: err.message, code: err.code });
  }
});
