// The resolver object, its options and cache, and the file step through
// the top-level resolve.
#include "resolver.h"

#include <gtest/gtest.h>

#include <thread>

#include "fixture.h"

namespace modpath {
namespace {

using testing::Fixture;
using testing::MemoryTree;
using testing::resolve_text;

// Auto enforces an extension exactly when the list holds an empty entry: `{"", ".js"}` gives true,
// `{".js", ".json"}` and an empty list give false. An explicit setting wins over the list, so
// `{""}` with Disabled stays false.
TEST(ResolverOptions, EnforceExtensionDecision) {
  struct Case {
    std::vector<std::string> extensions;
    EnforceExtension given;
    bool decided;
  };
  const Case cases[] = {
      {{"", ".js"}, EnforceExtension::Auto, true},       {{".js"}, EnforceExtension::Enabled, true},
      {{""}, EnforceExtension::Disabled, false},         {{}, EnforceExtension::Auto, false},
      {{".js", ".json"}, EnforceExtension::Auto, false},
  };
  for (const Case& c : cases) {
    ResolverOptions o;
    o.extensions = c.extensions;
    o.enforce_extension = c.given;
    EXPECT_EQ(Resolver(o).enforce_extension(), c.decided);
  }
}

TEST(ResolverCache, ShardCountFollowsProcessorCount) {
  // The cache's maps are sharded maps made with the default shard count.
  ShardedMap<std::string, int, StringKeyHash, std::equal_to<>> map;
  size_t n = map.shard_count();
  unsigned cpus = std::thread::hardware_concurrency();
  // `hardware_concurrency` may return 0 when the count is unknown, and 4 is then expected. The
  // three checks together say that n is the smallest power of two not below `want`: for 6
  // processors `want` is 24 and n must be 32, since 32 >= 24, 16 < 24 and 32 & 31 is 0.
  size_t want = cpus == 0 ? 4 : 4 * cpus;
  EXPECT_GE(n, want);
  EXPECT_LT(n / 2, want);
  EXPECT_EQ(n & (n - 1), 0u);
}

TEST(ResolverCache, SharedByReferenceCount) {
  std::shared_ptr<ResolverCache> cache = new_cache();
  ResolverOptions o;
  o.external_cache = cache;
  auto a = new_resolver(o);
  auto b = new_resolver(o);
  EXPECT_EQ(&a->cache(), &b->cache());
  // Only the cache is shared; the modified times belong to each resolver even when both were made
  // from the same options.
  EXPECT_NE(&a->modified_times(), &b->modified_times());
  // The weak pointer watches the cache without owning it. The local pointer and the copy inside
  // the options are owners too, so both are reset before the resolvers' own hold can be tested.
  std::weak_ptr<ResolverCache> weak = cache;
  cache.reset();
  o.external_cache.reset();
  a.reset();
  EXPECT_FALSE(weak.expired());  // b still holds it
  b.reset();
  EXPECT_TRUE(weak.expired());

  // Without an external cache each resolver makes one of its own.
  auto c = new_resolver(ResolverOptions{});
  auto d = new_resolver(ResolverOptions{});
  EXPECT_NE(&c->cache(), &d->cache());
}

MODPATH_IN_BOTH_MODES(ResolveFile);

struct FileCase {
  const char* name;
  std::vector<std::string> extensions;
  EnforceExtension enforce;
  const char* request;
  const char* want;  // relative to the fixture root, or "error: ..." text
};

TEST_P(ResolveFile, Table) {
  // The neighbours are chosen to compete. `a` beside `a.js` shows that the name as written comes
  // first, and `d.js` beside `d.js.js` tells enforcement apart: enforced, `./d.js` becomes
  // `d.js.js`; with an empty entry first in the list, `d.js` itself is taken. The entry `ts` is
  // appended as it stands, so `./e.` becomes `e.ts`.
  MemoryTree fx({{"a.js", ""},
                 {"a", ""},
                 {"b.js", ""},
                 {"b.json", ""},
                 {"c.json", ""},
                 {"d.js.js", ""},
                 {"d.js", ""},
                 {"e.ts", ""},
                 {"sub/f.js", ""}});
  const FileCase cases[] = {
      {"bare name wins over extension", {".js", ".json"}, EnforceExtension::Auto, "./a", "a"},
      {"extensions in order", {".js", ".json"}, EnforceExtension::Auto, "./b", "b.js"},
      {"order reversed", {".json", ".js"}, EnforceExtension::Auto, "./b", "b.json"},
      {"second extension", {".js", ".json"}, EnforceExtension::Auto, "./c", "c.json"},
      {"enforced: bare file not taken", {".js"}, EnforceExtension::Enabled, "./d.js", "d.js.js"},
      {"enforced with empty entry", {"", ".js"}, EnforceExtension::Auto, "./d.js", "d.js"},
      {"extension without dot", {"ts"}, EnforceExtension::Auto, "./e.", "e.ts"},
      {"no extensions", {}, EnforceExtension::Auto, "./b.js", "b.js"},
      {"parent segments", {".js"}, EnforceExtension::Auto, "./sub/../sub/f", "sub/f.js"},
      {"query and fragment kept", {".js"}, EnforceExtension::Auto, "./b?x#y", "b.js?x#y"},
      {"fragment only", {".js"}, EnforceExtension::Auto, "./b#y", "b.js#y"},
  };
  for (const FileCase& c : cases) {
    ResolverOptions o = options();
    o.extensions = c.extensions;
    o.enforce_extension = c.enforce;
    Resolver r(o, fx.disk());
    EXPECT_EQ(resolve_text(r, fx.root(), c.request), fx.path(c.want)) << c.name;
  }
}

TEST_P(ResolveFile, AbsoluteRequest) {
  MemoryTree fx({{"x/y.js", ""}});
  // The base directory does not exist, and need not: an absolute request is resolved without it.
  Resolver r(options(), fx.disk());
  EXPECT_EQ(resolve_text(r, "/nonexistent-base", fx.path("x/y")), fx.path("x/y.js"));
}

TEST_P(ResolveFile, MissingFileMessage) {
  MemoryTree fx({{"a.js", ""}});
  Resolver r(options(), fx.disk());
  EXPECT_EQ(resolve_text(r, fx.root(), "./missing"),
            "error: Resolve './missing' failed in '" + fx.root() + "'");
  // The message quotes the request as it was given, query and fragment included, not the path that
  // was searched for.
  EXPECT_EQ(resolve_text(r, fx.root(), "./missing?x#y"),
            "error: Resolve './missing?x#y' failed in '" + fx.root() + "'");
}

TEST_P(ResolveFile, BareRequestWithoutPackagesFails) {
  // `a.js` lies right beside the base, yet the bare `a` is looked up as a package only; `./a`
  // would find it.
  MemoryTree fx({{"a.js", ""}});
  Resolver r(options(), fx.disk());
  EXPECT_EQ(resolve_text(r, fx.root(), "a"), "error: Resolve 'a' failed in '" + fx.root() + "'");
}

TEST_P(ResolveFile, PreferRelative) {
  MemoryTree fx(
      {{"util.js", ""}, {"node_modules/util/index.js", ""}, {"node_modules/other.js", ""}});
  ResolverOptions o = options();
  o.prefer_relative = true;
  Resolver r(o, fx.disk());
  EXPECT_EQ(resolve_text(r, fx.root(), "util"), fx.path("util.js"));
  // No `other.js` lies in the root, so the relative try fails and the search goes on to
  // node_modules.
  EXPECT_EQ(resolve_text(r, fx.root(), "other"), fx.path("node_modules/other.js"));
  Resolver plain{options(), fx.disk()};
  EXPECT_EQ(resolve_text(plain, fx.root(), "util"), fx.path("node_modules/util/index.js"));
}

TEST_P(ResolveFile, Symlinks) {
  MODPATH_SKIP_WITHOUT_LINKS();
  MemoryTree fx({{"real/target.js", ""}});
  fx.symlink(fx.path("real/target.js"), "link.js");
  fx.mkdir("sub");
  Resolver on{options(), fx.disk()};
  // `sub` exists so that `sub/..` is valid on disk as well as in the text. With links followed the
  // answer is the target's path; without, it is the folded path of the link itself.
  EXPECT_EQ(resolve_text(on, fx.root(), "./sub/../link"), fx.path("real/target.js"));
  ResolverOptions o = options();
  o.symlinks = false;
  Resolver off(o, fx.disk());
  EXPECT_EQ(resolve_text(off, fx.root(), "./sub/../link"), fx.path("link.js"));
}

TEST_P(ResolveFile, RelativeBaseDirectory) {
  Fixture fx({{"dir/a.js", ""}});
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  // The working directory belongs to the whole process, so both resolves run between the two
  // `chdir` calls, and their answers are compared only after the old directory is back.
  ASSERT_EQ(::chdir(fx.root().c_str()), 0);
  ResolverOptions o = options();
  o.symlinks = false;
  Resolver off(o);
  std::string relative = resolve_text(off, "dir", "./a");
  Resolver on{options()};
  std::string absolute = resolve_text(on, "dir", "./a");
  ASSERT_EQ(::chdir(old), 0);
  // Without links the answer stays relative like its base; the final path of a file is absolute.
  EXPECT_EQ(relative, testing::native("dir/a.js"));
  EXPECT_EQ(absolute, fx.path("dir/a.js"));
}

TEST_P(ResolveFile, NulInPathNamesNoFile) {
  MemoryTree fx({{"a.js", ""}});
  Resolver r(options(), fx.disk());
  // The length is given because the constructor would otherwise stop at the NUL: 6 characters, the
  // NUL and `.x` make 9. If the path were cut there, `./a.js` would be found and the test would
  // fail.
  std::string request = std::string("./a.js\0.x", 9);
  std::string got = resolve_text(r, fx.root(), request);
  EXPECT_TRUE(got.starts_with("error: Resolve './a.js")) << got;
  std::string base = fx.root() + std::string("\0/zzz", 5);
  EXPECT_TRUE(resolve_text(r, base, "./a").starts_with("error: ")) << "base with NUL";
}

}  // namespace
}  // namespace modpath

namespace modpath {
namespace {

// "./" is the directory itself with a separator after it, so the
// extensions are tried inside it (`dir/.js`), never beside it (`dir.js`).
TEST_P(ResolveFile, DotSlashStaysInsideTheDirectory) {
  MemoryTree fx({{"dir.js", ""}, {"dir/index.js", ""}, {"bare.js", ""}, {"bare/", ""}});
  Resolver r{options(), fx.disk()};
  EXPECT_EQ(resolve_text(r, fx.path("dir"), "./"), fx.path("dir/index.js"));
  // `bare` has no index file but `bare.js` lies beside it, so an answer of `bare.js` would show
  // that the separator had been lost.
  EXPECT_EQ(resolve_text(r, fx.path("bare"), "./"),
            "error: Resolve './' failed in '" + fx.path("bare") + "'");
  EXPECT_EQ(resolve_text(r, fx.path("dir"), "./index"), fx.path("dir/index.js"));
}

}  // namespace
}  // namespace modpath

namespace modpath {
namespace {

// A file found through a short relative path whose final path is longer
// than the system can give back: the final-path step fails.
#if !defined(_WIN32)
TEST_P(ResolveFile, FinalPathThatCannotBeHad) {
  Fixture fx;
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(fx.root().c_str()), 0);
  // Each level is made and entered by its short name, since the whole path, 25 * 201 = 5025 bytes,
  // is too long to pass to the system in one call.
  const std::string level(200, 'd');
  for (int i = 0; i < 25; ++i) {  // 25 * 201 bytes: past PATH_MAX
    ASSERT_EQ(::mkdir(level.c_str(), 0755), 0);
    ASSERT_EQ(::chdir(level.c_str()), 0);
  }
  std::FILE* f = std::fopen("a.js", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  Resolver on{options()};
  std::string with_links = resolve_text(on, ".", "./a");
  ResolverOptions o = options();
  o.symlinks = false;
  Resolver off(o);
  std::string lexical = resolve_text(off, ".", "./a");
  ASSERT_EQ(::chdir(old), 0);
  // Both resolvers find the file through `.`; only the one that follows links needs its absolute
  // path, and so only that one fails.
  EXPECT_EQ(with_links, "error: Path normalized failed");
  EXPECT_EQ(lexical, "a.js");
}
#endif  // the directories past the path limit are made by chdir, POSIX only

}  // namespace
}  // namespace modpath
