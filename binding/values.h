// Strict conversions of JavaScript values to C++ ones: strings and booleans, no coercion.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "binding_error.h"
#include "text_blocks.h"

namespace modpath::binding {

// A string argument read into a stack buffer when it is short (paths and requests nearly always
// are) and onto the heap otherwise; valid for as long as the object lives.
class StringArg {
 public:
  StringArg() = default;
  StringArg(const StringArg&) = delete;
  StringArg& operator=(const StringArg&) = delete;

  // `what` names the value in the message when it is not a string.
  Failure read(napi_env env, napi_value value, std::string_view what);
  std::string_view view() const { return {data_, size_}; }

 private:
  static constexpr size_t kInlineSize = 512;
  char inline_[kInlineSize];
  std::unique_ptr<char[]> heap_;
  const char* data_ = inline_;
  size_t size_ = 0;
};

// The message for a value that is not a string, naming it by `what` (e.g. "field `key`").
std::string not_a_string(std::string_view what);

// Reads a string value into `out`, whole.
Failure read_string(napi_env env, napi_value value, std::string& out, std::string_view what);

// Reads a string value onto the end of `blocks`; `out` views it there.
Failure read_string(napi_env env, napi_value value, TextBlocks& blocks, std::string_view& out,
                    std::string_view what);

Failure read_bool(napi_env env, napi_value value, bool& out, std::string_view what);

// A JavaScript string from UTF-8 bytes; `what` names it in the message on failure.
Failure make_string(napi_env env, std::string_view text, napi_value& out, std::string_view what);

// The same for bytes known to be ASCII, which need no decoding.
Failure make_ascii_string(napi_env env, std::string_view text, napi_value& out,
                          std::string_view what);

}  // namespace modpath::binding
