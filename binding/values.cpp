// Strict string and boolean conversions between JavaScript and C++.
#include "values.h"

namespace modpath::binding {

std::string not_a_string(std::string_view what) {
  std::string out = "Failed to convert ";
  out.append(what).append(" to a string");
  return out;
}

Failure StringArg::read(napi_env env, napi_value value, std::string_view what) {
  // Straight into the inline buffer: one call for the common short string. A
  // non-string fails here with the status that becomes the code.
  napi_status status = napi_get_value_string_utf8(env, value, inline_, kInlineSize, &size_);
  if (status != napi_ok) return fail(status, not_a_string(what));
  data_ = inline_;
  // A cut copy stops at most a character (four bytes) short of the end; one
  // that stops earlier is the whole string.
  if (size_ + 4 < kInlineSize - 1) return std::nullopt;
  size_t length = 0;
  status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (status != napi_ok) return fail(status, not_a_string(what));
  if (length < kInlineSize) {
    status = napi_get_value_string_utf8(env, value, inline_, length + 1, &size_);
  } else {
    heap_ = std::make_unique_for_overwrite<char[]>(length + 1);
    status = napi_get_value_string_utf8(env, value, heap_.get(), length + 1, &size_);
    data_ = heap_.get();
  }
  if (status != napi_ok) return fail(status, not_a_string(what));
  return std::nullopt;
}

Failure read_string(napi_env env, napi_value value, std::string& out, std::string_view what) {
  // Through the inline buffer, so that a short string takes one call, not one for its length
  // and one for its bytes.
  StringArg arg;
  if (Failure f = arg.read(env, value, what)) return f;
  out.assign(arg.view());
  return std::nullopt;
}

Failure read_bool(napi_env env, napi_value value, bool& out, std::string_view what) {
  napi_status status = napi_get_value_bool(env, value, &out);
  if (status != napi_ok) {
    std::string message = "Failed to convert ";
    message.append(what).append(" to a boolean");
    return fail(status, std::move(message));
  }
  return std::nullopt;
}

Failure make_string(napi_env env, std::string_view text, napi_value& out, std::string_view what) {
  napi_status status = napi_create_string_utf8(env, text.data(), text.size(), &out);
  if (status != napi_ok) {
    std::string message = "Failed to convert ";
    message.append(what).append(" to a JavaScript string");
    return fail(status, std::move(message));
  }
  return std::nullopt;
}

}  // namespace modpath::binding
