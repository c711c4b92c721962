// Strict string and boolean conversions between JavaScript and C++.
#include "values.h"

namespace modpath::binding {

std::string not_a_string(std::string_view what) {
  std::string out = "Failed to convert ";
  out.append(what).append(" to a string");
  return out;
}

namespace {

// Reads a string value's UTF-8 bytes into `room` (`room_size` bytes with the closing NUL) when
// they fit, which takes one call, and otherwise into the `length + 1` bytes that
// `larger(length + 1)` gives; `at` is where they went. A non-string fails with the status that
// becomes the code.
template <typename Larger>
napi_status read_utf8(napi_env env, napi_value value, char* room, size_t room_size, Larger larger,
                      char*& at, size_t& size) {
  at = room;
  napi_status status = napi_get_value_string_utf8(env, value, room, room_size, &size);
  // A cut copy stops at most a character (four bytes) short of the end; one that stops earlier
  // is the whole string.
  if (status != napi_ok || size + 4 < room_size - 1) return status;
  size_t length = 0;
  status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (status != napi_ok) return status;
  at = larger(length + 1);
  return napi_get_value_string_utf8(env, value, at, length + 1, &size);
}

}  // namespace

Failure StringArg::read(napi_env env, napi_value value, std::string_view what) {
  // Into the inline buffer: one call for the common short string.
  char* at = nullptr;
  napi_status status = read_utf8(
      env, value, inline_, kInlineSize,
      [this](size_t bytes) {
        heap_ = std::make_unique_for_overwrite<char[]>(bytes);
        return heap_.get();
      },
      at, size_);
  if (status != napi_ok) return fail(status, not_a_string(what));
  data_ = at;
  return std::nullopt;
}

Failure read_string(napi_env env, napi_value value, std::string& out, std::string_view what) {
  // Into the string's own room. Node-API writes the closing NUL, which a string has room for.
  constexpr size_t kShortRoom = 255;
  out.resize(kShortRoom);
  char* at = nullptr;
  size_t size = 0;
  napi_status status = read_utf8(
      env, value, out.data(), kShortRoom + 1,
      [&out](size_t bytes) {
        out.resize(bytes - 1);
        return out.data();
      },
      at, size);
  if (status != napi_ok) {
    out.clear();
    return fail(status, not_a_string(what));
  }
  out.resize(size);
  return std::nullopt;
}

Failure read_string(napi_env env, napi_value value, TextBlocks& blocks, std::string_view& out,
                    std::string_view what) {
  // Onto the end of the last block, which nearly always has room for the whole string.
  constexpr size_t kShortRoom = 512;
  char* room = blocks.tail(kShortRoom);
  char* at = nullptr;
  size_t size = 0;
  napi_status status = read_utf8(
      env, value, room, blocks.room(), [&blocks](size_t bytes) { return blocks.tail(bytes); }, at,
      size);
  if (status != napi_ok) return fail(status, not_a_string(what));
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

}  // namespace modpath::binding
