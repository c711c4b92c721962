// The parsed record of one description file (package.json): immutable once
// built, shared by every resolver that shares the cache.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace modpath {

struct FieldTreeNode;

// A `sideEffects` value: a flag, or the listed patterns in document order.
using SideEffects = std::variant<bool, std::vector<std::string>>;

struct DescriptionFile {
  std::string dir;
  // The name of the file in `dir` it was read from: one of the resolver's
  // description file names.
  std::string file_name;
  std::optional<std::string> name;
  // Object-form `browser` entries in document order; nullopt maps to nothing.
  std::vector<std::pair<std::string, std::optional<std::string>>> browser_map;
  std::shared_ptr<const FieldTreeNode> exports;
  std::shared_ptr<const FieldTreeNode> imports;
  std::optional<SideEffects> side_effects;
  // Every root member, with its value when that is a string (main fields are
  // named by each resolver), packed with FlatWriter; read through
  // string_field.
  std::string root_strings;

  // The root member's value when it is a string; nullopt otherwise. A
  // repeated key takes its last value.
  std::optional<std::string_view> string_field(std::string_view key) const;
};

using DescriptionRef = std::shared_ptr<const DescriptionFile>;

}  // namespace modpath
