// Small file trees in a temporary directory for the resolver tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

#include "cache.h"
#include "context.h"
#include "description/lookup.h"
#include "resolver.h"

namespace modpath::testing {

class Fixture {
 public:
  // Each entry is a path relative to the root and its content; a path ending
  // in '/' makes a directory.
  explicit Fixture(std::initializer_list<std::pair<std::string, std::string>> files = {}) {
    char tmpl[] = "/tmp/modpath-test-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr) std::abort();
    // The resolver reports real paths; keep the root real too.
    root_ = std::filesystem::canonical(made).string();
    for (const auto& [path, content] : files) write(path, content);
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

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
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ns / 1'000'000'000;
    times[0].tv_nsec = times[1].tv_nsec = ns % 1'000'000'000;
    ::utimensat(AT_FDCWD, path(rel).c_str(), times, 0);
  }

 private:
  std::string root_;
};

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
