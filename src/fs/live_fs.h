// Live answers: every call asks the disk, once per path, and keeps what it
// learned only for the rest of that call.
#pragma once

#include "fs/call_memo.h"
#include "fs/file_system.h"

namespace modpath {

class LiveFileSystem final : public FileSystem {
 public:
  // Asks `disk` from now on.
  void bind(FileSystem& disk) { disk_ = &disk; }

  fs::FileInfo stat(std::string_view path) override;
  fs::FileInfo lstat_follow(std::string_view path) override { return disk_->lstat_follow(path); }
  std::optional<std::string> real_path(std::string_view path) override {
    return disk_->real_path(path);
  }
  std::optional<std::string> read_link(std::string_view path, bool& is_link) override {
    return disk_->read_link(path, is_link);
  }
  std::optional<std::vector<std::string>> list_dir(std::string_view path) override {
    return disk_->list_dir(path);
  }
  fs::ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime) override {
    return disk_->read_file(path, out, mtime);
  }

  // Whether the call has asked about `path` already.
  bool knows(std::string_view path) const { return memo_.knows(path); }

  // Forgets the call; false when the memo grew too large to keep.
  bool clear() { return memo_.clear(); }

 private:
  FileSystem* disk_ = nullptr;
  CallMemo memo_;
};

}  // namespace modpath
