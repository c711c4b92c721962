// resolve with dependencies: the paths noted for small trees, the same for a
// kept answer as for the first, and nothing left behind for the next call.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "answer_memo.h"
#include "fixture.h"
#include "fs/os.h"
#include "fs/recording_fs.h"

namespace modpath {
namespace {

using testing::MemoryTree;

// One call's outcome in comparable form. The sets drop the order in which paths were noted, and
// the defaulted equality covers the answer and both sets, so a single EXPECT_EQ compares
// everything.
struct Noted {
  std::string answer;
  std::set<std::string> files, missing;  // below the fixture's root, relative to it
  bool operator==(const Noted&) const = default;
};

// Resolves with a fresh Dependencies for each call, so that what is returned belongs to this call
// alone. Paths outside the fixture's root, such as a package.json looked for above it, are
// dropped, which keeps the expected sets independent of where the root lies.
template <class Tree>
Noted noted(const Resolver& r, const Tree& f, const std::string& base, const std::string& request) {
  Dependencies deps;
  Result<ResolveResult> out = resolve(r, f.path(base), request, {.dependencies = &deps});
  Noted n;
  // Written in the form resolve_text uses, failures included, because the tests below compare the
  // two directly.
  n.answer = out ? out->path : "error: " + out.error().message;
  const std::string prefix = f.root() + "/";
  auto below = [&](const std::vector<std::string>& paths, std::set<std::string>& into) {
    for (const std::string& p : paths) {
      // Each path is noted once.
      EXPECT_EQ(std::count(paths.begin(), paths.end(), p), 1) << p;
      // The root itself has no trailing slash and so never matches the prefix; it is entered as
      // ".". A path such as root + "/src/a.js" becomes "src/a.js".
      if (p == f.root()) into.insert(".");
      if (p.starts_with(prefix)) into.insert(p.substr(prefix.size()));
    }
  };
  below(deps.files, n.files);
  below(deps.missing, n.missing);
  return n;
}

MODPATH_IN_BOTH_MODES(DependenciesNoted);

// `files` must match exactly, while `missing` lists only paths that have to be present, so further
// tries are allowed.
struct Case {
  const char* what;
  std::string base, request;
  std::set<std::string> files, missing;
};

TEST_P(DependenciesNoted, WhatEachResolveRestsOn) {
  MODPATH_SKIP_WITHOUT_LINKS();
  MemoryTree f({{"src/a.js", ""},
                {"src/b.json", "{}"},
                {"src/x/", ""},
                {"other/y/z/c.js", ""},
                {"pkgs/foo/package.json", R"({"main": "lib"})"},
                {"pkgs/foo/lib/index.js", ""}});
  // The target comes first and is relative to the link's own directory: node_modules/foo leads to
  // pkgs/foo. That is why the second case expects index.js under both its linked and its real
  // path.
  f.symlink("../pkgs/foo", "node_modules/foo");
  f.symlink("other", "linked");
  const std::vector<Case> cases = {
      {"a relative file: the extensions tried before it",
       "src",
       "./b",
       {"src", "src/b.json"},
       {"src/b", "src/b.js", "package.json", "src/package.json"}},
      {"a package through a link: the link, its package.json, the main field's tries",
       "src",
       "foo",
       {"src", "node_modules", "node_modules/foo", "node_modules/foo/package.json",
        "node_modules/foo/lib", "node_modules/foo/lib/index.js", "pkgs/foo/lib/index.js"},
       {"src/node_modules", "src/package.json", "package.json", "node_modules/foo.js",
        "node_modules/foo.json", "node_modules/foo.node", "node_modules/foo/lib.js",
        "node_modules/foo/lib.json", "node_modules/foo/lib.node",
        "node_modules/foo/lib/package.json", "node_modules/foo/lib/index"}},
      {"a base through a link two levels up: the link",
       "linked/y/z",
       "./c",
       {"linked", "linked/y/z", "linked/y/z/c.js", "other/y/z/c.js"},
       {}},
      {"a failure: every level tried",
       "src",
       "./c",
       {"src"},
       {"src/c", "src/c.js", "src/c.json", "src/c.node", "src/package.json", "package.json"}},
      {"`.` and `..` are written as the system reads them",
       "src",
       "./x/.././a",
       {"src", "src/x", "src/a.js"},
       {"src/a", "src/package.json", "src/x/package.json", "package.json"}},
      {"a `..` after a missing directory stays",
       "src",
       "./y/../a",
       {"src"},
       {"src/y", "src/y/../a", "src/y/../a.js", "src/package.json", "package.json"}},
  };
  for (const Case& c : cases) {
    // A new resolver for each case, so nothing remembered from an earlier one can stand in for a
    // walk.
    auto r = new_resolver(options(), f.disk());
    Noted n = noted(*r, f, c.base, c.request);
    EXPECT_EQ(n.files, c.files) << c.what;
    // Some tries differ by mode (the default mode asks a package directory's description
    // file before the directory); those listed are in both.
    for (const std::string& m : c.missing)
      EXPECT_TRUE(n.missing.contains(m)) << c.what << ": " << m;
    // No path may be noted both as found and as missing.
    for (const std::string& m : n.missing) EXPECT_FALSE(n.files.contains(m)) << m;
  }
}

TEST_P(DependenciesNoted, AKeptAnswerRestsOnWhatTheFirstDid) {
  MemoryTree f({{"src/a.js", ""},
                {"node_modules/foo/package.json", R"({"main": "main.js"})"},
                {"node_modules/foo/main.js", ""},
                {"tsconfig.json", R"({"compilerOptions": {"paths": {"@/*": ["./src/*"]}}})"}});
  // The empty string leaves tsconfig_path unset, so each request runs both without the tsconfig's
  // path mapping and with it.
  for (const char* tsconfig : {"", "auto"}) {
    ResolverOptions o = options();
    if (*tsconfig) o.tsconfig_path = tsconfig;
    for (const char* request : {"foo", "@/a", "./src/a", "missing"}) {
      std::string what = std::string(request) + " " + tsconfig;
      // The reference comes from a resolver that has answered nothing before.
      Noted first = noted(*new_resolver(o, f.disk()), f, "src", request);
      // Other requests and this one asked first: remembered walks, kept records and, with
      // the cache, a kept answer.
      auto warm = new_resolver(o, f.disk());
      for (const char* other : {"foo", "./a", "missing", "@/a"})
        testing::resolve_text(*warm, f.path("src"), other);
      // "./src/a" is not among the requests asked above, so these two calls are its first and
      // second; the count of kept answers is checked only after both.
      EXPECT_EQ(testing::resolve_text(*warm, f.path("src"), request), first.answer) << what;
      EXPECT_EQ(testing::resolve_text(*warm, f.path("src"), request), first.answer) << what;
      if (kept()) {
        EXPECT_GT(warm->kept_answers(), 0u) << what;
      }
      // Noted twice, then asked plainly once more: noting must change neither what a later noting
      // call reports nor the plain answer.
      EXPECT_EQ(noted(*warm, f, "src", request), first) << what;
      EXPECT_EQ(noted(*warm, f, "src", request), first) << what;
      EXPECT_EQ(testing::resolve_text(*warm, f.path("src"), request), first.answer) << what;
    }
  }
}

TEST_P(DependenciesNoted, TheNextCallNotesNothingAndAsksAsBefore) {
  MemoryTree f({{"node_modules/foo/index.js", ""}});
  auto r = new_resolver(options(), f.disk());
  // Returns how many calls one plain resolve makes on the tree, as the difference of its running
  // counter.
  auto plain_calls = [&] {
    uint64_t before = f.calls();
    EXPECT_EQ(testing::resolve_text(*r, f.root(), "./node_modules/foo"),
              f.path("node_modules/foo/index.js"));
    return f.calls() - before;
  };
  // The first run only warms the resolver and its count is discarded; the second gives the
  // baseline.
  plain_calls();
  uint64_t calls = plain_calls();
  Dependencies deps;
  ASSERT_TRUE(resolve(*r, f.root(), "foo", {.dependencies = &deps}));
  // `deps` outlives the plain call that follows, so a resolver still noting into it would show up
  // as grown lists.
  size_t noted_files = deps.files.size(), noted_missing = deps.missing.size();
  EXPECT_GT(noted_files, 0u);
  EXPECT_EQ(plain_calls(), calls);
  EXPECT_EQ(deps.files.size(), noted_files);
  EXPECT_EQ(deps.missing.size(), noted_missing);
}

}  // namespace
}  // namespace modpath
