// Which tsconfig governs a base directory: the nearest tsconfig.json with
// "auto", then the referenced project that holds the base; live without the
// file-system cache, kept until a purge with it.
#include "tsconfig/governing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "cache.h"
#include "fixture.h"
#include "fs/os.h"

namespace modpath {
namespace {

using testing::Fixture;
using testing::MemoryTree;
using testing::resolve_text;

template <class Tree>
std::string with_root(const Tree& fx, const std::string& text) {
  return testing::with_root_text(fx.root(), text);
}

// A tsconfig whose `app/*` maps to `<target>/*`, with more members after.
std::string mapping(const std::string& target, const std::string& more = "") {
  return R"({"compilerOptions": {"baseUrl": ".", "paths": {"app/*": [")" + target + R"(/*"]}})" +
         more + "}";
}

ResolverOptions with_tsconfig(const std::string& tsconfig, bool cached) {
  ResolverOptions o;
  o.tsconfig_path = tsconfig;
  o.file_system_cache = cached;
  return o;
}

MODPATH_IN_BOTH_MODES(TsAuto);
MODPATH_IN_BOTH_MODES(TsReferences);

// The expected text of a case: a path below the root, or "error: ..." with
// {root}.
template <class Tree>
std::string want_of(const Tree& fx, const std::string& want) {
  return want.starts_with("error: ") ? with_root(fx, want) : fx.path(want);
}

TEST_P(TsAuto, NearestTsconfigGoverns) {
  MemoryTree fx({
      {"tsconfig.json", mapping("root-src")},
      {"root-src/m.js", ""},
      {"root-src/deep/er/", ""},
      {"sub/tsconfig.json", mapping("sub-src")},
      {"sub/sub-src/m.js", ""},
      {"sub/plain/", ""},
      {"no-paths/tsconfig.json", R"({"compilerOptions": {}})"},
      {"no-paths/x/", ""},
      {"dir-named/tsconfig.json/", ""},
      {"broken/tsconfig.json", "{"},
      {"node_modules/app/m.js", ""},
  });
  struct Case {
    const char* base;
    const char* want;
  };
  const Case cases[] = {
      {"", "root-src/m.js"},
      {"root-src/deep/er", "root-src/m.js"},
      {"root-src/deep/er/missing", "root-src/m.js"},  // a base that is not there walks up too
      {"sub", "sub/sub-src/m.js"},
      {"sub/plain", "sub/sub-src/m.js"},
      {"no-paths/x", "node_modules/app/m.js"},  // the nearest governs alone
      {"dir-named", "root-src/m.js"},           // a directory is no tsconfig file
      {"broken",
       "error: Parse {root}/broken/tsconfig.json failed. Error: Missing a name for object member "
       "at line 1, column 2"},
  };
  Resolver r(with_tsconfig("auto", kept()), fx.disk());
  for (const Case& c : cases)
    EXPECT_EQ(resolve_text(r, fx.path(c.base), "app/m"), want_of(fx, c.want)) << c.base;
}

TEST_P(TsAuto, NoTsconfigUpToTheRoot) {
  MemoryTree fx({{"src/", ""}, {"node_modules/app/m.js", ""}, {"local.js", ""}});
  Resolver r(with_tsconfig("auto", kept()), fx.disk());
  EXPECT_EQ(resolve_text(r, fx.path("src"), "app/m"), fx.path("node_modules/app/m.js"));
  EXPECT_EQ(resolve_text(r, fx.path("src"), "../local?q"), fx.path("local.js?q"));
}

// Steps over one tree: a change on disk, the paths then purged (with the
// file-system cache), and the answer for `app/m` from sub/plain.
struct Step {
  const char* name;
  std::function<void(const MemoryTree&)> change;
  std::vector<std::string> purged;  // below the root; "" is the root itself
  const char* want_live;
  const char* want_cached;
};

void run_steps(bool cached, const std::string& tsconfig, const std::vector<Step>& steps) {
  MemoryTree fx({
      {"tsconfig.json", mapping("root-src")},
      {"root-src/m.js", ""},
      {"sub-src/m.js", ""},
      {"sub/sub-src/m.js", ""},
      {"sub/other-src/m.js", ""},
      {"sub/plain/", ""},
      {"unrelated.js", ""},
  });
  Resolver r(with_tsconfig(tsconfig == "auto" ? tsconfig : fx.path(tsconfig), cached), fx.disk());
  for (const Step& s : steps) {
    s.change(fx);
    if (cached && !s.purged.empty()) {
      std::vector<std::string> paths;
      for (const std::string& p : s.purged) paths.push_back(fx.path(p));
      r.cache().purge(&paths);
    }
    const char* want = cached ? s.want_cached : s.want_live;
    EXPECT_EQ(resolve_text(r, fx.path("sub/plain"), "app/m"), want_of(fx, want)) << s.name;
  }
}

TEST_P(TsAuto, LiveOrHeldUntilPurged) {
  auto write = [](const char* file, std::string text) {
    return [file, text](const MemoryTree& fx) { fx.write(file, text); };
  };
  auto nothing = [](const MemoryTree&) {};
  run_steps(
      kept(), "auto",
      {
          {"first", nothing, {}, "root-src/m.js", "root-src/m.js"},
          {"nearer file made",
           write("sub/tsconfig.json", mapping("sub-src")),
           {},
           "sub/sub-src/m.js",
           "root-src/m.js"},
          {"another path purged", nothing, {"unrelated.js"}, "sub/sub-src/m.js", "root-src/m.js"},
          {"a path in a sibling purged",
           nothing,
           {"root-src/m.js"},
           "sub/sub-src/m.js",
           "root-src/m.js"},
          {"the new file purged",
           nothing,
           {"sub/tsconfig.json"},
           "sub/sub-src/m.js",
           "sub/sub-src/m.js"},
          {"edited",
           write("sub/tsconfig.json", mapping("other-src")),
           {},
           "sub/other-src/m.js",
           "sub/sub-src/m.js"},
          {"edit purged",
           nothing,
           {"sub/tsconfig.json"},
           "sub/other-src/m.js",
           "sub/other-src/m.js"},
          {"removed",
           [](const MemoryTree& fx) { fx.remove("sub/tsconfig.json"); },
           {},
           "root-src/m.js",
           "sub/other-src/m.js"},
          {"its directory purged", nothing, {"sub"}, "root-src/m.js", "root-src/m.js"},
          {"made again, the root purged",
           write("sub/tsconfig.json", mapping("sub-src")),
           {""},
           "sub/sub-src/m.js",
           "sub/sub-src/m.js"},
      });
}

TEST(TsAutoKept, CacheModeWalksEachDirectoryOnce) {
  MemoryTree fx({
      {"tsconfig.json", mapping("root-src")},
      {"root-src/m.js", ""},
      {"a/b/c/", ""},
      {"a/b/d/", ""},
  });
  Resolver r(with_tsconfig("auto", true), fx.disk());
  auto calls_for = [&](const std::string& dir) {
    uint64_t before = fx.calls();
    ContextLease lease(r);
    Result<LoadedTsconfigRef> got = governing_tsconfig(r, *lease, fx.path(dir));
    EXPECT_TRUE(got && *got) << dir;
    return fx.calls() - before;
  };
  EXPECT_GT(calls_for("a/b/c"), 0u);
  EXPECT_EQ(calls_for("a/b/c"), 0u) << "known directory, kept file";
  EXPECT_EQ(calls_for("a/b"), 0u) << "walked through before";
  EXPECT_EQ(calls_for("a/b/d"), 1u) << "only its own tsconfig.json is asked about";

  // Without the cache every call asks, but a settled file is not parsed
  // again: the same configuration comes back.
  constexpr int64_t kLongAgo = 1'600'000'000'000'000'000;
  fx.set_mtime_ns("tsconfig.json", kLongAgo);
  Resolver live(with_tsconfig("auto", false), fx.disk());
  ContextLease lease(live);
  Result<LoadedTsconfigRef> first = governing_tsconfig(live, *lease, fx.path("a/b/c"));
  ASSERT_TRUE(first && *first);
  uint64_t before = fx.calls();
  ContextLease second_lease(live);
  Result<LoadedTsconfigRef> second = governing_tsconfig(live, *second_lease, fx.path("a/b/c"));
  EXPECT_GT(fx.calls() - before, 0u);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(first->get(), second->get());
}

// A base of 4 MB of short components: levels too long to name a file are
// not built, so the walk up stays linear.
TEST_P(TsAuto, LongBaseIsWalkedInLinearTime) {
  MemoryTree fx({{"tsconfig.json", mapping("root-src")}, {"root-src/m.js", ""}});
  std::string base = fx.root();
  for (int i = 0; i < (2 << 20); ++i) base += "/b";
  Resolver r(with_tsconfig("auto", kept()), fx.disk());
  EXPECT_EQ(resolve_text(r, base, "app/m"), fx.path("root-src/m.js"));
}

// packages/a is referenced as a directory, packages/b by a file of another
// name (with no tsconfig.json of its own), packages/a/inner both from the
// root and deeper than packages/a, packages/a/deep only from packages/a.
const std::initializer_list<std::pair<std::string, std::string>> kMonorepo = {
    {"tsconfig.json", mapping("root-x", R"(, "references": [
        {"path": "./packages/a"},
        {"path": "./packages/b/tsconfig.lib.json"},
        {"path": "./packages/missing"},
        {"path": "./packages/a/inner/"},
        {"path": 5}, "text", {"path": ""}, {}
     ])")},
    {"root-x/m.js", ""},
    {"packages/a/tsconfig.json", mapping("a-x", R"(, "references": [
        {"path": "../.."}, {"path": "./deep"}, {"path": "../b/tsconfig.lib.json"}])")},
    {"packages/a/a-x/m.js", ""},
    {"packages/a/src/x/", ""},
    {"packages/a/inner/tsconfig.json", mapping("inner-x")},
    {"packages/a/inner/inner-x/m.js", ""},
    {"packages/a/deep/tsconfig.json", mapping("deep-x")},
    {"packages/a/deep/deep-x/m.js", ""},
    {"packages/b/tsconfig.lib.json", mapping("b-x")},
    {"packages/b/b-x/m.js", ""},
    {"packages/b/src/", ""},
    {"packages/bb/src/", ""},
    {"packages/missing/src/", ""},
};

TEST_P(TsReferences, InsideMeansTheDirectoryAndBelow) {
  MemoryTree fx(kMonorepo);
  struct Case {
    const char* base;
    const char* want;
  };
  const Case cases[] = {
      {"", "root-x/m.js"},
      {"packages", "root-x/m.js"},  // holds projects, is in none
      {"packages/a", "packages/a/a-x/m.js"},
      {"packages/a/src/x", "packages/a/a-x/m.js"},
      {"packages/a/inner", "packages/a/inner/inner-x/m.js"},  // the deepest wins
      {"packages/a/inner/y", "packages/a/inner/inner-x/m.js"},
      {"packages/a/deep/y", "packages/a/deep/deep-x/m.js"},  // through packages/a
      {"packages/b", "packages/b/b-x/m.js"},
      {"packages/b/src", "packages/b/b-x/m.js"},
      {"packages/bb/src", "root-x/m.js"},  // a longer name is not inside
      {"packages/missing/src", "root-x/m.js"},
  };
  for (const char* tsconfig : {"auto", "tsconfig.json"}) {
    std::string option = tsconfig[0] == 'a' ? std::string(tsconfig) : fx.path(tsconfig);
    Resolver r(with_tsconfig(option, kept()), fx.disk());
    for (const Case& c : cases) {
      EXPECT_EQ(resolve_text(r, fx.path(c.base), "app/m"), fx.path(c.want))
          << c.base << ", " << tsconfig;
    }
  }
}

// From a package's own file: its references to siblings govern them, and
// its reference up to the root governs only where the package does not.
TEST_P(TsReferences, FromAPackageConfig) {
  MemoryTree fx(kMonorepo);
  struct Case {
    const char* base;
    const char* want;
  };
  const Case cases[] = {
      {"packages/a/src/x", "packages/a/a-x/m.js"},
      {"packages/a/deep", "packages/a/deep/deep-x/m.js"},
      // The package does not list it, and its reference up to the root is
      // not taken where the package holds the base.
      {"packages/a/inner", "packages/a/a-x/m.js"},
      {"packages/b/src", "packages/b/b-x/m.js"},
      {"packages/bb/src", "root-x/m.js"},
      {"", "root-x/m.js"},
  };
  Resolver r(with_tsconfig(fx.path("packages/a/tsconfig.json"), kept()), fx.disk());
  for (const Case& c : cases)
    EXPECT_EQ(resolve_text(r, fx.path(c.base), "app/m"), fx.path(c.want)) << c.base;
}

TEST_P(TsReferences, SameDirectoryAndCycles) {
  MemoryTree fx({
      // A solution file beside the projects it lists, as app templates write it.
      {"tsconfig.json",
       R"({"files": [], "references": [{"path": "./tsconfig.app.json"}, {"path": "./tsconfig.node.json"}]})"},
      {"tsconfig.app.json",
       mapping("app-src", R"(, "references": [{"path": "./tsconfig.node.json"}])")},
      {"tsconfig.node.json",
       mapping("node-src", R"(, "references": [{"path": "./tsconfig.app.json"}])")},
      {"app-src/m.js", ""},
      {"node-src/m.js", ""},
      {"src/", ""},
      {"self/tsconfig.json", mapping("self-x", R"(, "references": [{"path": "."}])")},
      {"self/self-x/m.js", ""},
  });
  Resolver r(with_tsconfig("auto", kept()), fx.disk());
  // The first listed, then its own reference, which leads back: it ends there.
  EXPECT_EQ(resolve_text(r, fx.path("src"), "app/m"), fx.path("node-src/m.js"));
  EXPECT_EQ(resolve_text(r, fx.path("self"), "app/m"), fx.path("self/self-x/m.js"));
}

TEST_P(TsReferences, BrokenReferencedFile) {
  MemoryTree fx({
      {"tsconfig.json", mapping("root-x", R"(, "references": [{"path": "./bad"}])")},
      {"bad/tsconfig.json", R"({"extends": "gone"})"},
      {"root-x/m.js", ""},
      {"bad/src/", ""},
      {"good/", ""},
  });
  ResolverOptions o = with_tsconfig(fx.path("tsconfig.json"), kept());
  o.alias = {{"gone", std::nullopt}};
  Resolver r(o, fx.disk());
  EXPECT_EQ(resolve_text(r, fx.path("good"), "app/m"), fx.path("root-x/m.js"));
  EXPECT_EQ(resolve_text(r, fx.path("bad/src"), "app/m"),
            "error: gone had been ignored in " + normalize_path(fx.path("bad/tsconfig.json")));
}

TEST_P(TsReferences, LiveOrHeldUntilPurged) {
  auto write = [](const char* file, std::string text) {
    return [file, text](const MemoryTree& fx) { fx.write(file, text); };
  };
  auto nothing = [](const MemoryTree&) {};
  // The root names sub; sub/plain lies in it once sub has its file.
  std::string root = mapping("root-src", R"(, "references": [{"path": "./sub"}])");
  run_steps(
      kept(), "tsconfig.json",
      {
          {"root without references", nothing, {}, "root-src/m.js", "root-src/m.js"},
          {"reference added", write("tsconfig.json", root), {}, "root-src/m.js", "root-src/m.js"},
          {"root purged", nothing, {"tsconfig.json"}, "root-src/m.js", "root-src/m.js"},
          {"referenced file made",
           write("sub/tsconfig.json", mapping("sub-src")),
           {},
           "sub/sub-src/m.js",
           "root-src/m.js"},
          {"it is purged", nothing, {"sub/tsconfig.json"}, "sub/sub-src/m.js", "sub/sub-src/m.js"},
          {"edited",
           write("sub/tsconfig.json", mapping("other-src")),
           {},
           "sub/other-src/m.js",
           "sub/sub-src/m.js"},
          {"edit purged",
           nothing,
           {"sub/tsconfig.json"},
           "sub/other-src/m.js",
           "sub/other-src/m.js"},
      });
}

// Threads resolving through one shared cache, with and without the
// file-system cache, while another replaces a package's tsconfig.json
// (whole, by a rename) and purges its path: every answer is one that some
// state of the files gives.
TEST(StressTsconfig, AutoWhileATsconfigChanges) {
  Fixture fx({
      {"tsconfig.json", mapping("root-x", R"(, "references": [{"path": "./pkg"}])")},
      {"root-x/m.js", ""},
      {"pkg/tsconfig.json", mapping("one")},
      {"pkg/one/m.js", ""},
      {"pkg/two/m.js", ""},
      {"pkg/src/deep/", ""},
      {"other/", ""},
  });
  std::shared_ptr<ResolverCache> cache = new_cache();
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread writer([&] {
    std::vector<std::string> purged{fx.path("pkg/tsconfig.json")};
    for (int i = 0; i < 200; ++i) {
      fx.write("pkg/next.json", mapping(i % 2 ? "one" : "two"));
      std::error_code ec =
          testing::rename_over(fx.path("pkg/next.json"), fx.path("pkg/tsconfig.json"));
      EXPECT_FALSE(ec) << ec.message();
      if (ec) break;
      cache->purge(&purged);
    }
    done = true;
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&, t] {
      ResolverOptions o = with_tsconfig(t % 3 == 0 ? fx.path("tsconfig.json") : "auto", t % 2 == 0);
      o.external_cache = cache;
      Resolver r(o);
      for (int round = 0; !done || round < 50; ++round) {
        std::string in_pkg = resolve_text(r, fx.path("pkg/src/deep"), "app/m");
        if (in_pkg != fx.path("pkg/one/m.js") && in_pkg != fx.path("pkg/two/m.js")) ++wrong;
        if (resolve_text(r, fx.path("other"), "app/m") != fx.path("root-x/m.js")) ++wrong;
      }
    });
  }
  writer.join();
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace modpath
