// Where emnapi's Node-API answers otherwise than Node.js's, its functions wrapped to answer as
// Node.js does, so that the WebAssembly build's errors and strings are the native build's:
// - napi_get_named_property on null or undefined throws a TypeError there (the call then fails
//   with a pending exception); Node.js returns napi_object_expected;
// - napi_get_value_string_utf8 writes a lone surrogate as part of a made-up pair there; Node.js
//   writes U+FFFD for it;
// - napi_escape_handle of a value made before the scope opened (null, undefined, true, false, the
//   global object, or a handle of an outer scope) answers napi_ok with no value there; Node.js
//   answers the value, which the outer scope holds already;
// - napi_create_string_latin1 with a length ends the string at its first NUL byte there; Node.js
//   takes every byte of the length.
// Written against the emnapi version package.json pins; `context` is the emnapi context the
// module runs in, `memory()` its memory once instantiated.
'use strict';

const NAPI_OK = 0;
const NAPI_INVALID_ARG = 1;
const NAPI_OBJECT_EXPECTED = 2;

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const encoder = new TextEncoder();

function wellFormed(text) {
  return text.replace(new RegExp(LONE_SURROGATE.source, 'g'), '\uFFFD');
}

function nodeLikeNapi(napi, context, memory) {
  const env = (id) => context.envStore.get(id);
  const value = (id) => context.handleStore.get(id).value;
  const getNamed = napi.napi_get_named_property;
  const getUtf8 = napi.napi_get_value_string_utf8;
  const escape = napi.napi_escape_handle;
  const latin1 = napi.napi_create_string_latin1;
  return {
    ...napi,
    napi_create_string_latin1(envId, str, length, result) {
      const size = length >>> 0;
      if (!envId || !str || !result || size === 0xffffffff || size > 0x7fffffff) {
        return latin1(envId, str, length, result);
      }
      const bytes = new Uint8Array(memory().buffer, str >>> 0, size);
      if (!bytes.includes(0)) return latin1(envId, str, length, result);
      let text = '';
      for (let i = 0; i < size; i += 8192) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      }
      new DataView(memory().buffer).setUint32(
        result >>> 0,
        context.addToCurrentScope(text).id,
        true,
      );
      env(envId).clearLastError();
      return NAPI_OK;
    },
    napi_escape_handle(envId, scope, escapee, result) {
      const status = escape(envId, scope, escapee, result);
      if (status === NAPI_OK && escapee) {
        const view = new DataView(memory().buffer);
        if (view.getUint32(result >>> 0, true) === 0)
          view.setUint32(result >>> 0, escapee >>> 0, true);
      }
      return status;
    },
    napi_get_named_property(envId, object, name, result) {
      if (envId && object && result && name && value(object) == null) {
        return env(envId).setLastError(NAPI_OBJECT_EXPECTED);
      }
      return getNamed(envId, object, name, result);
    },
    napi_get_value_string_utf8(envId, id, buf, size, result) {
      const text = envId && id ? value(id) : undefined;
      if (typeof text !== 'string' || !LONE_SURROGATE.test(text)) {
        return getUtf8(envId, id, buf, size, result);
      }
      const bytes = new Uint8Array(memory().buffer);
      const view = new DataView(memory().buffer);
      const fixed = wellFormed(text);
      buf >>>= 0;
      size >>>= 0;
      result >>>= 0;
      if (!buf) {
        if (!result) return env(envId).setLastError(NAPI_INVALID_ARG);
        view.setUint32(result, encoder.encode(fixed).length, true);
      } else if (size !== 0) {
        // As Node.js does: whole characters only, and a NUL after them.
        const { written } = encoder.encodeInto(fixed, bytes.subarray(buf, buf + size - 1));
        bytes[buf + written] = 0;
        if (result) view.setUint32(result, written, true);
      } else if (result) {
        view.setUint32(result, 0, true);
      }
      env(envId).clearLastError();
      return NAPI_OK;
    },
  };
}

module.exports = { nodeLikeNapi };
