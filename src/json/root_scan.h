// The package.json root scan: the root object's members, scalars built and
// containers located, by a reader of its own that checks the whole text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace modpath {

// A member of a root object: scalars come built; a container comes as the
// place of its text, [begin, end), to be read when wanted.
struct JsonRootMember {
  std::string key;
  std::optional<JsonValue> value;
  size_t begin = 0, end = 0;
};
struct JsonRootScan {
  bool is_object = false;
  std::vector<JsonRootMember> members;  // document order; a repeated key appears again
};
// Strict JSON as parse_json reads it, but only the root's members are kept.
std::optional<JsonRootScan> scan_json_root(std::string_view text);

}  // namespace modpath
