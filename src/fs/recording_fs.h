// What one resolve depended on, for watch mode: a file system that asks the
// one chosen for the call and notes every path asked about.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fs/file_system.h"

namespace modpath {

struct Dependencies {
  // Read or tested and there (files, directories, and the links met on the
  // way to any path asked about), in the order first asked.
  std::vector<std::string> files;
  // Tested and not there: a file or directory made at one of these is one
  // the resolve would have looked at.
  std::vector<std::string> missing;
};

class RecordingFileSystem final : public FileSystem {
 public:
  // Asks `inner` from now on, noting into `out`.
  void start(FileSystem& inner, Dependencies& out);
  // Forgets the call (its notes stay in the Dependencies given).
  void clear();

  fs::FileInfo stat(std::string_view path) override;
  fs::FileInfo lstat_follow(std::string_view path) override;
  std::optional<std::string> real_path(std::string_view path) override;
  std::optional<std::string> read_link(std::string_view path, bool& is_link) override {
    return inner_->read_link(path, is_link);
  }
  std::optional<std::vector<std::string>> list_dir(std::string_view path) override {
    return inner_->list_dir(path);
  }
  fs::ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime) override;

  // The same answers, never noted: for questions asked only to fill a
  // cache, which the answer of the call does not rest on.
  FileSystem& unnoted() { return *inner_; }

 private:
  void note(std::string_view asked, bool exists);
  void drop_missing_below(std::string_view dir);
  void note_links(std::string_view path);
  std::optional<std::string> walk(std::string done, std::vector<std::string>& rest, int& links);
  struct DirWalk {
    std::optional<std::string> end;
    int links = 0;  // met on the way, as the system counts them on one walk
  };
  DirWalk walk_dir(std::string_view dir);
  std::string fold_parents(std::string_view path);
  std::optional<std::string> link_text(const std::string& path);

  FileSystem* inner_ = nullptr;
  Dependencies* out_ = nullptr;
  std::unordered_set<std::string> noted_files_, noted_missing_;
  // Each path whose parent has no link in it, as read for links: the link's
  // text, "" for no link, nullopt for nothing there.
  std::unordered_map<std::string, std::optional<std::string>> links_;
  // Each directory walked, as spelled: where the walk ends (nullopt: nothing
  // there).
  std::unordered_map<std::string, DirWalk> dirs_;
};

}  // namespace modpath
