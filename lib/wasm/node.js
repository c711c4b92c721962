// The WebAssembly build of the addon under Node.js: modpath.wasm instantiated with node:wasi for
// the file system and emnapi for Node-API. The whole file system is reached through the WASI
// root preopened as `/`, so absolute paths mean what they mean to Node.js.
'use strict';

const fs = require('node:fs');

// node:wasi says once per process that it is experimental; that is about Node.js, not about
// what the user asked for, so that one warning is left out while the module is made.
function quietWasi(make) {
  const emit = process.emitWarning;
  process.emitWarning = function (warning, ...rest) {
    const text = typeof warning === 'string' ? warning : warning && warning.message;
    if (/\bWASI\b/.test(String(text)) && /experimental/i.test(String(text))) return;
    return emit.call(this, warning, ...rest);
  };
  try {
    return make();
  } finally {
    process.emitWarning = emit;
  }
}

// The memory the addon reports with napi_adjust_external_memory (a resolver's caches), which
// Node.js passes on to V8 so that a dropped resolver holding megabytes is collected soon. emnapi
// only counts it, and a script cannot pass it on: V8 then sees a few small objects, seldom
// collects them, and the module's memory fills with dropped resolvers. So the count is watched
// here, as V8 would watch it: when it has
// grown by kCollectAfter since the last collection, a full collection is made, whose
// finalizers then free the dropped resolvers' memory.
const kCollectAfter = 64 * 1024 * 1024;
function externalMemoryWatch() {
  let collect = null;
  let limit = kCollectAfter;
  return (total) => {
    const now = Number(total);
    if (now + kCollectAfter < limit) limit = now + kCollectAfter;
    if (now <= limit) return;
    if (!collect) {
      // The collector's function, without --expose-gc left on for the rest of the process.
      const v8 = require('node:v8');
      v8.setFlagsFromString('--expose-gc');
      collect = require('node:vm').runInNewContext('gc');
      v8.setFlagsFromString('--no-expose-gc');
    }
    collect();
    limit = now + kCollectAfter;
  };
}

// node:wasi's functions, each called through a script function rather than straight from the
// module: under Node.js 20 and 22 the module's direct calls into them (V8's fast calls) go on
// using the memory as it was before it grew, and the process ends with SIGSEGV inside V8 the
// first time the memory grows. A file system call costs far more than the extra call.
function throughScript(functions) {
  const out = {};
  for (const [name, f] of Object.entries(functions)) out[name] = (...args) => f(...args);
  return out;
}

// The module's exports, as the native addon's are, made once per file as require makes a .node
// file's: a second instance would be another addon, whose handles the first refuses, and each
// instance holds its own memory.
const instances = new Map();
function load(file) {
  const key = require('node:path').resolve(file);
  let made = instances.get(key);
  if (made === undefined) {
    made = instantiate(key);
    instances.set(key, made);
  }
  // The module's memory, for the tests and figures of how much it holds.
  module.exports.memory = made.memory;
  module.exports.file = key;
  return made.exports;
}

function instantiate(file) {
  const { instantiateNapiModuleSync } = require('@emnapi/core');
  const { createContext } = require('@emnapi/runtime');
  const { nodeLikeNapi } = require('./napi_fixes.js');
  const context = createContext({ onExternalMemoryChange: externalMemoryWatch() });
  let memory = null;
  const wasi = quietWasi(() => {
    const { WASI } = require('node:wasi');
    return new WASI({ version: 'preview1', env: {}, preopens: { '/': '/' }, returnOnExit: true });
  });
  const { instance, napiModule } = instantiateNapiModuleSync(fs.readFileSync(file), {
    context,
    wasi,
    overwriteImports(imports) {
      imports.napi = nodeLikeNapi(imports.napi, context, () => memory);
      imports.env = { ...imports.env, ...imports.napi, ...imports.emnapi };
      imports.wasi_snapshot_preview1 = throughScript(imports.wasi_snapshot_preview1);
      return imports;
    },
  });
  memory = instance.exports.memory;
  return { exports: napiModule.exports, memory };
}

module.exports = { load, memory: null, file: null };
