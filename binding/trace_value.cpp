/*
 * Turns one traced resolve into a JavaScript object with a fixed set of properties. traced_object
 * takes a null `error` to mean success and sets the verdict properties first; entry_object then
 * makes a plain object for each step, in the trace's order, and the summary comes last. The first
 * failing Node-API call ends the work, and `out` may then already name a half-filled object.
 */
#include "trace_value.h"

#include <string>

#include "values.h"

namespace modpath::binding {
namespace {

Failure entry_object(napi_env env, const TraceEntry& e, napi_value& out) {
  napi_status status = napi_create_object(env, &out);
  if (status != napi_ok) return fail(status, "Failed to create napi Object");
  napi_value depth = nullptr;
  status = napi_create_uint32(env, e.depth, &depth);
  if (status != napi_ok) return fail(status, "Failed to convert field `depth`");
  if (Failure f = set_property(env, out, "depth", depth)) return f;
  if (Failure f = set_string(env, out, "step", trace_step_name(e.step))) return f;
  if (Failure f = set_string(env, out, "outcome", e.outcome)) return f;
  if (Failure f = set_string(env, out, "subject", e.subject)) return f;
  return set_string(env, out, "detail", e.detail);
}

}  // namespace

Failure traced_object(napi_env env, const Trace& trace, std::string_view answer, bool ignored,
                      napi_value error, napi_value& out) {
  napi_status status = napi_create_object(env, &out);
  if (status != napi_ok) return fail(status, "Failed to create napi Object");
  const bool ok = error == nullptr;
  // One null serves both outcomes: it is the `error` of a success and the `path` of a failure.
  napi_value null_value = nullptr;
  if (Failure f = get_null(env, null_value)) return f;
  if (Failure f = set_bool(env, out, "ok", ok)) return f;
  if (ok) {
    if (Failure f = set_string(env, out, "path", answer)) return f;
  } else if (Failure f = set_property(env, out, "path", null_value)) {
    return f;
  }
  // Both flags are combined so that a failure says false here even when the caller passed
  // `ignored` as true.
  if (Failure f = set_bool(env, out, "ignored", ok && ignored)) return f;
  if (Failure f = set_property(env, out, "error", ok ? null_value : error)) return f;

  const std::vector<TraceEntry>& entries = trace.entries();
  napi_value list = nullptr;
  status = napi_create_array_with_length(env, entries.size(), &list);
  if (status != napi_ok) return fail(status, "Failed to create napi Array");
  for (size_t i = 0; i < entries.size(); ++i) {
    napi_value element = nullptr;
    if (Failure f = entry_object(env, entries[i], element)) return f;
    status = napi_set_element(env, list, static_cast<uint32_t>(i), element);
    if (status != napi_ok) {
      return fail(status, quoted("Failed to set element with index ", std::to_string(i)));
    }
  }
  if (Failure f = set_property(env, out, "trace", list)) return f;
  return set_string(env, out, "summary", trace.summary());
}

}  // namespace modpath::binding
