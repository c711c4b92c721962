/*
 * Sends each query to the disk or to the archive reader, under a path that may have been rewritten
 * first. Every override calls route() with an empty string and a flag, then asks the file system
 * it returns, passing the rewritten path if the flag is set and the caller's own otherwise. For
 * rewritten or archive paths, real_path and read_link only check existence there and form the
 * answer themselves.
 */
#include "pnp/pnp_fs.h"

#include "path.h"
#include "pnp/pnp_data.h"

namespace modpath {

bool in_zip_archive(std::string_view path) {
  constexpr std::string_view kZip = ".zip";
  // An early miss must not end the search: in `a.zipper/b.zip/c` the match at 1 is followed by
  // 'p', the one at 10 by '/', which gives true.
  for (size_t at = path.find(kZip); at != std::string_view::npos; at = path.find(kZip, at + 1)) {
    const size_t end = at + kZip.size();
    // A component that is just `.zip` does not count, hence the look at the character before.
    if (at > 0 && !is_separator(path[at - 1]) && (end == path.size() || is_separator(path[end])))
      return true;
  }
  return false;
}

FileSystem& PnpFileSystem::route(std::string_view path, std::string& real, bool& moved) {
  moved = false;
  // Windows takes `.` and `..` out of a full path before it looks at any file; paths inside
  // an archive or a virtual directory are no files of the disk, so that is done here for them.
  std::string folded;
  const bool dots = kNativeStyle == PathStyle::Windows && fold_dots_windows(path, folded);
  std::string_view asked = dots ? std::string_view(folded) : path;
  if (std::optional<std::string> plain = devirtualized(asked)) {
    real = std::move(*plain);
    moved = true;
    // The archive test below must see the real path, since a virtual one may lead into an archive.
    asked = real;
  }
  if (archives_ && in_zip_archive(asked)) {
    // A folded path is handed out only for archives; a plain disk path keeps its dots. `asked` may
    // view `folded`, so it must not be read after the move.
    if (dots && !moved) {
      real = std::move(folded);
      moved = true;
    }
    return *archives_;
  }
  return *disk_;
}

fs::FileInfo PnpFileSystem::stat(std::string_view path) {
  std::string real;
  bool moved = false;
  FileSystem& fs = route(path, real, moved);
  return fs.stat(moved ? std::string_view(real) : path);
}

fs::FileInfo PnpFileSystem::lstat_follow(std::string_view path) {
  std::string real;
  bool moved = false;
  FileSystem& fs = route(path, real, moved);
  return fs.lstat_follow(moved ? std::string_view(real) : path);
}

std::optional<std::string> PnpFileSystem::real_path(std::string_view path) {
  std::string real;
  bool moved = false;
  FileSystem& fs = route(path, real, moved);
  if (moved || &fs != disk_.get()) {
    if (!fs.stat(moved ? std::string_view(real) : path).exists()) return std::nullopt;
    // Built from the caller's path, not `real`, so a virtual path stays virtual.
    return normalize_path(path);
  }
  return fs.real_path(path);
}

std::optional<std::string> PnpFileSystem::read_link(std::string_view path, bool& is_link) {
  std::string real;
  bool moved = false;
  FileSystem& fs = route(path, real, moved);
  if (moved || &fs != disk_.get()) {
    // What the runtime answers for these paths is the path itself: no link on the way.
    is_link = false;
    if (!fs.stat(moved ? std::string_view(real) : path).exists()) return std::nullopt;
    return std::string();
  }
  return fs.read_link(path, is_link);
}

std::optional<std::vector<std::string>> PnpFileSystem::list_dir(std::string_view path) {
  std::string real;
  bool moved = false;
  FileSystem& fs = route(path, real, moved);
  return fs.list_dir(moved ? std::string_view(real) : path);
}

fs::ReadStatus PnpFileSystem::read_file(std::string_view path, std::string& out, int64_t* mtime) {
  std::string real;
  bool moved = false;
  FileSystem& fs = route(path, real, moved);
  return fs.read_file(moved ? std::string_view(real) : path, out, mtime);
}

}  // namespace modpath
