// Answers kept in the shared cache until a purge: each fact is asked of the
// system once per cache, so a warm resolve asks nothing at all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "blob_map.h"
#include "fs/file_system.h"
#include "string_set.h"

namespace modpath {

class CallArena;
class ResolverCache;
struct PathSplit;

class CachedFileSystem final : public FileSystem {
 public:
  explicit CachedFileSystem(CallArena& arena) : arena_(arena) {}
  // `remember_governing`: directory facts also keep their governing
  // description file.
  void bind(ResolverCache& cache, bool remember_governing) {
    cache_ = &cache;
    remember_governing_ = remember_governing;
  }

  fs::FileInfo stat(std::string_view path) override;
  std::optional<std::string> real_path(std::string_view path) override;
  std::optional<std::string> plain_path(std::string_view path) override;
  fs::ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime) override {
    return fs::read_file(path, out, mtime);
  }
  bool holds_until_purge() const override { return true; }
  FileFact dir_fact(std::string_view dir) override;
  void learn_governing(std::string_view dir, uint32_t length) override;
  CallMemo* call_memo() override { return nullptr; }

 private:
  fs::FileInfo fact(std::string_view path);
  std::optional<FileFact> known_fact(const ShardedBlobMap::Key& key);
  void note_fact(const ShardedBlobMap::Key& key, const FileFact& fact, uint64_t generation);
  const StringSet* listing(std::string_view dir);
  bool listed_missing(const PathSplit& split);
  bool fold_dots_into(std::string_view path, std::string& out, bool& missing);
  bool fold_parent(std::string& out, bool& missing);
  bool dir_asked_is_dir(std::string_view path, const std::string& out, bool& missing);
  bool final_path_walk(std::string_view path, std::string& out, int depth);

  CallArena& arena_;
  ResolverCache* cache_ = nullptr;
  bool remember_governing_ = false;

  // Facts this thread looked up lately, in front of the shared cache: the
  // few that every resolve asks for (the project's directories, a package's
  // folder) would otherwise have every thread take the same lock, and the
  // lock's cache line would move between cores at each look. An entry holds
  // for its cache and generation only.
  struct NearFact {
    uint64_t owner = 0;  // the cache's id; 0: empty
    uint64_t generation = 0;
    uint64_t hash = 0;
    std::string path;
    FileFact fact;
  };
  static constexpr size_t kNearFacts = 256;
  std::unique_ptr<NearFact[]> near_;  // made at the first look
  struct NearListing {
    uint64_t owner = 0;
    uint64_t generation = 0;
    std::string dir;
    std::shared_ptr<const StringSet> names;
  } near_listing_;
};

}  // namespace modpath
