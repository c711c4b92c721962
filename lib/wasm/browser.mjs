// The browser entry: the WebAssembly build over a file system the page gives it. A browser has
// no file system of its own to resolve in, so `fs` is required: any object with node:fs's
// synchronous functions (statSync, lstatSync, readlinkSync, openSync, readSync, readdirSync, ...),
// such as an in-memory one from memfs. It is reached through WASI, so the addon runs the same
// code as under Node.js, links and real paths included.
//
//   import { instantiate } from 'modpath';
//   const modpath = await instantiate({ fs, wasm: await fetch(wasmUrl) });
//   new modpath.Resolver({ conditionNames: ['browser', 'import'] }).resolve('/app/src', 'pkg');
import { instantiateNapiModule } from '@emnapi/core';
import { createContext } from '@emnapi/runtime';
import { WASI } from '@tybys/wasm-util';
import api from '../api.js';
import napiFixes from './napi_fixes.js';

// The module's bytes from what was given: a Response (or a Promise of one), a URL or its text,
// the bytes themselves, or a compiled WebAssembly.Module.
async function moduleOf(wasm) {
  let given = await wasm;
  if (typeof given === 'string' || given instanceof URL) given = await fetch(given);
  if (typeof Response !== 'undefined' && given instanceof Response) {
    if (!given.ok) throw new Error(`modpath: fetching ${given.url} failed (${given.status})`);
    return given.arrayBuffer();
  }
  return given;
}

// The package's functions and Resolver class, over the WebAssembly build (`wasm`, by default
// modpath.wasm beside this package's files, where the bundler keeps it) with `fs` as its file
// system, its directories `preopens` (by default the whole of `fs`, as `/`).
export async function instantiate({ fs, wasm, preopens = { '/': '/' } } = {}) {
  if (!fs || typeof fs.statSync !== 'function') {
    throw new TypeError(
      "modpath: instantiate() needs `fs`, a file system with node:fs's synchronous functions " +
        "(memfs's, for one)",
    );
  }
  const input = await moduleOf(wasm ?? new URL('../../wasm/modpath.wasm', import.meta.url));
  const wasi = new WASI({ version: 'preview1', fs, preopens, returnOnExit: true });
  const context = createContext();
  let memory = null;
  const { instance, napiModule } = await instantiateNapiModule(input, {
    context,
    wasi,
    overwriteImports(imports) {
      imports.napi = napiFixes.nodeLikeNapi(imports.napi, context, () => memory);
      imports.env = { ...imports.env, ...imports.napi, ...imports.emnapi };
      return imports;
    },
  });
  memory = instance.exports.memory;
  return api(napiModule.exports);
}
