// The resolver object, its options and the cache that resolvers may share;
// the two entry points: resolve and load_side_effects.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "blob_map.h"
#include "fingerprint_set.h"
#include "fs.h"
#include "path.h"
#include "request.h"
#include "sharded_map.h"
#include "string_set.h"

namespace modpath {

struct DescriptionFile;
struct FieldTreeNode;

enum class EnforceExtension : uint8_t { Auto, Enabled, Disabled };

struct AliasEntry {
  std::string key;
  std::optional<std::string> target;  // nullopt: the request maps to nothing
  bool operator==(const AliasEntry&) const = default;
};

class ResolverCache;

struct ResolverOptions {
  std::vector<std::string> extensions{".js", ".json", ".node"};
  std::vector<AliasEntry> alias;
  std::shared_ptr<ResolverCache> external_cache;
  std::optional<std::string> description_file{"package.json"};
  std::vector<std::string> main_files{"index"};
  std::vector<std::string> main_fields{"main"};
  StringSet condition_names{"node"};
  std::optional<std::string> tsconfig_path;
  EnforceExtension enforce_extension = EnforceExtension::Auto;
  bool prefer_relative = false;
  bool symlinks = true;
  bool browser_field = false;
  // Remember file tests, times and final paths in the cache until purged.
  bool file_system_cache = false;
};

ResolverOptions default_options();

struct StringKeyHash {
  uint64_t operator()(std::string_view s, uint64_t seed) const;
};
struct PathKeyHash {
  uint64_t operator()(std::string_view p, uint64_t seed) const { return path_hash(p, seed); }
};
struct PathKeyEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return paths_equal(a, b); }
};

// Parsed metadata shared by every resolver that uses the cache. Entries are
// added or replaced, never dropped; trees are keyed by their JSON text.
class ResolverCache {
 public:
  // A null pointer records that no description file exists up to the root.
  ShardedMap<std::string, std::shared_ptr<const DescriptionFile>, PathKeyHash, PathKeyEq>
      descriptions;
  // With file_system_cache only: the message of a description file that
  // could not be read, by its directory, so it is not read again until purged.
  ShardedMap<std::string, std::string, PathKeyHash, PathKeyEq> description_failures;
  ShardedMap<std::string, std::shared_ptr<const FieldTreeNode>, StringKeyHash, std::equal_to<>>
      exports_trees;
  ShardedMap<std::string, std::shared_ptr<const FieldTreeNode>, StringKeyHash, std::equal_to<>>
      imports_trees;

  // Facts of the file system, kept only for resolvers with file_system_cache
  // (encoded by file_facts.cpp): file tests by path, final paths by path.
  ShardedBlobMap stats;
  ShardedBlobMap real_paths;
  // Names in node_modules directories (null: could not be listed). Packages
  // are probed there by name and extension, mostly in vain; one listing
  // answers all the misses.
  ShardedMap<std::string, std::shared_ptr<const StringSet>, StringKeyHash, std::equal_to<>>
      listings;
  // Moves on at every purge; what resolvers memoized before is then stale.
  std::atomic<uint64_t> generation{0};
};

std::shared_ptr<ResolverCache> new_cache();

// A found file, or a request mapped to nothing.
struct ResolveResult {
  bool ignored = false;
  std::string path;  // the final path (empty when ignored)
  std::string query;
  std::string fragment;
};

struct ResolveOutcome {
  std::optional<ResolveResult> result;  // nullopt: failed with `error`
  std::string error;
};

// Read-only after construction, apart from the contents of its maps.
class Resolver {
 public:
  explicit Resolver(ResolverOptions options);

  const ResolverOptions& options() const { return options_; }
  bool enforce_extension() const { return enforce_extension_; }
  ResolverCache& cache() const { return *cache_; }
  const std::shared_ptr<ResolverCache>& cache_handle() const { return cache_; }

  // Description file path -> last-write time when this resolver last parsed it.
  ShardedMap<std::string, int64_t, StringKeyHash, std::equal_to<>>& modified_times() const {
    return modified_times_;
  }
  // A file whose time moved forward by less than this counts as unchanged
  // (100-nanosecond units: 1 second).
  static constexpr int64_t kFreshnessTolerance = 10'000'000;

  // With the file-system cache on, whole answers are memoized per resolver
  // until a purge (encoded by resolver.cpp, with the cache generation), from
  // the second time they are asked for: `asked` notes the first time.
  ShardedBlobMap& answers() const { return answers_; }
  ShardedFingerprintSet& asked() const { return asked_; }
  uint64_t asked_seed() const { return asked_seed_; }

 private:
  ResolverOptions options_;
  bool enforce_extension_;
  std::shared_ptr<ResolverCache> cache_;
  mutable ShardedMap<std::string, int64_t, StringKeyHash, std::equal_to<>> modified_times_;
  mutable ShardedBlobMap answers_;
  mutable ShardedFingerprintSet asked_;
  uint64_t asked_seed_ = next_hash_seed();
};

std::unique_ptr<Resolver> new_resolver(ResolverOptions options);

ResolveOutcome resolve(const Resolver& resolver, std::string_view base_dir,
                       std::string_view request);

using SideEffects = std::variant<bool, std::vector<std::string>>;

struct SideEffectsAnswer {
  std::optional<SideEffects> side_effects;
  std::string pkg_file_path;
};

struct SideEffectsOutcome {
  bool ok = true;
  std::optional<SideEffectsAnswer> answer;  // nullopt: no description file governs the path
  std::string error;
};

SideEffectsOutcome load_side_effects(const Resolver& resolver, std::string_view path);

}  // namespace modpath
