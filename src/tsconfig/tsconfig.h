// TypeScript configuration files: reading one with its `extends` chain,
// merging the chain, and taking out the settings the resolver uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "json/value.h"
#include "pipeline.h"
#include "tsconfig/tsconfig_cache.h"

namespace modpath {

struct TsConfig {
  std::string config_dir;  // directory of the configured file
  std::optional<std::string> base_url;
  // Patterns and their targets, in document order.
  std::vector<std::pair<std::string, std::vector<std::string>>> paths;
  bool has_paths = false;
  // The merged rules without `baseUrl`: for each entry of `paths`, the
  // directory of the file that sets it, where its targets start.
  std::vector<std::string> paths_dirs{};

  // Read as TypeScript reads it: each setting counts from the directory of
  // the file that sets it, `paths` come whole from the nearest file that
  // sets them, and a bare request is also looked for under `baseUrl`.
  bool typescript_rules = false;
  std::string paths_base{};               // where the targets of `paths` start
  std::optional<std::string> base_dir{};  // `baseUrl` joined to its file's directory
};

// How a chain's settings combine: merged key by key through the chain, with
// relative values taken from the configured file's directory, or as
// TypeScript combines them.
enum class TsRules : uint8_t { Merged, TypeScript };

// A project named in `references`.
struct TsReference {
  // The tsconfig file, joined to the directory and in normal form, as
  // TypeScript reads it; its directory holds the project.
  std::string file;
};

// One file as read, before its extends are followed.
struct TsDocument {
  std::string dir;  // the file's directory
  int64_t mtime = 0;
  // Its time lay well before it was read, so the same time later means the
  // same text; a file written within the clock's step of a read may have
  // changed with its time unchanged.
  bool settled = false;
  // The document cut down to what the settings are taken from
  // (`compilerOptions.baseUrl` and `.paths`), so merging copies little.
  JsonValue settings;
  std::vector<std::string> extends;  // the string entries, in order
  // Its own, as references are not inherited through extends.
  std::vector<TsReference> references;
};

// A file of a loaded chain and the index of the file that extends it.
struct TsSource {
  TsDocumentRef doc;
  size_t extended_by;  // kNoParent for the configured file
  bool operator==(const TsSource&) const = default;
};
inline constexpr size_t kNoParent = static_cast<size_t>(-1);

struct LoadedTsconfig {
  std::string file;
  // The configured file first, then each base after the file that names
  // it, depth first.
  std::vector<TsSource> sources;
  TsRules rules = TsRules::Merged;
  TsConfig config;
  const std::vector<TsReference>& references() const { return sources.front().doc->references; }
};

// A chain longer than this is refused, so that a generated chain cannot
// exhaust the stack.
inline constexpr size_t kMaxExtendsDepth = 64;

// Reads `path` and every file it extends. An `extends` is resolved again on
// each call; a file is kept while its modification time holds, or until a
// purge where the resolver's facts are kept, so edits take effect on the
// next resolve.
Result<LoadedTsconfigRef> load_tsconfig_shared(const Resolver& r, ResolveContext& ctx,
                                               std::string_view path,
                                               TsRules rules = TsRules::Merged);
Result<TsConfig> load_tsconfig(const Resolver& r, ResolveContext& ctx, std::string_view path,
                               TsRules rules = TsRules::Merged);

// Merges `base` into `child`: the child wins at every key, objects merge key by
// key (the base's extra keys follow in its order), a null child takes the base.
void merge_json(JsonValue& child, JsonValue base);

}  // namespace modpath
