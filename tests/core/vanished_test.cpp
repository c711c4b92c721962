// Paths that vanish while a resolve looks at them: renamed or removed between the question that
// saw them and the read, they are missing, as any missing path is, not unreadable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "description/parse.h"
#include "fixture.h"
#include "fs/memory_fs.h"
#include "fs/os.h"
#include "fs/os_fs.h"
#include "path.h"
#include "resolver.h"

namespace modpath {
namespace {

using testing::Fixture;

TEST(Vanished, ReadTellsMissingFromUnreadable) {
  Fixture fx{{"f.txt", "x"}};
  fx.mkdir("d");
  struct Case {
    const char* rel;
    fs::ReadStatus want;
  };
  const Case cases[] = {
      {"f.txt", fs::ReadStatus::Ok},
      {"none.txt", fs::ReadStatus::Missing},
      {"none/below.txt", fs::ReadStatus::Missing},
      {"f.txt/below.txt", fs::ReadStatus::Missing},  // a file where a directory would be
      {"d", fs::ReadStatus::Failed},                 // there, and no file to read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    std::string text;
    EXPECT_EQ(fs::read_file(fx.path(c.rel), text), c.want);
  }
}

// The system's disk, except that each file is removed just before it is read: what a rename or
// a removal between the stat that saw the file and its read does.
class RemovedBeforeRead final : public FileSystem {
 public:
  fs::FileInfo stat(std::string_view path) override { return os_.stat(path); }
  fs::FileInfo lstat_follow(std::string_view path) override { return os_.lstat_follow(path); }
  std::optional<std::string> real_path(std::string_view path) override {
    return os_.real_path(path);
  }
  std::optional<std::string> read_link(std::string_view path, bool& is_link) override {
    return os_.read_link(path, is_link);
  }
  std::optional<std::vector<std::string>> list_dir(std::string_view path) override {
    return os_.list_dir(path);
  }
  fs::ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime) override {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(std::string(path)), ec);
    return os_.read_file(path, out, mtime);
  }

 private:
  OsFileSystem os_;
};

TEST(Vanished, DescriptionFileGoneBeforeItsReadIsNotFound) {
  Fixture fx{{"p/package.json", "{}"}};
  Resolver r{ResolverOptions{}};
  RemovedBeforeRead vanishing;
  Result<DescriptionRef> gone =
      parse_description_file(r, vanishing, fx.path("p"), fx.path("p/package.json"), {});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, ErrorKind::NotFound);
  // One that is there and cannot be read stays an Io failure.
  fx.mkdir("q/package.json");
  OsFileSystem os;
  Result<DescriptionRef> unreadable =
      parse_description_file(r, os, fx.path("q"), fx.path("q/package.json"), {});
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().kind, ErrorKind::Io);
}

// A tree in memory whose final paths cannot be had the first `failures` times they are asked,
// as while a found file is renamed away and back; `gone` removes the file at the first failure.
class FinalPathFails final : public FileSystem {
 public:
  FinalPathFails(int failures, bool gone) : failures_(failures), gone_(gone) {
    memory_.add_file("/mem/a.js", "");
  }
  fs::FileInfo stat(std::string_view path) override { return memory_.stat(path); }
  fs::FileInfo lstat_follow(std::string_view path) override { return memory_.lstat_follow(path); }
  std::optional<std::string> real_path(std::string_view path) override {
    if (failures_ > 0) {
      --failures_;
      if (gone_) memory_.remove("/mem/a.js");
      return std::nullopt;
    }
    return memory_.real_path(path);
  }
  std::optional<std::string> read_link(std::string_view path, bool& is_link) override {
    return memory_.read_link(path, is_link);
  }
  std::optional<std::vector<std::string>> list_dir(std::string_view path) override {
    return memory_.list_dir(path);
  }
  fs::ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime) override {
    return memory_.read_file(path, out, mtime);
  }

 private:
  MemoryFileSystem memory_;
  int failures_;
  bool gone_;
};

// The found file is asked of again where it was found: the resolver's file system, not the
// system's disk, which has no /mem.
TEST(Vanished, FinalPathAskedAgainOfTheResolversFileSystem) {
  // The tree's paths are POSIX ones.
  if (kNativeStyle == PathStyle::Windows) GTEST_SKIP();
  struct Case {
    const char* what;
    int failures;
    bool gone;
    std::optional<ErrorKind> want;  // nullopt: found
  };
  const Case cases[] = {
      {"once, then there", 1, false, std::nullopt},
      {"three times more", 4, false, ErrorKind::Io},
      {"removed", 1, true, ErrorKind::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Resolver r{ResolverOptions{}, std::make_shared<FinalPathFails>(c.failures, c.gone)};
    Result<ResolveResult> got = resolve(r, "/mem", "./a");
    if (!c.want) {
      ASSERT_TRUE(got.ok()) << got.error().message;
      EXPECT_EQ(got->path, "/mem/a.js");
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().kind, *c.want);
    }
  }
}

}  // namespace
}  // namespace modpath
