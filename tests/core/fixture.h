// Small file trees in a temporary directory for the resolver tests.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cache.h"
#include "context.h"
#include "description/lookup.h"
#include "fs/memory_fs.h"
#include "resolver.h"

namespace modpath::testing {

// --- Small portable stand-ins for the POSIX calls the tests use -------------

// A new empty directory under the system's temporary directory.
inline std::string make_temp_dir(const char* stem) {
#if defined(_WIN32)
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path dir = base / (std::string(stem) + std::to_string(seed()) + "-" +
                                        std::to_string(counter.fetch_add(1)));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) return dir.string();
  }
  std::abort();
#else
  std::string tmpl = std::string("/tmp/") + stem + "XXXXXX";
  const char* made = ::mkdtemp(tmpl.data());
  if (made == nullptr) std::abort();
  return made;
#endif
}

// Sets the last-write time of `path`, in nanoseconds since the Unix epoch.
inline bool set_mtime_ns(const std::string& path, int64_t ns) {
#if defined(_WIN32)
  // SetFileTime keeps 100 ns; the C runtime's utime, under
  // std::filesystem::last_write_time here, keeps whole seconds.
  HANDLE h = ::CreateFileW(std::filesystem::path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const uint64_t ticks = static_cast<uint64_t>(ns / 100) + 116'444'736'000'000'000ULL;
  FILETIME t{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const bool set = ::SetFileTime(h, nullptr, &t, &t) != 0;
  ::CloseHandle(h);
  return set;
#else
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ns / 1'000'000'000;
  times[0].tv_nsec = times[1].tv_nsec = ns % 1'000'000'000;
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
#endif
}

// Makes a named pipe at `path`; false where the file system has none.
inline bool make_fifo(const std::string& path) {
#if defined(_WIN32)
  (void)path;
  return false;
#else
  return ::mkfifo(path.c_str(), 0644) == 0;
#endif
}
inline constexpr const char* kNoFifos = "no named pipes in the file system on this platform";

// Whether symbolic links can be made and are seen as links here: Windows
// needs a privilege or developer mode for them, and Wine makes none.
inline bool links_work() {
  static const bool works = [] {
    std::error_code ec;
    const std::filesystem::path dir = make_temp_dir("modpath-link-probe-");
    std::ofstream(dir / "target") << "x";
    std::filesystem::create_symlink(dir / "target", dir / "link", ec);
    const bool seen = !ec && std::filesystem::is_symlink(dir / "link", ec) &&
                      std::filesystem::exists(dir / "link", ec);
    std::filesystem::remove_all(dir, ec);
    return seen;
  }();
  return works;
}

#define MODPATH_SKIP_WITHOUT_LINKS()                                                        \
  do {                                                                                      \
    if (!::modpath::testing::links_work())                                                  \
      GTEST_SKIP() << "symbolic links cannot be made on this platform (none is seen after " \
                      "creating one)";                                                      \
  } while (false)

// The separator the resolver writes when it joins paths.
#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// Renames `from` over `to`. Windows refuses to replace a file that a reader
// holds open at that moment without sharing delete (Wine does so for any
// reader), so there it is tried again for a while.
inline std::error_code rename_over(const std::string& from, const std::string& to) {
  std::error_code ec;
  for (int tries = 0; tries < 2000; ++tries) {
    std::filesystem::rename(from, to, ec);
    if (!ec || kSeparator == '/') break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ec;
}

// `rel`, a relative path written with `/`, with the native separator.
inline std::string native(std::string rel) {
  std::replace(rel.begin(), rel.end(), '/', kSeparator);
  return rel;
}

// `text` with each "{root}" replaced by `root`, and the path written after it
// (up to a space, quote or colon) given the native separator.
inline std::string with_root_text(const std::string& root, std::string text) {
  for (size_t at = 0; (at = text.find("{root}", at)) != std::string::npos;) {
    text.replace(at, 6, root);
    at += root.size();
    for (; at < text.size() && std::string_view(" ':\"").find(text[at]) == std::string_view::npos;
         ++at)
      if (text[at] == '/') text[at] = kSeparator;
  }
  return text;
}

class Fixture {
 public:
  // Each entry is a path relative to the root and its content; a path ending
  // in '/' makes a directory.
  explicit Fixture(std::initializer_list<std::pair<std::string, std::string>> files = {}) {
    // The resolver reports real paths; keep the root real too.
    root_ = std::filesystem::canonical(make_temp_dir("modpath-test-")).string();
    for (const auto& [path, content] : files) write(path, content);
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  const std::string& root() const { return root_; }
  // Written as the resolver writes what it joins: with the native separator.
  std::string path(const std::string& rel) const {
    return rel.empty() ? root_ : root_ + kSeparator + native(rel);
  }

  void write(const std::string& rel, const std::string& content) const {
    std::filesystem::path p = path(rel);
    if (!rel.empty() && rel.back() == '/') {
      std::filesystem::create_directories(p);
      return;
    }
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
  void symlink(const std::string& target, const std::string& rel) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::filesystem::create_symlink(target, path(rel));
  }
  void remove(const std::string& rel) const { std::filesystem::remove_all(path(rel)); }
  // Sets the last-write time, in nanoseconds since the epoch.
  void set_mtime_ns(const std::string& rel, int64_t ns) const {
    testing::set_mtime_ns(path(rel), ns);
  }

 private:
  std::string root_;
};

// The same trees as Fixture, in memory, for tests where the disk is not the
// point: the file system counts what a resolve asks. Give disk() to the
// resolvers that should see the tree.
class MemoryTree {
 public:
  explicit MemoryTree(std::initializer_list<std::pair<std::string, std::string>> files = {})
      : disk_(std::make_shared<MemoryFileSystem>()) {
    disk_->add_dir(root_);
    for (const auto& [path, content] : files) write(path, content);
  }

  const std::shared_ptr<MemoryFileSystem>& disk() const { return disk_; }
  // The questions asked of the tree so far.
  uint64_t calls() const { return disk_->calls(); }

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const {
    return rel.empty() ? root_ : root_ + kSeparator + native(rel);
  }
  void write(const std::string& rel, const std::string& content) const {
    if (!rel.empty() && rel.back() == '/') {
      disk_->add_dir(path(rel));
      return;
    }
    disk_->write(path(rel), content);
  }
  void mkdir(const std::string& rel) const { disk_->add_dir(path(rel)); }
  void symlink(const std::string& target, const std::string& rel) const {
    disk_->add_link(path(rel), target);
  }
  void remove(const std::string& rel) const { disk_->remove(path(rel)); }
  void set_mtime_ns(const std::string& rel, int64_t ns) const {
    disk_->set_mtime(path(rel), ns / 100);
  }

 private:
#if defined(_WIN32)
  std::string root_ = "C:\\mem";
#else
  std::string root_ = "/mem";
#endif
  std::shared_ptr<MemoryFileSystem> disk_;
};

// The two ways a resolver holds what it learns from the disk: asked again on
// each call (the default), or kept with whole answers until a purge
// (fileSystemCache). The feature tables run in both; a row that differs by
// mode says so.
enum class Mode { Live, Kept };

inline const char* mode_name(Mode mode) {
  return mode == Mode::Kept ? "kept" : "live";
}
// A test's name ends in its mode's.
inline std::string mode_test_name(const ::testing::TestParamInfo<Mode>& param) {
  return mode_name(param.param);
}
// How GoogleTest shows the parameter of a failed test.
inline void PrintTo(Mode mode, std::ostream* out) {
  *out << mode_name(mode);
}

class BothModes : public ::testing::TestWithParam<Mode> {
 protected:
  bool kept() const { return GetParam() == Mode::Kept; }
  // `o` in this test's mode.
  ResolverOptions options(ResolverOptions o = {}) const {
    o.file_system_cache = kept();
    return o;
  }
  // Tells a kept-mode resolver of a change, as a watcher would; the
  // default mode sees it unasked.
  void changed(const Resolver& r, const std::string& path) const {
    if (!kept()) return;
    std::vector<std::string> paths{path};
    r.cache().purge(&paths);
  }
};

// The suite's tests (TEST_P) run once per mode: `Suite.Test/live` and
// `Suite.Test/kept`.
#define MODPATH_IN_BOTH_MODES(suite)                                                              \
  using suite = ::modpath::testing::BothModes;                                                    \
  INSTANTIATE_TEST_SUITE_P(                                                                       \
      , suite, ::testing::Values(::modpath::testing::Mode::Live, ::modpath::testing::Mode::Kept), \
      ::modpath::testing::mode_test_name)

// The resolved path (with query and fragment), "false" for an ignored
// request, or "error: <message>".
inline std::string resolve_text(const Resolver& r, const std::string& base,
                                const std::string& request) {
  Result<ResolveResult> out = resolve(r, base, request);
  if (!out) return "error: " + out.error().message;
  if (out->ignored) return "false";
  return out->path + out->query + out->fragment;
}

// The description lookup as a resolve call makes it, with a context of its own.
inline Result<DescriptionRef> lookup_description(const Resolver& r, std::string_view dir) {
  ContextLease lease(r);
  return load_description_file(r, *lease, dir);
}

// What a description lookup found.
enum class Found { Record, None, NotFound, Error };
inline Found found_kind(const Result<DescriptionRef>& a) {
  if (a) return *a ? Found::Record : Found::None;
  return a.error().kind == ErrorKind::NotFound ? Found::NotFound : Found::Error;
}
// The record found, or null.
inline DescriptionRef record_of(const Result<DescriptionRef>& a) {
  return a ? *a : nullptr;
}

}  // namespace modpath::testing
