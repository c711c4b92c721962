// The one interface through which the resolver asks the disk anything:
// live answers with a per-call memo, answers kept in the shared cache until
// a purge, and a recorder of a call's dependencies that wraps either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fs/os.h"

namespace modpath {

class CallMemo;

// A directory's fact can also keep which directory's description file
// governs it, as the length of that directory's path, a prefix of its own
// (kNoGoverning: none up to the root).
inline constexpr uint32_t kNoGoverning = 0xFFFFFFFF;
struct FileFact {
  fs::FileInfo info;
  std::optional<uint32_t> governing;  // nullopt: not learned yet
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Follows links. A path that cannot be queried counts as absent.
  virtual fs::FileInfo stat(std::string_view path) = 0;
  bool is_file(std::string_view path) { return stat(path).is_file(); }
  bool is_dir(std::string_view path) { return stat(path).is_dir(); }

  // The absolute path with every link resolved; nullopt when there is none.
  virtual std::optional<std::string> real_path(std::string_view path) = 0;

  // The path written without `.` and `..` components, when it has some and
  // what is known shows that it names the same thing; nullopt otherwise.
  virtual std::optional<std::string> plain_path(std::string_view path) = 0;

  // A whole regular file (never kept); `mtime` receives its last-write time.
  virtual fs::ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime) = 0;

  // Whether every answer stays as first learned until a purge; records read
  // from files then hold until a purge too, whichever resolver read them.
  virtual bool holds_until_purge() const = 0;

  // A directory's fact with the governing description file it remembers,
  // where this file system remembers one.
  virtual FileFact dir_fact(std::string_view dir) = 0;
  // Records it for `dir`, whose fact must be known as a directory.
  virtual void learn_governing(std::string_view dir, uint32_t length) = 0;

  // The call's memo, where answers are live and only one call keeps them.
  virtual CallMemo* call_memo() = 0;

  // Whether the call records what it depends on: an answer remembered from
  // an earlier call is then worked out again, so that what it rests on is
  // asked here.
  virtual bool records() const { return false; }
  // The same answers, never noted: for questions asked only to fill the
  // cache, which the answer of the call does not rest on.
  virtual FileSystem& unnoted() { return *this; }
};

}  // namespace modpath
