// What one resolve call has learned, so that it asks nothing twice and sees
// one state of each file throughout, also while files change under it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs/os.h"

namespace modpath {

class CallMemo {
 public:
  // File tests, looked up by hash, then text.
  static uint64_t hash(std::string_view path);
  const fs::FileInfo* find(std::string_view path, uint64_t hash) const;
  void add(std::string_view path, uint64_t hash, const fs::FileInfo& info);
  bool knows(std::string_view path) const { return find(path, hash(path)) != nullptr; }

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
};

}  // namespace modpath
