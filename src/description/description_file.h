// Description files (package.json): the parsed record, parsing, and the
// discovery of the file that governs a directory, with its freshness cache.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_facts.h"
#include "resolver.h"

namespace modpath {

struct FieldTreeNode;

// Immutable once built; shared by every resolver that shares the cache.
struct DescriptionFile {
  std::string dir;
  std::optional<std::string> name;
  // Object-form `browser` entries in document order; nullopt maps to nothing.
  std::vector<std::pair<std::string, std::optional<std::string>>> browser_map;
  std::shared_ptr<const FieldTreeNode> exports;
  std::shared_ptr<const FieldTreeNode> imports;
  std::optional<SideEffects> side_effects;
  // Every root member, with its value when that is a string (main fields are
  // named by each resolver); read through string_field.
  std::string root_strings;

  // The root member's value when it is a string; nullopt otherwise.
  std::optional<std::string_view> string_field(std::string_view key) const;
};

using DescriptionRef = std::shared_ptr<const DescriptionFile>;

struct ParsedDescription {
  DescriptionRef desc;  // null on failure
  std::string error;
};

// Reads and parses `file` (the description file in `dir`), recording its
// last-write time in the resolver's modified_times first.
ParsedDescription parse_description_file(const Resolver& r, std::string_view dir,
                                         std::string_view file);

struct DescriptionLookup {
  enum class Kind : uint8_t { Found, None, NotFound, Error };
  Kind kind;
  DescriptionRef desc;  // Found
  std::string message;  // Error

  bool failed() const { return kind == Kind::NotFound || kind == Kind::Error; }
};

// The description file in `dir` or its nearest ancestor that has one.
// NotFound when no existing directory lies on the way up.
DescriptionLookup load_description_file(const Resolver& r, CallMemo* memo, std::string_view dir);
inline DescriptionLookup load_description_file(const Resolver& r, std::string_view dir) {
  return load_description_file(r, nullptr, dir);
}

// For a `dir` that is most likely a directory: asks for its description
// file before anything is asked about `dir` itself, since a file there also
// tells the call's memo that `dir` is a directory, and the lookup then asks
// one question fewer. Without the cache only (with it, answers are kept
// across calls and the order saves nothing).
void ask_description_file_first(const Resolver& r, CallMemo* memo, std::string_view dir);

}  // namespace modpath
