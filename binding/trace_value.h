// A traced resolve as JavaScript sees it: the answer or the error, the steps as plain objects and
// the one-line summary.
#pragma once

#include <node_api.h>

#include "binding_error.h"
#include "trace.h"

namespace modpath::binding {

// `{ ok, path, ignored, error, trace, summary }`: `path` is the text resolve answers (null on
// failure), `error` the Error resolve throws (null on success), `trace` one
// `{ depth, step, outcome, subject, detail }` per step in order. `answer` and `ignored` are
// read only when `error` is null.
Failure traced_object(napi_env env, const Trace& trace, std::string_view answer, bool ignored,
                      napi_value error, napi_value& out);

}  // namespace modpath::binding
