// TypeScript configuration files: reading one with its `extends` chain,
// merging the chain, and taking out the settings the resolver uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "json/value.h"
#include "pipeline.h"

namespace modpath {

struct TsConfig {
  std::string config_dir;  // directory of the configured file
  std::optional<std::string> base_url;
  // Patterns and their targets, in document order.
  std::vector<std::pair<std::string, std::vector<std::string>>> paths;
  bool has_paths = false;
};

// A chain longer than this is refused, so that a generated chain cannot
// exhaust the stack.
inline constexpr size_t kMaxExtendsDepth = 64;

// Reads `path` and every file it extends; read afresh on each call, so edits
// take effect on the next resolve.
Result<TsConfig> load_tsconfig(const Resolver& r, ResolveContext& ctx, std::string_view path);

// Merges `base` into `child`: the child wins at every key, objects merge key by
// key (the base's extra keys follow in its order), a null child takes the base.
void merge_json(JsonValue& child, JsonValue base);

}  // namespace modpath
