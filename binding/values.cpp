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
  // Straight into the string's own room, so that a short string takes one call, not one for its
  // length and one for its bytes. Node-API writes the closing NUL, which a string has room for.
  constexpr size_t kShortRoom = 255;
  out.resize(kShortRoom);
  size_t size = 0;
  napi_status status = napi_get_value_string_utf8(env, value, out.data(), kShortRoom + 1, &size);
  if (status == napi_ok && size + 4 >= kShortRoom) {
    size_t length = 0;
    status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
    if (status == napi_ok) {
      out.resize(length);
      status = napi_get_value_string_utf8(env, value, out.data(), length + 1, &size);
    }
  }
  if (status != napi_ok) {
    out.clear();
    return fail(status, not_a_string(what));
  }
  out.resize(size);
  return std::nullopt;
}

Failure read_string(napi_env env, napi_value value, TextBlocks& blocks, std::string_view& out,
                    std::string_view what) {
  // Straight onto the end of the last block, which nearly always has room for the whole string:
  // one call, as with StringArg.
  constexpr size_t kShortRoom = 512;
  char* at = blocks.tail(kShortRoom);
  const size_t room = blocks.room();
  size_t size = 0;
  napi_status status = napi_get_value_string_utf8(env, value, at, room, &size);
  if (status != napi_ok) return fail(status, not_a_string(what));
  if (size + 4 >= room - 1) {
    size_t length = 0;
    status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
    if (status != napi_ok) return fail(status, not_a_string(what));
    at = blocks.tail(length + 1);
    status = napi_get_value_string_utf8(env, value, at, length + 1, &size);
    if (status != napi_ok) return fail(status, not_a_string(what));
  }
  out = blocks.commit(size);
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

namespace {

Failure made_string(napi_status status, std::string_view what) {
  if (status == napi_ok) return std::nullopt;
  std::string message = "Failed to convert ";
  message.append(what).append(" to a JavaScript string");
  return fail(status, std::move(message));
}

}  // namespace

Failure make_string(napi_env env, std::string_view text, napi_value& out, std::string_view what) {
  return made_string(napi_create_string_utf8(env, text.data(), text.size(), &out), what);
}

Failure make_ascii_string(napi_env env, std::string_view text, napi_value& out,
                          std::string_view what) {
  // ASCII is Latin-1 too, and a Latin-1 string is copied as it is, where UTF-8 is decoded.
  return made_string(napi_create_string_latin1(env, text.data(), text.size(), &out), what);
}

bool is_ascii(std::string_view text) {
  unsigned char any = 0;
  for (char c : text) any = static_cast<unsigned char>(any | static_cast<unsigned char>(c));
  return any < 0x80;
}

}  // namespace modpath::binding
