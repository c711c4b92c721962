// A parsing thread of `modpath check`: takes files from the shared queue and answers what each
// imports.
'use strict';

const { parentPort, workerData } = require('node:worker_threads');
const { parseQueue } = require('./parse.js');

try {
  parseQueue(workerData, (batch) => parentPort.postMessage(batch));
} catch (err) {
  parentPort.postMessage({ failure: err.message, code: err.code });
}
