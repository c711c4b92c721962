#include "fs/live_fs.h"

namespace modpath {

fs::FileInfo LiveFileSystem::stat(std::string_view path) {
  // A path the system cannot take is answered without asking, so not kept.
  if (path.size() >= fs::kMaxPath) return disk_->stat(path);
  uint64_t hash = CallMemo::hash(path);
  if (const fs::FileInfo* known = memo_.find(path, hash)) return *known;
  fs::FileInfo info = disk_->stat(path);
  memo_.add(path, hash, info);
  return info;
}

}  // namespace modpath
