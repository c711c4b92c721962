// Live answers: every call asks the system, once per path, and keeps what it
// learned only for the rest of that call.
#pragma once

#include "fs/call_memo.h"
#include "fs/file_system.h"

namespace modpath {

class LiveFileSystem final : public FileSystem {
 public:
  fs::FileInfo stat(std::string_view path) override;
  std::optional<std::string> real_path(std::string_view path) override {
    return fs::canonicalize(path);
  }
  std::optional<std::string> plain_path(std::string_view) override { return std::nullopt; }
  fs::ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime) override {
    return fs::read_file(path, out, mtime);
  }
  bool holds_until_purge() const override { return false; }
  FileFact dir_fact(std::string_view dir) override { return {stat(dir), std::nullopt}; }
  void learn_governing(std::string_view, uint32_t) override {}
  CallMemo* call_memo() override { return &memo_; }

  // Forgets the call; false when the memo grew too large to keep.
  bool clear() { return memo_.clear(); }

 private:
  CallMemo memo_;
};

}  // namespace modpath
