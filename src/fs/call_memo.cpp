#include "fs/call_memo.h"

#include <cstring>
#include <optional>

#include "path.h"

namespace modpath {

// Only sorts entries before the texts are compared: paths of one call share
// long prefixes, so the length and the last bytes tell them apart cheaply.
uint64_t CallMemo::hash(std::string_view path) {
  uint64_t tail = 0, middle = 0;
  size_t n = path.size();
  std::memcpy(&tail, path.data() + (n >= 8 ? n - 8 : 0), n >= 8 ? 8 : n);
  if (n >= 16) std::memcpy(&middle, path.data() + n / 2 - 4, 8);
  return (tail * 0x9E3779B97F4A7C15ull) ^ (middle * 0xC2B2AE3D27D4EB4Full) ^ n;
}

const fs::FileInfo* CallMemo::find(std::string_view path, uint64_t hash) const {
  for (const Entry& e : entries_)
    if (e.hash == hash && std::string_view(paths_).substr(e.offset, e.size) == path) return &e.info;
  return nullptr;
}

bool CallMemo::clear() {
  entries_.clear();
  paths_.clear();
  return paths_.capacity() <= (size_t{1} << 16) && entries_.capacity() <= 1024;
}

void CallMemo::push(std::string_view path, uint64_t hash, const fs::FileInfo& info) {
  if (paths_.capacity() == 0) {
    paths_.reserve(4096);
    entries_.reserve(32);
  }
  entries_.push_back(
      {hash, static_cast<uint32_t>(paths_.size()), static_cast<uint32_t>(path.size()), info});
  paths_.append(path);
}

void CallMemo::add(std::string_view path, uint64_t hash, const fs::FileInfo& info) {
  push(path, hash, info);
  // Whatever exists has a directory above it: the walk up from a found file
  // needs no call for it. (Only the type is known; no directory's time is
  // ever asked for.)
  if (!info.exists()) return;
  std::optional<PathSplit> split = split_last_component(path);
  if (!split || split->parent.empty()) return;
  uint64_t parent_hash = CallMemo::hash(split->parent);
  if (find(split->parent, parent_hash)) return;
  fs::FileInfo dir;
  dir.type = fs::FileType::Directory;
  push(split->parent, parent_hash, dir);
}

}  // namespace modpath
