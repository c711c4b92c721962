// What the disk said about paths, kept by the cache until a purge: each
// path's fact (type, link, time), final paths, node_modules listings, and
// their share of the index that purges walk.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blob_map.h"
#include "fs/os.h"
#include "hash.h"
#include "path.h"
#include "path_tree.h"
#include "sharded_map.h"
#include "string_set.h"
#include "threads.h"

namespace modpath {

// A directory's fact can also carry a number that the description lookup
// keeps there (which directory's description file governs it); it goes with
// the fact, and a purge treats it as a record of the directory.
struct FileFact {
  fs::FileInfo info;
  std::optional<uint32_t> governing;  // nullopt: not learned yet
};

class FactStore {
 public:
  explicit FactStore(PathStyle style) : style_(style), files_(style), dirs_(style) {}

  // Facts by path. A key carries its hash, for a lookup followed by a store
  // of the same path.
  using Key = ShardedBlobMap::Key;
  Key key(std::string_view path) const { return facts_.key(path); }
  std::optional<FileFact> fact(const Key& key) const;
  std::optional<FileFact> fact(std::string_view path) const { return fact(key(path)); }
  void set_fact(const Key& key, const FileFact& fact);

  // Final paths by path: true with the final path written into `out`, false
  // for a path that has none, nullopt when not known.
  std::optional<bool> final_path(std::string_view path, std::string& out) const;
  void set_final_path(std::string_view path, const std::string* final_path);

  // The names in a directory (null: it could not be listed); nullopt when
  // not listed yet.
  std::optional<std::shared_ptr<const StringSet>> listing(std::string_view dir) const;
  void set_listing(std::string_view dir, std::shared_ptr<const StringSet> names);

  size_t facts() const { return facts_.size(); }
  size_t final_paths() const { return final_paths_.size(); }
  size_t listings() const { return listings_.size(); }
  size_t approx_bytes() const;

  // Forgets everything (null) or what concerns the given paths: their
  // facts and final paths and those below them, and the listings and
  // governing numbers of the directories that hold them. After the first
  // purge of some paths an index of the kept paths makes each later one
  // cost about what it removes.
  void purge(const std::vector<std::string>* paths);

 private:
  void index_file(std::string_view path);
  void index_dir(std::string_view dir);
  void build_index();
  void purge_path(const std::string& path);
  void purge_by_scan(const std::string& path);

  // Packed with FlatWriter: the type, the link flag, the time, then for a
  // directory whose governing description is known, that directory's length.
  ShardedBlobMap facts_;
  // The final path, or nothing for a path that has none (a final path is
  // never empty).
  ShardedBlobMap final_paths_;
  // Packages are probed in node_modules by name and extension, mostly in
  // vain; one listing answers all the misses.
  ShardedMap<std::string, std::shared_ptr<const StringSet>, StringKeyHash, std::equal_to<>>
      listings_;
  const PathStyle style_;

  // The index, built at the first purge of some paths: the paths of facts
  // and final paths, and the directories whose listings or governing
  // numbers are kept.
  std::atomic<bool> indexed_{false};
  Mutex index_mutex_;
  PathTree files_;
  PathTree dirs_;
};

}  // namespace modpath
