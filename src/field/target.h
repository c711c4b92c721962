// Matching a request against an exports or imports tree and turning the found
// mapping into target texts under the resolver's condition names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "field/field_tree.h"
#include "string_set.h"

namespace modpath {

enum class MatchKind : uint8_t { Exact, Pattern, Folder };

struct FieldMatch {
  const MappingValue* value;  // points into the tree, which outlives the match
  MatchKind kind;
  // For Pattern and Folder what the "*" stands for (a folder's: the rest of
  // the key); empty for Exact. A slice of the key text given to the lookup.
  std::string_view captured;
};

// `key` is the request without its leading "./" (empty for the package root)
// or "#". Exact keys win; otherwise the deepest mapping along the key, a
// pattern before a folder mapping of the same node, the pattern with the
// longest text before its "*" first and then the longest pattern key.
std::optional<FieldMatch> lookup_field(const FieldTreeNode& root, std::string_view key);

// The branch chosen under `names` by key order: a String or an Array, or
// nullptr when no key applies. Fails on a "default" key that is reached while
// it is not the last key of its map.
Result<const MappingValue*> resolve_conditions(const Conditions& map, const StringSet& names);

// Appends the target texts in document order to `out`. On failure `out` is
// as it was before the call.
Status resolve_targets(const MappingValue& value, const FieldMatch& match,
                       const StringSet& condition_names, FieldKind kind,
                       std::vector<std::string>& out);

// One target text with the captured part put in place, written to `out`.
Status substitute_export_target(std::string_view target, const FieldMatch& match, std::string& out);
Status substitute_import_target(std::string_view target, const FieldMatch& match, std::string& out);

// The failure of a request that no key of the field maps to a usable target;
// `request` as the caller wrote it (`pkg/sub`, `#x`).
Error not_exported(std::string_view request);

// Whether a target path, read from its start, never climbs above that start
// through ".." segments. Empty segments do not count as a step down, or
// `./x//../../y` would escape.
bool stays_inside_package(std::string_view path);

}  // namespace modpath
