// The POSIX calls; os_win.cpp answers on Windows.
#if !defined(_WIN32)
#include "fs/os.h"

#include "path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace modpath::fs {
namespace {

#if defined(__wasi__)
std::optional<std::string> walk_real_path(std::string_view path);

// readlink, less the NUL that the WASI of Node.js 18 counts in the link's length.
ssize_t read_link_text(const char* path, char* buf, size_t size) {
  ssize_t n = ::readlink(path, buf, size);
  while (n > 0 && buf[n - 1] == '\0') --n;
  return n;
}

// Where the last `..` component of `path` starts, or npos when it has none.
size_t last_dot_dot(std::string_view path) {
  for (size_t at = path.rfind(".."); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : path.rfind("..", at - 1)) {
    if ((at == 0 || path[at - 1] == '/') && (at + 2 == path.size() || path[at + 2] == '/'))
      return at;
  }
  return std::string_view::npos;
}

// WASI runtimes (node:wasi's, and memfs under a browser's) take `..` lexically, dropping the
// component before it, where the kernel goes up from where a link led: `link/..` is then the
// directory holding the link, not the one holding its target. So a path with `..` is asked for
// in its physical form. Dropping `x/..` is right where x is a directory and no link, whatever
// links lie before it, so each such x costs one lstat; where x is a link, the part up to the
// last `..` is walked as the kernel would. nullopt where x does not exist or is no directory,
// as the call would then fail.
std::optional<std::string> physical_path(std::string_view path, size_t last) {
  if (path[0] == '/') {
    std::string out;
    bool linked = false;
    for (size_t at = 0; at < path.size() && !linked;) {
      size_t end = std::min(path.find('/', at), path.size());
      std::string_view part = path.substr(at, end - at);
      at = end + 1;
      if (part.empty() || part == ".") continue;
      if (part != "..") {
        out.append("/").append(part);
        continue;
      }
      if (out.empty()) continue;  // `/..` is `/`
      struct stat st;
      if (::lstat(out.c_str(), &st) != 0) return std::nullopt;
      if (S_ISLNK(st.st_mode))
        linked = true;
      else if (!S_ISDIR(st.st_mode))
        return std::nullopt;
      else
        out.resize(out.rfind('/'));
    }
    // A slash at the end still asks for a directory.
    if (!linked) return out.empty() ? std::string("/") : path.back() == '/' ? out + "/" : out;
  }
  std::optional<std::string> head = walk_real_path(path.substr(0, last + 2));
  std::string_view rest = path.substr(last + 2);
  if (head && !rest.empty()) head->append(*head == "/" ? rest.substr(1) : rest);
  return head;
}
#endif

// NUL-terminated copy for the system call; false when the text holds a NUL
// (such a path would otherwise be cut short and name another file).
class CPath {
 public:
  explicit CPath(std::string_view p) {
    // The system refuses longer paths anyway; answering here keeps walks up
    // from a huge path linear.
    ok_ = p.size() < PATH_MAX && p.find('\0') == std::string_view::npos;
    if (!ok_) return;
#if defined(__wasi__)
    if (size_t last = last_dot_dot(p); last != std::string_view::npos) {
      // Where the part before `..` does not exist, a name no tree holds stands in, so that the
      // call fails as it would have.
      std::optional<std::string> physical = physical_path(p, last);
      big_ = physical ? std::move(*physical) : std::string("/\x01modpath-missing\x01");
      ptr_ = big_.c_str();
      return;
    }
#endif
    if (p.size() < sizeof(small_)) {
      std::memcpy(small_, p.data(), p.size());
      small_[p.size()] = '\0';
      ptr_ = small_;
    } else {
      big_.assign(p);
      ptr_ = big_.c_str();
    }
  }
  bool ok() const {
    return ok_;
  }
  const char* c_str() const {
    return ptr_;
  }

 private:
  bool ok_;
  const char* ptr_ = nullptr;
  char small_[256];
  std::string big_;
};

FileType type_of(mode_t mode) {
  if (S_ISREG(mode)) return FileType::File;
  if (S_ISDIR(mode)) return FileType::Directory;
  return FileType::Other;
}

int64_t mtime_of(const struct stat& st) {
#if defined(__APPLE__)
  const struct timespec& mtime = st.st_mtimespec;
#else
  const struct timespec& mtime = st.st_mtim;
#endif
  return static_cast<int64_t>(mtime.tv_sec) * 10'000'000 + mtime.tv_nsec / 100;
}

FileInfo query(std::string_view path, bool tell_links) {
  FileInfo info;
  if (path.empty()) return info;
  CPath cp(path);
  if (!cp.ok()) return info;
  struct stat st;
  if (tell_links) {
    if (::lstat(cp.c_str(), &st) != 0) return info;
    info.is_link = S_ISLNK(st.st_mode);
  }
  if (!tell_links || info.is_link) {
    if (::stat(cp.c_str(), &st) != 0) return info;
  }
  info.type = type_of(st.st_mode);
  info.mtime = mtime_of(st);
  info.size = static_cast<uint64_t>(st.st_size);
  info.id =
      static_cast<uint64_t>(st.st_ino) ^ (static_cast<uint64_t>(st.st_dev) * 0x9E3779B97F4A7C15ULL);
  return info;
}

}  // namespace

FileInfo stat(std::string_view path) {
  return query(path, false);
}

FileInfo lstat_follow(std::string_view path) {
  return query(path, true);
}

std::optional<std::vector<std::string>> list_dir(std::string_view path) {
  CPath cp(path);
  if (!cp.ok() || path.empty()) return std::nullopt;
  int fd = ::open(cp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    names.emplace_back(entry->d_name);
  }
  bool failed = errno != 0;
  ::closedir(dir);
  if (failed) return std::nullopt;
  return names;
}

namespace {

// Why an open just failed: nothing there, or something that cannot be read.
ReadStatus open_failure() {
  return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
}

}  // namespace

ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime, uint64_t max_size) {
  out.clear();
  CPath cp(path);
  if (!cp.ok() || path.empty()) return ReadStatus::Failed;
  // O_NONBLOCK so that opening a named pipe cannot wait for a writer; the
  // type is checked on the open descriptor before anything is read.
  int fd = ::open(cp.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return open_failure();
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ReadStatus::Failed;
  }
  if (mtime) *mtime = mtime_of(st);
  if (static_cast<uint64_t>(st.st_size) > max_size) {
    ::close(fd);
    return ReadStatus::TooLarge;
  }
  // One byte more than the size, so the end shows without a second buffer;
  // a file that grew since is read on, doubling, up to the cap.
  out.resize(static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  while (true) {
    if (got == out.size()) {
      if (out.size() > max_size) break;
      out.resize(std::min<uint64_t>(max_size + 1, out.size() * 2));
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      out.clear();
      return ReadStatus::Failed;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    // Exactly the size the file had, with room left: a regular file returns
    // less than asked only at its end, so no read is needed to see it.
    if (got == static_cast<size_t>(st.st_size) && got < out.size()) break;
  }
  if (got > max_size) {
    ::close(fd);
    out.clear();
    return ReadStatus::TooLarge;
  }
  ::close(fd);
  out.resize(got);
  return ReadStatus::Ok;
}

namespace {

// Whether `path` names something reached without following any link: then
// its final path is its lexical normal form. Two calls; nullopt when the
// system cannot tell (no openat2) or a link is on the way.
[[maybe_unused]] std::optional<bool> opens_without_links(const CPath& cp) {
#if defined(__linux__) && defined(SYS_openat2)
  static std::atomic<bool> unavailable{false};
  if (unavailable.load(std::memory_order_relaxed)) return std::nullopt;
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, AT_FDCWD, cp.c_str(), &how, sizeof how);
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    return true;
  }
  if (errno == ENOSYS || errno == EPERM) unavailable.store(true, std::memory_order_relaxed);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::nullopt;
#else
  (void)cp;
  return std::nullopt;
#endif
}

#if defined(__wasi__)
// WASI has no /proc, no O_PATH and no realpath: the final path is found by walking the
// components, following each link as the kernel would (at most 40 of them, as Linux does), and
// `..` against the walked part, which has no links left in it.
std::optional<std::string> walk_real_path(std::string_view path) {
  std::string pending;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
    pending.append(cwd).append("/");
  }
  pending.append(path);
  std::string done;  // the walked part, "" for the root
  int links = 0;
  size_t at = 0;
  char target[PATH_MAX];
  while (at < pending.size()) {
    if (pending[at] == '/') {
      ++at;
      continue;
    }
    size_t end = std::min(pending.find('/', at), pending.size());
    std::string_view part(pending.data() + at, end - at);
    at = end;
    if (part == ".") continue;
    if (part == "..") {
      done.resize(done.rfind('/') == std::string::npos ? 0 : done.rfind('/'));
      continue;
    }
    std::string next = done + "/" + std::string(part);
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
      if (++links > 40) return std::nullopt;
      ssize_t n = read_link_text(next.c_str(), target, sizeof target);
      if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) return std::nullopt;
      std::string rest(target, static_cast<size_t>(n));
      if (rest[0] == '/') done.clear();
      rest.append(pending, at);
      pending = std::move(rest);
      at = 0;
      continue;
    }
    // A file with more after it, if only a slash: as realpath says, not a directory.
    if (!S_ISDIR(st.st_mode) && at < pending.size()) return std::nullopt;
    done = std::move(next);
  }
  return done.empty() ? std::string("/") : done;
}
#endif

}  // namespace

std::optional<std::string> canonicalize(std::string_view path) {
  CPath cp(path);
  if (!cp.ok() || path.empty()) return std::nullopt;
#if defined(__wasi__)
  return walk_real_path(path);
#else
  if (path[0] == '/') {
    std::optional<bool> plain = opens_without_links(cp);
    if (plain) {
      if (!*plain) return std::nullopt;
      return normalize_path(path);
    }
  }
#if defined(O_PATH)
  // The kernel knows the final path of an open file: three calls whatever
  // the depth, where walking the components costs one per component.
  int fd = ::open(cp.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[PATH_MAX];
  ssize_t n = ::readlink(link, buf, sizeof buf);
  ::close(fd);
  if (n > 0 && n < static_cast<ssize_t>(sizeof buf) && buf[0] == '/') {
    std::string out(buf, static_cast<size_t>(n));
    // A file removed meanwhile is shown with a suffix; let realpath decide.
    if (!out.ends_with(" (deleted)")) return out;
  }
#else
  // macOS: no O_PATH and no /proc.
  char buf[PATH_MAX];
#endif
  if (::realpath(cp.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
#endif
}

std::optional<std::string> read_link(std::string_view path, bool& is_link) {
  is_link = false;
  CPath cp(path);
  if (!cp.ok() || path.empty()) return std::nullopt;
  char buf[PATH_MAX];
#if defined(__wasi__)
  ssize_t n = read_link_text(cp.c_str(), buf, sizeof buf);
#else
  ssize_t n = ::readlink(cp.c_str(), buf, sizeof buf);
#endif
  if (n >= 0) {
    if (n >= static_cast<ssize_t>(sizeof buf)) return std::nullopt;
    is_link = true;
    return std::string(buf, static_cast<size_t>(n));
  }
  // EINVAL: it exists and is not a link.
  if (errno == EINVAL) return std::string();
  return std::nullopt;
}

}  // namespace modpath::fs

#endif  // !_WIN32
