// What the resolver asks of the file system, asked once per resolve call and,
// with the file-system cache switched on, once per cache until purged.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs.h"

namespace modpath {

class Resolver;
class ResolverCache;
struct DescriptionFile;

// What one resolve call has learned, so that it asks nothing twice and sees
// one state of each file throughout, also while files change under it.
class CallMemo {
 public:
  // File tests, looked up by hash, then text.
  const fs::FileInfo* find(std::string_view path, uint64_t hash) const;
  void add(std::string_view path, uint64_t hash, const fs::FileInfo& info);
  bool knows(std::string_view path) const;

  // Description file answers by the directory that holds the file.
  struct Description {
    std::string dir;
    std::shared_ptr<const DescriptionFile> desc;  // null with an error
    std::string error;
  };
  const Description* find_description(std::string_view dir) const;
  void add_description(Description d) { descriptions_.push_back(std::move(d)); }

  // Forgets everything but keeps the buffers for the next call; false when
  // they have grown too large to be worth keeping.
  bool clear();

 private:
  void push(std::string_view path, uint64_t hash, const fs::FileInfo& info);

  struct Entry {
    uint64_t hash;
    uint32_t offset, size;  // the path's bytes in `paths_`
    fs::FileInfo info;
  };
  std::vector<Entry> entries_;
  std::string paths_;  // one buffer for all the paths, not one allocation each
  std::vector<Description> descriptions_;
};

// `memo` may be null (calls outside a resolve).
fs::FileInfo stat_path(const Resolver& r, CallMemo* memo, std::string_view path);
inline bool is_file(const Resolver& r, CallMemo* memo, std::string_view path) {
  return stat_path(r, memo, path).is_file();
}
inline bool is_dir(const Resolver& r, CallMemo* memo, std::string_view path) {
  return stat_path(r, memo, path).is_dir();
}

std::optional<std::string> real_path(const Resolver& r, std::string_view path);

// With the cache on, a directory's fact also keeps which directory's
// description file governs it, as the length of that directory's path, a
// prefix of the directory's own (kNoGoverning: none up to the root).
constexpr uint32_t kNoGoverning = 0xFFFFFFFF;
struct DirFact {
  fs::FileInfo info;
  std::optional<uint32_t> governing;  // nullopt: not learned yet
};
DirFact cached_dir_fact(const Resolver& r, std::string_view dir);
// Records it for `dir`, whose fact must be known as a directory.
void learn_governing(const Resolver& r, std::string_view dir, uint32_t length);

// With the cache on: the path written without `.` and `..` components when
// it has some and the facts show it names the same thing; nullopt otherwise.
std::optional<std::string> plain_path(const Resolver& r, std::string_view path);

// Forgets what the cache learned of the file system: everything, or what
// concerns the given paths and the paths below them.
void purge_cache(ResolverCache& cache, const std::vector<std::string>* paths);

}  // namespace modpath
