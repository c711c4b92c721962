// The file system as Yarn Plug'n'Play lays it out: a `__virtual__` path is the real path it
// stands for, and a path inside a zip archive of the cache (`…/x.zip/node_modules/x/…`) is
// asked of the archive reader; every other path goes to the disk as it is.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.h"

namespace modpath {

class PnpFileSystem final : public FileSystem {
 public:
  // `archives`: what answers for paths inside archives; null: nothing lies inside one.
  PnpFileSystem(std::shared_ptr<FileSystem> disk, std::shared_ptr<FileSystem> archives)
      : disk_(std::move(disk)), archives_(std::move(archives)) {}

  fs::FileInfo stat(std::string_view path) override;
  fs::FileInfo lstat_follow(std::string_view path) override;
  // A virtual path or one inside an archive is its own final path, as Yarn answers them.
  std::optional<std::string> real_path(std::string_view path) override;
  std::optional<std::string> read_link(std::string_view path, bool& is_link) override;
  std::optional<std::vector<std::string>> list_dir(std::string_view path) override;
  fs::ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime) override;

 private:
  // The filesystem to ask and the path to ask it, for `path`.
  FileSystem& route(std::string_view path, std::string& real, bool& moved);

  std::shared_ptr<FileSystem> disk_;
  std::shared_ptr<FileSystem> archives_;
};

// Whether a component of `path` names a zip archive (ends in ".zip").
bool in_zip_archive(std::string_view path);

}  // namespace modpath
