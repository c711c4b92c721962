// The in-memory file system answers as the system's does, on the same tree,
// for every question of the interface; and counts what it is asked.
#include <gtest/gtest.h>

#include "fixture.h"
#include "fs/os_fs.h"

namespace modpath {
namespace {

using testing::Fixture;
using testing::MemoryTree;

std::vector<std::string> sorted(std::optional<std::vector<std::string>> names) {
  if (!names) return {"(none)"};
  std::sort(names->begin(), names->end());
  return *names;
}

TEST(MemoryFileSystem, AnswersAsTheSystemDoes) {
  const std::initializer_list<std::pair<std::string, std::string>> tree = {
      {"real/dir/x.js", "x"}, {"real/y.js", "yy"}, {"other/y.js", ""}, {"other/sub/", ""}};
  Fixture disk_tree(tree);
  MemoryTree memory_tree(tree);
  const bool links = testing::links_work();
  struct Link {
    const char* target;
    const char* at;
    bool absolute;  // the target is a path in the tree, not text relative to the link
  };
  const Link link_rows[] = {{"other/sub", "real/link", true},
                            {"../y.js", "real/dir/up", false},
                            {"nowhere", "real/dangling", false},
                            {"loop", "real/loop", false}};
  for (const Link& l : link_rows) {
    if (!links) break;
    disk_tree.symlink(l.absolute ? disk_tree.path(l.target) : std::string(l.target), l.at);
    memory_tree.symlink(l.absolute ? memory_tree.path(l.target) : std::string(l.target), l.at);
  }
  const char* paths[] = {
      "",
      "real",
      "real/y.js",
      "real/y.js/",
      "real/y.js/.",
      "real/y.js/..",
      "real/dir/x.js",
      "real/dir/../y.js",
      "real/./dir/x.js",
      "real//dir//x.js",
      "real/dir/",
      "real/dir/.",
      "real/missing",
      "real/missing/../y.js",
      "real/..",
      "real/dir/../..",
      "real/link",
      "real/link/",
      "real/link/../y.js",
      "real/link/../sub",
      "real/dir/up",
      "real/dangling",
      "real/loop",
      "real/loop/x",
  };
  OsFileSystem os;
  MemoryFileSystem& mem = *memory_tree.disk();
  // The same spelling below each root, and the answers written below it.
  auto in_disk = [&](std::optional<std::string> p) {
    if (p && p->starts_with(disk_tree.root())) p = p->substr(disk_tree.root().size());
    return p;
  };
  auto in_memory = [&](std::optional<std::string> p) {
    if (p && p->starts_with(memory_tree.root())) p = p->substr(memory_tree.root().size());
    return p;
  };
  for (const char* rel : paths) {
    if (!links && std::string_view(rel).find("link") != std::string_view::npos) continue;
    const std::string d = disk_tree.path(rel), m = memory_tree.path(rel);
    fs::FileInfo ds = os.stat(d), ms = mem.stat(m);
    EXPECT_EQ(ms.type, ds.type) << rel;
    EXPECT_EQ(ms.size, ds.is_file() ? ds.size : ms.size) << rel;
    fs::FileInfo dl = os.lstat_follow(d), ml = mem.lstat_follow(m);
    EXPECT_EQ(ml.type, dl.type) << rel;
    EXPECT_EQ(ml.is_link, dl.is_link) << rel;
    EXPECT_EQ(in_memory(mem.real_path(m)), in_disk(os.real_path(d))) << rel;
    bool d_link = false, m_link = false;
    std::optional<std::string> dt = os.read_link(d, d_link), mt = mem.read_link(m, m_link);
    EXPECT_EQ(mt.has_value(), dt.has_value()) << rel;
    EXPECT_EQ(m_link, d_link) << rel;
    if (d_link && dt && mt) {
      EXPECT_EQ(in_memory(*mt), in_disk(*dt)) << rel;
    }
    EXPECT_EQ(sorted(mem.list_dir(m)), sorted(os.list_dir(d))) << rel;
    std::string dtext, mtext;
    EXPECT_EQ(mem.read_file(m, mtext, nullptr), os.read_file(d, dtext, nullptr)) << rel;
    EXPECT_EQ(mtext, dtext) << rel;
  }
}

// A rewrite keeps the file and moves its time on, as a save does; a file
// made again in the place of another is another file.
TEST(MemoryFileSystem, WritesMoveTheStampOn) {
  MemoryTree t({{"a.json", "{}"}});
  fs::FileInfo first = t.disk()->stat(t.path("a.json"));
  t.write("a.json", "{} ");
  fs::FileInfo second = t.disk()->stat(t.path("a.json"));
  EXPECT_EQ(second.id, first.id);
  EXPECT_GT(second.mtime, first.mtime);
  EXPECT_EQ(second.size, 3u);
  t.remove("a.json");
  EXPECT_FALSE(t.disk()->stat(t.path("a.json")).exists());
  t.write("a.json", "{}");
  EXPECT_NE(t.disk()->stat(t.path("a.json")).id, first.id);
}

TEST(MemoryFileSystem, CountsEveryQuestion) {
  MemoryTree t({{"a.js", ""}});
  t.symlink(t.path("a.js"), "b.js");
  uint64_t before = t.calls();
  t.disk()->stat(t.path("a.js"));
  t.disk()->lstat_follow(t.path("a.js"));
  EXPECT_EQ(t.calls() - before, 2u);
  t.disk()->lstat_follow(t.path("b.js"));  // a link: lstat, then stat
  EXPECT_EQ(t.calls() - before, 4u);
}

}  // namespace
}  // namespace modpath
