// The strict JSON reader: a text to a JsonValue, optionally building only the
// root members the caller keeps.
#pragma once

#include <optional>
#include <string_view>

#include "json/value.h"

namespace modpath {

// Strict JSON: one value, only space, tab, LF and CR around it, no comments,
// no trailing commas, no byte-order mark. The text must be valid UTF-8 (the
// caller checks). Returns nullopt on any syntax error or excess nesting.
//
// With `keep`, an array or object that is the value of a member of the root
// object is built only when keep(key) holds; otherwise it is still read and
// checked, but the member holds an empty array or object.
using JsonKeep = bool (*)(std::string_view key);
std::optional<JsonValue> parse_json(std::string_view text, JsonKeep keep = nullptr);

// Frees this thread's parsing buffer where it is not freed with the thread
// (see reader.cpp); a later parse on the thread makes a new one.
void release_thread_json_buffers();

}  // namespace modpath
