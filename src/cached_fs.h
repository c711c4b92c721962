// Answers kept in the cache's fact store until a purge: each fact is asked
// of the disk once per cache, so a warm resolve asks nothing at all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fact_store.h"
#include "fs/file_system.h"
#include "string_set.h"

namespace modpath {

class ResolverCache;
struct PathSplit;

class CachedFileSystem final : public FileSystem {
 public:
  // Keeps in `cache`'s facts what `disk` says. `remember_governing`:
  // directory facts also keep their governing description file.
  void bind(ResolverCache& cache, FileSystem& disk, bool remember_governing);

  fs::FileInfo stat(std::string_view path) override;
  fs::FileInfo lstat_follow(std::string_view path) override { return stat(path); }
  std::optional<std::string> real_path(std::string_view path) override;
  // From the facts, which tell links apart: only a link's text is read.
  std::optional<std::string> read_link(std::string_view path, bool& is_link) override;
  std::optional<std::vector<std::string>> list_dir(std::string_view path) override {
    return disk_->list_dir(path);
  }
  fs::ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime) override {
    return disk_->read_file(path, out, mtime);
  }

  // The path written without `.` and `..` components, when it has some and
  // what is known shows that it names the same thing; nullopt otherwise.
  std::optional<std::string> plain_path(std::string_view path);

  // A directory's fact with the number the description lookup keeps there,
  // where facts keep one.
  FileFact dir_fact(std::string_view dir);
  // Keeps it for `dir`, whose fact must be known as a directory.
  void learn_governing(std::string_view dir, uint32_t length);

 private:
  fs::FileInfo fact(std::string_view path);
  fs::FileInfo unknown_fact(const FactStore::Key& key, bool dots);
  std::optional<FileFact> known_fact(const FactStore::Key& key);
  void note_fact(const FactStore::Key& key, const FileFact& fact, uint64_t generation);
  const StringSet* listing(std::string_view dir);
  bool listed_missing(const PathSplit& split);
  bool fold_dots_into(std::string_view path, std::string& out, bool& missing);
  bool fold_parent(std::string& out, bool& missing);
  bool dir_asked_is_dir(std::string_view path, const std::string& out, bool& missing);
  bool final_path_walk(std::string_view path, std::string& out, int depth);

  // Where a spelling with dots is folded, kept for the next; no longer than
  // the system takes.
  std::string plain_;
  bool folding_ = false;
  ResolverCache* cache_ = nullptr;
  FactStore* facts_ = nullptr;
  FileSystem* disk_ = nullptr;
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
