// The operating system's file-system calls: one stat per question, whole-file
// reads, listings, final paths. Everything above asks through FileSystem.
// os.cpp answers with the POSIX calls, os_win.cpp with the Windows ones.
// A path that cannot be queried counts as absent; a path holding a NUL byte
// names no file at all (it is never cut short at the NUL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modpath::fs {

// Paths this long name no file (the system refuses them).
#if defined(_WIN32)
// 32,767 UTF-16 units. A path of that many characters some of which take
// more than one byte of UTF-8 is longer in bytes, and is refused here all
// the same: walks up a huge path stay short that way.
inline constexpr size_t kMaxPath = 32768;
#else
inline constexpr size_t kMaxPath = 4096;
#endif

enum class FileType : uint8_t { None, File, Directory, Other };

struct FileInfo {
  FileType type = FileType::None;
  // Last-write time in 100-nanosecond units since the Unix epoch.
  int64_t mtime = 0;
  uint64_t size = 0;
  // Tells one file from another that later took its name: the device and
  // inode mixed (POSIX), the creation time (Windows, where a stat by name
  // gives no file index).
  uint64_t id = 0;
  bool is_link = false;  // known only from lstat_follow
  bool is_file() const { return type == FileType::File; }
  bool is_dir() const { return type == FileType::Directory; }
  bool exists() const { return type != FileType::None; }
};

// What a stat says of a file's content: while all of it stays the same, a
// record made from the file's text still holds.
struct FileStamp {
  int64_t mtime = 0;
  uint64_t size = 0;
  uint64_t id = 0;
  bool operator==(const FileStamp&) const = default;
};

inline FileStamp stamp_of(const FileInfo& info) {
  return FileStamp{info.mtime, info.size, info.id};
}

// Follows symbolic links.
FileInfo stat(std::string_view path);

// Like stat, and tells whether the path itself is a symbolic link (one
// call when it is not, two when it is).
FileInfo lstat_follow(std::string_view path);

// The names in a directory ("." and ".." included); nullopt when it cannot
// be listed.
std::optional<std::vector<std::string>> list_dir(std::string_view path);

// Missing: nothing is at the path (a stat just before may have seen a file
// that was renamed or removed since), as against one that is there and
// cannot be read.
enum class ReadStatus : uint8_t { Ok, Failed, TooLarge, Missing };

// Reads a regular file whole (anything else fails without blocking). Files
// larger than `max_size` bytes are not read. `mtime`, when given, receives the
// last-write time of the file that was opened, taken before reading.
ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime = nullptr,
                     uint64_t max_size = uint64_t{1} << 31);

// The absolute path with every link resolved; nullopt when it cannot be had.
std::optional<std::string> canonicalize(std::string_view path);

// What the link at `path` points to (is_link true), the empty string for an
// existing path that is no link, nullopt when it cannot be asked.
std::optional<std::string> read_link(std::string_view path, bool& is_link);

}  // namespace modpath::fs
