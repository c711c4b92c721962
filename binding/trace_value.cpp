#include "trace_value.h"

#include <string>

#include "values.h"

namespace modpath::binding {
namespace {

Failure set(napi_env env, napi_value object, const char* key, napi_value value) {
  napi_status status = napi_set_named_property(env, object, key, value);
  if (status != napi_ok) return fail(status, quoted("Failed to set property with field ", key));
  return std::nullopt;
}

Failure set_text(napi_env env, napi_value object, const char* key, std::string_view text) {
  napi_value value = nullptr;
  if (Failure f = make_string(env, text, value, quoted("field ", key))) return f;
  return set(env, object, key, value);
}

Failure set_flag(napi_env env, napi_value object, const char* key, bool flag) {
  napi_value value = nullptr;
  napi_status status = napi_get_boolean(env, flag, &value);
  if (status != napi_ok) return fail(status, quoted("Failed to convert field ", key));
  return set(env, object, key, value);
}

Failure entry_object(napi_env env, const TraceEntry& e, napi_value& out) {
  napi_status status = napi_create_object(env, &out);
  if (status != napi_ok) return fail(status, "Failed to create napi Object");
  napi_value depth = nullptr;
  status = napi_create_uint32(env, e.depth, &depth);
  if (status != napi_ok) return fail(status, "Failed to convert field `depth`");
  if (Failure f = set(env, out, "depth", depth)) return f;
  if (Failure f = set_text(env, out, "step", trace_step_name(e.step))) return f;
  if (Failure f = set_text(env, out, "outcome", e.outcome)) return f;
  if (Failure f = set_text(env, out, "subject", e.subject)) return f;
  return set_text(env, out, "detail", e.detail);
}

}  // namespace

Failure traced_object(napi_env env, const TracedResolve& traced, std::string_view answer,
                      napi_value error, napi_value& out) {
  napi_status status = napi_create_object(env, &out);
  if (status != napi_ok) return fail(status, "Failed to create napi Object");
  bool ok = traced.result.ok();
  napi_value null_value = nullptr;
  status = napi_get_null(env, &null_value);
  if (status != napi_ok) return fail(status, "Failed to get napi null");
  if (Failure f = set_flag(env, out, "ok", ok)) return f;
  if (ok) {
    if (Failure f = set_text(env, out, "path", answer)) return f;
  } else if (Failure f = set(env, out, "path", null_value)) {
    return f;
  }
  if (Failure f = set_flag(env, out, "ignored", ok && traced.result->ignored)) return f;
  if (Failure f = set(env, out, "error", ok ? null_value : error)) return f;

  const std::vector<TraceEntry>& entries = traced.trace.entries();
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
  if (Failure f = set(env, out, "trace", list)) return f;
  return set_text(env, out, "summary", traced.trace.summary());
}

}  // namespace modpath::binding
