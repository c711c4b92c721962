// What a stat said of each description file when a resolver last read it:
// a cached record holds for that resolver while the stat says the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "fs/os.h"
#include "path.h"
#include "sharded_map.h"

namespace modpath {

// One resolver's own, even where the records are shared: a resolver that
// never read a file has not seen it change.
class ModifiedTimes {
 public:
  // Noted before the text is parsed, so that a file that fails to parse is
  // not read again until it changes.
  void record(std::string_view file, const fs::FileStamp& stamp) const {
    times_.insert_or_assign(std::string(file), stamp);
  }

  // Whether `file` was read when its stat said `now`.
  bool is_fresh(std::string_view file, const fs::FileStamp& now) const {
    bool same = false;
    times_.with(file, [&](const fs::FileStamp& recorded) { same = recorded == now; });
    return same;
  }

  size_t size() const { return times_.size(); }
  // The same without a lock, for memory figures asked after every call.
  size_t approx_size() const { return times_.approx_size(); }

 private:
  // By path, as the records are: spellings of one file (on Windows `\\` and
  // `/` mixed by joins) share one time.
  mutable ShardedMap<std::string, fs::FileStamp, PathKeyHash, PathKeyEq> times_;
};

}  // namespace modpath
