// The cache that resolvers may share: parsed description records and field
// trees, parsed tsconfig files, and the fact store of resolvers that keep
// file-system facts until a purge. Entries are added or replaced, never
// dropped but by a purge.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "fact_store.h"
#include "field/field_tree.h"
#include "hash.h"
#include "path.h"
#include "path_tree.h"
#include "sharded_map.h"
#include "threads.h"

namespace modpath {

struct DescriptionFile;
using DescriptionRef = std::shared_ptr<const DescriptionFile>;
class TsconfigCache;
std::shared_ptr<TsconfigCache> new_tsconfig_cache();
class PnpCache;
std::shared_ptr<PnpCache> new_pnp_cache();

class ResolverCache {
 public:
  // `style`: how the kept paths are compared when purged (the native style
  // but in tests).
  explicit ResolverCache(PathStyle style = kNativeStyle)
      : facts_(style), style_(style), dirs_(style) {}

  // Description records by directory. A null record: no description file
  // exists from there up to the root.
  std::optional<DescriptionRef> record(std::string_view dir) const;
  void set_record(std::string_view dir, DescriptionRef record);
  // A description file that could not be read, kept (by resolvers whose facts
  // hold until a purge) so it is not read again until then.
  std::optional<Error> failure(std::string_view dir) const;
  void set_failure(std::string_view dir, const Error& error);

  // Field trees by the text of the field's value, so each distinct value is
  // validated and built once per cache.
  std::optional<FieldTree> tree(FieldKind kind, std::string_view text) const;
  void set_tree(FieldKind kind, std::string text, FieldTree tree);

  // What the disk said about paths, kept until a purge by resolvers whose
  // facts hold that long.
  FactStore& facts() const { return facts_; }

  // Parsed tsconfig files and what was found of them, purged with the rest.
  TsconfigCache& tsconfigs() const { return *tsconfigs_; }
  // Plug'n'Play data files as parsed, purged with the rest.
  PnpCache& pnp() const { return *pnp_; }

  // Moves on at every purge, odd while one is under way; what resolvers
  // kept before is then stale.
  uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  // Whether what was read from the cache since `generation()` gave
  // `generation` may be kept: no purge began or ran meanwhile.
  bool unpurged_since(uint64_t generation) const {
    return (generation & 1) == 0 && this->generation() == generation;
  }
  // Tells this cache apart from every other of the process, also from one
  // made later at the same address.
  uint64_t id() const { return id_; }

  // Forgets what was learned of the file system: everything, or what
  // concerns the given paths and the paths below them, with the records of
  // the directories that hold them. After the first purge the cache keeps
  // an index of its paths, so that each later one costs about what it
  // removes.
  void purge(const std::vector<std::string>* paths);

  struct Sizes {
    size_t records, failures, exports_trees, imports_trees, facts, final_paths, listings;
  };
  Sizes sizes() const;

  // About how many bytes the cache holds, cheap enough to ask after every
  // call: counts kept as entries come and go, times typical entry sizes.
  size_t approx_bytes() const;

 private:
  using TreeMap = ShardedMap<std::string, FieldTree, StringKeyHash, std::equal_to<>>;
  TreeMap& trees(FieldKind kind) {
    return kind == FieldKind::Exports ? exports_trees_ : imports_trees_;
  }
  const TreeMap& trees(FieldKind kind) const {
    return kind == FieldKind::Exports ? exports_trees_ : imports_trees_;
  }

  ShardedMap<std::string, DescriptionRef, PathKeyHash, PathKeyEq> records_;
  ShardedMap<std::string, Error, PathKeyHash, PathKeyEq> failures_;
  TreeMap exports_trees_;
  TreeMap imports_trees_;
  mutable FactStore facts_;
  std::atomic<uint64_t> generation_{0};
  const PathStyle style_;
  const uint64_t id_ = next_cache_id();
  static uint64_t next_cache_id();
  const std::shared_ptr<TsconfigCache> tsconfigs_ = new_tsconfig_cache();
  const std::shared_ptr<PnpCache> pnp_ = new_pnp_cache();

  // The index of the directories whose records or failures are kept, for
  // purges, built at the first one.
  void index_dir(std::string_view dir);
  void build_index();
  void purge_path(const std::string& path);
  void purge_by_scan(const std::string& path);
  std::atomic<bool> indexed_{false};
  Mutex index_mutex_;
  PathTree dirs_;
};

std::shared_ptr<ResolverCache> new_cache();

}  // namespace modpath
