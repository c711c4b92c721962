// The operating system's answers, through the calls of os.h.
#pragma once

#include "fs/file_system.h"

namespace modpath {

class OsFileSystem final : public FileSystem {
 public:
  fs::FileInfo stat(std::string_view path) override { return fs::stat(path); }
  fs::FileInfo lstat_follow(std::string_view path) override { return fs::lstat_follow(path); }
  std::optional<std::string> real_path(std::string_view path) override {
    return fs::canonicalize(path);
  }
  std::optional<std::string> read_link(std::string_view path, bool& is_link) override {
    return fs::read_link(path, is_link);
  }
  std::optional<std::vector<std::string>> list_dir(std::string_view path) override {
    return fs::list_dir(path);
  }
  fs::ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime) override {
    return fs::read_file(path, out, mtime);
  }
};

// The one instance every resolver asks unless given a file system of its own;
// it keeps no state.
OsFileSystem& os_file_system();

}  // namespace modpath
