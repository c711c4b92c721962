// The questions a disk answers, behind one interface: the operating
// system's answers (os_fs.h), answers from memory (memory_fs.h), and
// wrappers over either (the call's memo, the dependency recorder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/os.h"

namespace modpath {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Follows links. A path that cannot be queried counts as absent.
  virtual fs::FileInfo stat(std::string_view path) = 0;
  bool is_file(std::string_view path) { return stat(path).is_file(); }
  bool is_dir(std::string_view path) { return stat(path).is_dir(); }

  // Like stat, and tells whether the path itself is a link.
  virtual fs::FileInfo lstat_follow(std::string_view path) = 0;

  // The absolute path with every link resolved; nullopt when there is none.
  virtual std::optional<std::string> real_path(std::string_view path) = 0;

  // What the link at `path` points to (is_link true), "" for an existing
  // path that is no link, nullopt when it cannot be asked.
  virtual std::optional<std::string> read_link(std::string_view path, bool& is_link) = 0;

  // The names in a directory ("." and ".." included); nullopt when it
  // cannot be listed.
  virtual std::optional<std::vector<std::string>> list_dir(std::string_view path) = 0;

  // A whole regular file; `mtime` receives its last-write time.
  virtual fs::ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime) = 0;
};

}  // namespace modpath
