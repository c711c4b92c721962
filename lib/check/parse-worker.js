// A parsing thread of `modpath check`: asks for batches of files and answers what each imports.
'use strict';

const fs = require('node:fs');
const { parentPort } = require('node:worker_threads');
const { extract } = require('./extract.js');

function parseFile(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (err) {
    return { imports: [], errors: [[`cannot read: ${err.message}`, 1, 1]] };
  }
  return extract(file, text);
}

parentPort.on('message', (batch) => {
  if (batch === null) {
    parentPort.close();
    return;
  }
  try {
    parentPort.postMessage({ results: batch.files.map(parseFile), start: batch.start });
  } catch (err) {
    parentPort.postMessage({ failure: err.message, code: err.code });
  }
});
