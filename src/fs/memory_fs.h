// A file system held in memory: trees built by tests (or by a caller that
// has no disk), behind the same interface as the system's. It counts the
// questions it is asked, which is how the tests tell what a resolve asks.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.h"
#include "threads.h"

namespace modpath {

class MemoryFileSystem final : public FileSystem {
 public:
  // Paths are absolute: `/a/b`, or on Windows `C:\a\b` (either separator).
  // Directories above what is added are made as needed; adding over an
  // existing entry replaces it.
  void add_file(std::string_view path, std::string_view text);
  void add_dir(std::string_view path);
  void add_link(std::string_view path, std::string_view target);
  // Rewrites a file's text in place, as an editor's save does: the same file
  // with a later time.
  void write(std::string_view path, std::string_view text);
  // Removes the entry and everything below it.
  void remove(std::string_view path);
  void set_mtime(std::string_view path, int64_t mtime);

  // How many questions have been asked, as system calls count them: a
  // lstat_follow of a link is two.
  uint64_t calls() const { return calls_.load(std::memory_order_relaxed); }

  fs::FileInfo stat(std::string_view path) override;
  fs::FileInfo lstat_follow(std::string_view path) override;
  std::optional<std::string> real_path(std::string_view path) override;
  std::optional<std::string> read_link(std::string_view path, bool& is_link) override;
  std::optional<std::vector<std::string>> list_dir(std::string_view path) override;
  fs::ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime) override;

 private:
  struct Node {
    fs::FileType type = fs::FileType::None;
    bool is_link = false;
    std::string data;  // a file's text, a link's target
    int64_t mtime = 0;
    uint64_t id = 0;
  };
  // Keys: the path with no link in it, components joined by '/', the root's
  // name (empty, or `C:`) first.
  // `looped`, when given, is set where the system would refuse the path
  // rather than find nothing there: too many links on the way, or (Windows)
  // a separator after a file's name.
  std::optional<std::string> resolve(std::string_view path, bool follow_last,
                                     bool* looped = nullptr) const;
  std::optional<std::string> key_of_new(std::string_view path);
  void put(std::string_view path, Node node);
  const Node* node(const std::string& key) const;
  fs::FileInfo info_of(const Node& n) const;
  // What a stat of the node at `key` says (the lock held).
  fs::FileInfo info_at(const std::string& key) const;
  std::string shown(const std::string& key) const;
  void count(uint64_t n = 1) { calls_.fetch_add(n, std::memory_order_relaxed); }

  mutable Mutex mutex_;
  std::map<std::string, Node> nodes_;
  uint64_t next_id_ = 1;
  int64_t clock_ = 16'000'000'000'000'000;  // 2020, in 100 ns units
  std::atomic<uint64_t> calls_{0};
};

}  // namespace modpath
