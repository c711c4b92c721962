// Builders of JSON values and of deeply nested texts for the JSON tests.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "json/value.h"

namespace modpath {

// The number is held as its text, so a test can choose spellings such as "1.50", "-0" or "1e400"
// that a double would not keep.
inline JsonValue num(const char* text) {
  return JsonValue::number(text);
}
inline JsonValue str(std::string s) {
  return JsonValue::string(std::move(s));
}

inline JsonValue obj(std::initializer_list<std::pair<const char*, JsonValue>> members) {
  JsonObject o;
  // Going through set() means a repeated key keeps its first position and takes the last value.
  for (const auto& [k, v] : members) o.set(k, v);
  return JsonValue::object(std::move(o));
}

inline JsonValue arr(std::initializer_list<JsonValue> items) {
  return JsonValue::array(JsonArray(items));
}

inline std::string nested_arrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Depth 2 gives {"a":{"a":1}}. Depth 0 gives a plain 1, whereas nested_arrays(0) gives an empty
// text.
inline std::string nested_objects(size_t depth) {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += "{\"a\":";
  s += "1";
  s += std::string(depth, '}');
  return s;
}

}  // namespace modpath
