// The file-system facts: asked once per call, and with the cache switched on
// once until purged.
#include <gtest/gtest.h>

#include "cache.h"
#include "context.h"
#include "description/lookup.h"
#include "fixture.h"
#include "pipeline.h"

namespace modpath {
namespace {

using testing::Fixture;
using testing::Found;
using testing::found_kind;
using testing::lookup_description;
using testing::MemoryTree;
using testing::record_of;
using testing::resolve_text;

ResolverOptions with_cache(bool on) {
  ResolverOptions o;
  o.file_system_cache = on;
  return o;
}

// Also with a tsconfig, which is otherwise read on every call; and from
// the second pass on, when answers are kept, as much as before.
TEST(FileFacts, WarmResolveInCacheModeMakesNoCall) {
  MemoryTree fx(
      {{"package.json", R"({"name": "app"})"},
       {"src/a.js", ""},
       {"node_modules/dep/package.json", R"({"main": "lib/main.js"})"},
       {"node_modules/dep/lib/main.js", ""},
       {"tsconfig.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {"@/*": ["src/*"]}}})"}});
  for (bool tsconfig : {false, true}) {
    for (bool cached : {false, true}) {
      ResolverOptions o = with_cache(cached);
      if (tsconfig) o.tsconfig_path = fx.path("tsconfig.json");
      Resolver r(o, fx.disk());
      std::vector<std::string> requests{"./a", "dep", "../package.json"};
      if (tsconfig) requests.push_back("@/a");
      for (const std::string& req : requests)
        ASSERT_FALSE(resolve_text(r, fx.path("src"), req).starts_with("error")) << req;
      for (int pass = 2; pass <= 3; ++pass) {
        uint64_t before = fx.calls();
        for (const std::string& req : requests) resolve_text(r, fx.path("src"), req);
        uint64_t made = fx.calls() - before;
        if (cached)
          EXPECT_EQ(made, 0u) << "pass " << pass << ", tsconfig " << tsconfig;
        else
          EXPECT_GT(made, 0u) << "pass " << pass << ", tsconfig " << tsconfig;
      }
    }
  }
}

// Resolvers sharing a cache in cache mode share what it learned, the
// parsed description files included: the second asks nothing.
TEST(FileFacts, SecondResolverOnSharedCacheAsksNothing) {
  MemoryTree fx({{"package.json", R"({"name": "app"})"},
                 {"node_modules/dep/package.json", R"({"main": "lib/main.js"})"},
                 {"node_modules/dep/lib/main.js", ""}});
  std::shared_ptr<ResolverCache> cache = new_cache();
  ResolverOptions o = with_cache(true);
  o.external_cache = cache;
  Resolver first(o, fx.disk()), second(o, fx.disk());
  ASSERT_EQ(resolve_text(first, fx.root(), "dep"), fx.path("node_modules/dep/lib/main.js"));
  uint64_t before = fx.calls();
  EXPECT_EQ(resolve_text(second, fx.root(), "dep"), fx.path("node_modules/dep/lib/main.js"));
  EXPECT_EQ(fx.calls(), before);
}

TEST(FileFacts, NoQuestionAskedTwiceInOneCall) {
  MemoryTree fx({{"node_modules/dep/package.json", R"({"main": "lib/main.js"})"},
                 {"node_modules/dep/lib/main.js", ""}});
  Resolver r{ResolverOptions{}, fx.disk()};
  ResolveContext ctx(r);
  ResolveState state =
      resolve_inner(r, ctx, ResolveInfo{fx.root(), parse_request("dep")}, Via::Start);
  ASSERT_TRUE(state.is_success());
  uint64_t before = fx.calls();
  // Everything the call learned is in its memo: asking again costs nothing.
  ResolveState again =
      resolve_inner(r, ctx, ResolveInfo{fx.root(), parse_request("dep")}, Via::Start);
  ASSERT_TRUE(again.is_success());
  EXPECT_EQ(fx.calls(), before);
}

// Without the cache, a directory whose package.json is asked for first
// needs no question of its own: the base of a bare request and each package
// directory of module lookup are such directories.
TEST(FileFacts, DirectoryWithDescriptionFileIsNotAskedAbout) {
  MemoryTree fx({{"app/package.json", R"({"name": "app"})"},
                 {"node_modules/dep/package.json", R"({"main": "main.js"})"},
                 {"node_modules/dep/main.js", ""}});
  Resolver r{ResolverOptions{}, fx.disk()};
  uint64_t before = fx.calls();
  ASSERT_EQ(resolve_text(r, fx.path("app"), "dep"), fx.path("node_modules/dep/main.js"));
  // app/node_modules, app/package.json and its text, node_modules,
  // dep/package.json and its text, dep.js, dep.json, dep.node, dep/main.js
  // and its final path (an open and a close; on Windows also the request of
  // the handle's final path): neither app nor dep is asked about.
  EXPECT_LE(fx.calls() - before, testing::kSeparator == '\\' ? 13u : 12u);
}

TEST(FileFacts, CreatedFileFoundAfterPurgeOnlyInCacheMode) {
  struct Case {
    bool cached;
    bool purge;
    std::vector<std::string> paths;  // empty: purge everything
    bool found;
  };
  const Case cases[] = {
      {false, false, {}, true},  // every call asks the file system
      {true, false, {}, false},  // remembered as missing
      {true, true, {}, true},    {true, true, {"new.js"}, true},
      {true, true, {"."}, true}, {true, true, {"other"}, false},
  };
  for (const Case& c : cases) {
    MemoryTree fx({{"a.js", ""}, {"other/x.js", ""}});
    Resolver r(with_cache(c.cached), fx.disk());
    EXPECT_TRUE(resolve_text(r, fx.root(), "./new").starts_with("error"));
    fx.write("new.js", "");
    if (c.purge) {
      std::vector<std::string> paths;
      for (const std::string& p : c.paths) paths.push_back(fx.path(p));
      r.cache().purge(c.paths.empty() ? nullptr : &paths);
    }
    std::string got = resolve_text(r, fx.root(), "./new");
    EXPECT_EQ(got == fx.path("new.js"), c.found) << got;
  }
}

// Facts a thread looked up more than once are also kept near it: a purge
// and another cache must still see past them.
TEST(FileFacts, FactsKeptNearAThreadFollowPurgesAndCaches) {
  MemoryTree fx({{"a.js", ""}, {"dir/", ""}});
  Resolver r(with_cache(true), fx.disk());
  // Asked three times: the later asks look the facts up again.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(resolve_text(r, fx.root(), "./new").starts_with("error"));
    EXPECT_TRUE(resolve_text(r, fx.path("dir"), "../new").starts_with("error"));
  }
  fx.write("new.js", "");
  Resolver other(with_cache(true), fx.disk());
  EXPECT_EQ(resolve_text(other, fx.root(), "./new"), fx.path("new.js"));
  EXPECT_TRUE(resolve_text(r, fx.root(), "./new").starts_with("error"));
  std::vector<std::string> paths{fx.path("new.js")};
  r.cache().purge(&paths);
  EXPECT_EQ(resolve_text(r, fx.root(), "./new"), fx.path("new.js"));
  EXPECT_EQ(resolve_text(r, fx.path("dir"), "../new"), fx.path("new.js"));
}

TEST(FileFacts, APurgeIsOddWhileUnderWay) {
  ResolverCache cache;
  uint64_t before = cache.generation();
  EXPECT_TRUE(cache.unpurged_since(before));
  cache.purge(nullptr);
  EXPECT_FALSE(cache.unpurged_since(before));
  uint64_t after = cache.generation();
  EXPECT_EQ(after % 2, 0u);
  EXPECT_TRUE(cache.unpurged_since(after));
  EXPECT_FALSE(cache.unpurged_since(after + 1));
  EXPECT_NE(ResolverCache().id(), cache.id());
}

TEST(FileFacts, PurgeRereadsChangedDescriptionFile) {
  MemoryTree fx({{"pkg/package.json", R"({"main": "a.js"})"}, {"pkg/a.js", ""}, {"pkg/b.js", ""}});
  Resolver r(with_cache(true), fx.disk());
  EXPECT_EQ(resolve_text(r, fx.root(), "./pkg"), fx.path("pkg/a.js"));
  fx.write("pkg/package.json", R"({"main": "b.js"})");
  fx.set_mtime_ns("pkg/package.json", 4'000'000'000'000'000'000);
  EXPECT_EQ(resolve_text(r, fx.root(), "./pkg"), fx.path("pkg/a.js"));
  std::vector<std::string> paths{fx.path("pkg/package.json")};
  r.cache().purge(&paths);
  EXPECT_EQ(resolve_text(r, fx.root(), "./pkg"), fx.path("pkg/b.js"));
}

// The description file that governs a directory is remembered in cache mode

// A description file that fails to parse is, in cache mode, a fact like any
// other: asked once, the same message every time, read again after a purge.
TEST(FileFacts, BrokenDescriptionFileIsReadOnceInCacheMode) {
  for (bool cached : {false, true}) {
    MemoryTree fx({{"pkg/package.json", R"({"imports": {"fs": "./a.js"}})"}, {"pkg/a.js", ""}});
    Resolver r(with_cache(cached), fx.disk());
    std::string first = resolve_text(r, fx.path("pkg"), "./a");
    ASSERT_NE(first.find("Imports field key should start with #"), std::string::npos) << first;
    // Another request for the same path, as answers are remembered too.
    uint64_t before = fx.calls();
    EXPECT_EQ(resolve_text(r, fx.path("pkg"), "./a?x"), first);
    uint64_t made = fx.calls() - before;
    if (cached)
      EXPECT_EQ(made, 0u);
    else
      EXPECT_GT(made, 0u);

    fx.write("pkg/package.json", R"({"imports": {"#fs": "./a.js"}})");
    std::string unpurged = resolve_text(r, fx.path("pkg"), "./a");
    EXPECT_EQ(unpurged == first, cached) << unpurged;
    std::vector<std::string> paths{fx.path("pkg/package.json")};
    r.cache().purge(&paths);
    EXPECT_EQ(resolve_text(r, fx.path("pkg"), "./a"), fx.path("pkg/a.js"));
  }
}
// until a purge, also when a nearer one is created in between.
TEST(FileFacts, GoverningDescriptionFollowsPurge) {
  for (bool cached : {false, true}) {
    MemoryTree fx({{"pkg/package.json", R"({"imports": {"#x": "./a.js"}})"},
                   {"pkg/a.js", ""},
                   {"pkg/sub/deep/b.js", ""}});
    Resolver r(with_cache(cached), fx.disk());
    EXPECT_EQ(resolve_text(r, fx.path("pkg/sub/deep"), "#x"), fx.path("pkg/a.js"));
    fx.write("pkg/sub/package.json", R"({"imports": {"#x": "./deep/b.js"}})");
    std::string before_purge = resolve_text(r, fx.path("pkg/sub/deep"), "#x");
    EXPECT_EQ(before_purge, fx.path(cached ? "pkg/a.js" : "pkg/sub/deep/b.js"));
    std::vector<std::string> paths{fx.path("pkg/sub/package.json")};
    r.cache().purge(&paths);
    EXPECT_EQ(resolve_text(r, fx.path("pkg/sub/deep"), "#x"), fx.path("pkg/sub/deep/b.js"));
  }
}

}  // namespace
}  // namespace modpath

namespace modpath {
namespace {

// Misses in node_modules are answered from one listing of the directory; a
// purge of a path created there brings the listing up to date.
TEST(FileFacts, NodeModulesListingFollowsPurge) {
  MemoryTree fx({{"node_modules/a.js", ""}, {"node_modules/b/index.js", ""}});
  ResolverOptions o;
  o.file_system_cache = true;
  Resolver r(o, fx.disk());
  EXPECT_EQ(resolve_text(r, fx.root(), "a"), fx.path("node_modules/a.js"));
  EXPECT_EQ(resolve_text(r, fx.root(), "b"), fx.path("node_modules/b/index.js"));
  uint64_t before = fx.calls();
  EXPECT_TRUE(resolve_text(r, fx.root(), "c").starts_with("error"));
  EXPECT_TRUE(resolve_text(r, fx.root(), "d/sub").starts_with("error"));
  // Known absent from the listing: asked without a call.
  EXPECT_LE(fx.calls() - before, 4u);
  fx.write("node_modules/c.js", "");
  EXPECT_TRUE(resolve_text(r, fx.root(), "c").starts_with("error"));
  std::vector<std::string> paths{fx.path("node_modules/c.js")};
  r.cache().purge(&paths);
  EXPECT_EQ(resolve_text(r, fx.root(), "c"), fx.path("node_modules/c.js"));
  EXPECT_EQ(resolve_text(r, fx.root(), "a"), fx.path("node_modules/a.js"));
}

}  // namespace
}  // namespace modpath

namespace modpath {
namespace {

// In cache mode a path spelled with `.` and `..` shares the facts of its
// plain spelling; the answers must stay those of the system, which takes
// `x/..` physically (through a link, the parent of its target).
TEST(FileFacts, DotSpellingsAnswerAsTheSystemDoes) {
  MODPATH_SKIP_WITHOUT_LINKS();
  Fixture fx({{"real/dir/x.js", ""}, {"real/y.js", ""}, {"other/y.js", ""}, {"other/sub/", ""}});
  fx.symlink(fx.path("other/sub"), "real/link");
  const char* paths[] = {
      "real/dir/../y.js",
      "real/./dir/x.js",
      "real/dir/x.js/../y.js",
      "real/missing/../y.js",
      "real/link/../y.js",
      "real/link/../dir",
      "real/dir/..",
      "real/dir/.",
      "real/y.js/.",
      "real/y.js/",
      "real/dir/../dir/",
      "real/dir/./",
      "real/../../..",
      "real/dir/x.js/./..",
      "real/dir/../../other/y.js",
      "real//dir/../y.js",
      "real//dir//..//y.js",
      "real/dir//x.js/..",
      "real/link//../y.js",
      "real//dir/../../real/y.js",
  };
  Resolver cached(with_cache(true));
  for (const char* rel : paths) {
    std::string p = fx.path(rel);
    fs::FileInfo want = fs::stat(p);
    EXPECT_EQ(ResolveContext(cached).fs().stat(p).type, want.type) << rel;
    EXPECT_EQ(ResolveContext(cached).fs().real_path(p), fs::canonicalize(p)) << rel;
  }
  // Known facts answer another spelling without asking.
  MemoryTree mem({{"real/dir/x.js", ""}, {"real/y.js", ""}});
  Resolver r(with_cache(true), mem.disk());
  ASSERT_TRUE(ResolveContext(r).fs().is_file(mem.path("real/y.js")));
  ASSERT_TRUE(ResolveContext(r).fs().is_dir(mem.path("real/dir")));
  uint64_t before = mem.calls();
  EXPECT_TRUE(ResolveContext(r).fs().is_file(mem.path("real/dir/../y.js")));
  EXPECT_TRUE(ResolveContext(r).fs().is_file(mem.path("real/./y.js")));
  EXPECT_EQ(mem.calls(), before);
}

// What a dotted spelling was taken to mean holds only as long as the facts
// behind it: a directory that became a link is taken physically after a
// purge, and by a cache that never knew it as a directory.
TEST(FileFacts, DotSpellingFollowsADirectoryThatBecameALink) {
  MODPATH_SKIP_WITHOUT_LINKS();
  Fixture fx({{"real/dir/x.js", ""}, {"real/y.js", ""}, {"other/sub/", ""}, {"other/z.js", ""}});
  const std::string y = fx.path("real/dir/../y.js"), z = fx.path("real/dir/../z.js");
  Resolver first(with_cache(true));
  ASSERT_TRUE(ResolveContext(first).fs().is_file(y));
  ASSERT_EQ(ResolveContext(first).fs().real_path(y), fx.path("real/y.js"));
  fx.remove("real/dir");
  fx.symlink(fx.path("other/sub"), "real/dir");
  Resolver second(with_cache(true));
  EXPECT_FALSE(ResolveContext(second).fs().is_file(y));
  EXPECT_TRUE(ResolveContext(second).fs().is_file(z));
  EXPECT_EQ(ResolveContext(second).fs().real_path(z), fx.path("other/z.js"));
  EXPECT_TRUE(ResolveContext(first).fs().is_file(y));  // not purged yet
  std::vector<std::string> paths{fx.path("real/dir")};
  first.cache().purge(&paths);
  EXPECT_FALSE(ResolveContext(first).fs().is_file(y));
  EXPECT_EQ(ResolveContext(first).fs().real_path(y), std::nullopt);
  EXPECT_EQ(ResolveContext(first).fs().real_path(z), fx.path("other/z.js"));
}

// A directory spelled with `..` takes the record read for its plain spelling
// and keeps its own spelling as the record's directory; in cache mode also
// when another resolver sharing the cache read the plain one.
TEST(FileFacts, DotSpelledDirectoryReadsItsDescriptionOnce) {
  MemoryTree fx({{"pkg/package.json", R"({"name": "pkg", "main": "main.js"})"}, {"pkg/lib/", ""}});
  struct Case {
    bool cached;
    bool same_resolver;
  };
  for (Case c : {Case{false, true}, Case{true, true}, Case{true, false}}) {
    ResolverOptions o = with_cache(c.cached);
    o.external_cache = new_cache();
    Resolver first(o, fx.disk()), second(o, fx.disk());
    Result<DescriptionRef> plain = lookup_description(first, fx.path("pkg"));
    ASSERT_EQ(found_kind(plain), Found::Record);
    const Resolver& r = c.same_resolver ? first : second;
    uint64_t before = fx.calls();
    std::string spelled = fx.path("pkg/lib/..");
    Result<DescriptionRef> other = lookup_description(r, spelled);
    uint64_t made = fx.calls() - before;
    ASSERT_EQ(found_kind(other), Found::Record);
    EXPECT_EQ(record_of(other)->dir, spelled);
    EXPECT_EQ(record_of(other)->name, "pkg");
    EXPECT_EQ(record_of(other)->string_field("main"), "main.js");
    // Cached: only `pkg/lib` is asked about (is it a directory, no link?);
    // on Windows not even that, as the system folds `..` in the text.
    if (c.cached) {
      EXPECT_EQ(made, testing::kSeparator == '\\' ? 0u : 1u);
    }
  }
}

// Final paths, with links on the way and without, in both forms a path may
// come in; the root of the fixture is made final first (the temporary
// directory may itself lie behind a link).
TEST(FinalPaths, Table) {
  MODPATH_SKIP_WITHOUT_LINKS();
  Fixture fx({{"real/dir/x.js", ""}, {"real/y.js", ""}});
  fx.symlink(fx.path("real/dir"), "link");
  fx.symlink("x.js", "real/dir/to-x.js");
  std::string root = *fs::canonicalize(fx.root());
  struct Case {
    const char* path;
    const char* want;  // nullptr: no final path
  };
  const Case cases[] = {
      {"real/dir/x.js", "real/dir/x.js"},
      {"real/./dir//x.js", "real/dir/x.js"},
      {"real/dir/../y.js", "real/y.js"},
      {"link/x.js", "real/dir/x.js"},
      {"link/../y.js", "real/y.js"},  // the parent of the link's target
      {"real/dir/to-x.js", "real/dir/x.js"},
      {"real/missing.js", nullptr},
      {"real/y.js/z", nullptr},
      {"missing/../real/y.js", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> got = fs::canonicalize(root + "/" + c.path);
    if (c.want)
      EXPECT_EQ(got, root + "/" + c.want) << c.path;
    else
      EXPECT_FALSE(got) << c.path;
  }
}

#if !defined(_WIN32)
// A disk that answers the final path of `/` with another directory, as qemu-user run with a
// sysroot (-L) does: its own path for the sysroot's `/`. The root is its own final path, so the
// kept final paths below it stay those of the files.
class RemappedRoot final : public FileSystem {
 public:
  explicit RemappedRoot(std::shared_ptr<MemoryFileSystem> disk) : disk_(std::move(disk)) {}
  fs::FileInfo stat(std::string_view path) override { return disk_->stat(path); }
  fs::FileInfo lstat_follow(std::string_view path) override { return disk_->lstat_follow(path); }
  std::optional<std::string> real_path(std::string_view path) override {
    if (path == "/") return "/usr/arm-linux-gnueabihf";
    return disk_->real_path(path);
  }
  std::optional<std::string> read_link(std::string_view path, bool& is_link) override {
    return disk_->read_link(path, is_link);
  }
  std::optional<std::vector<std::string>> list_dir(std::string_view path) override {
    return disk_->list_dir(path);
  }
  fs::ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime) override {
    return disk_->read_file(path, out, mtime);
  }

 private:
  std::shared_ptr<MemoryFileSystem> disk_;
};

TEST(FinalPaths, TheRootIsItsOwnFinalPath) {
  MemoryTree mem({{"real/y.js", ""}, {"out/o.js", ""}});
  mem.symlink("../out/o.js", "real/link.js");
  Resolver r(with_cache(true), std::make_shared<RemappedRoot>(mem.disk()));
  for (int pass = 1; pass <= 2; ++pass) {
    EXPECT_EQ(ResolveContext(r).fs().real_path(mem.path("real/y.js")), mem.path("real/y.js"))
        << "pass " << pass;
    EXPECT_EQ(ResolveContext(r).fs().real_path(mem.path("real/link.js")), mem.path("out/o.js"))
        << "pass " << pass;
  }
  EXPECT_EQ(ResolveContext(r).fs().real_path("/"), "/");
}
#endif

}  // namespace
}  // namespace modpath
