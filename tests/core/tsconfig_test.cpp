// tsconfig files: the extends chain, merging, settings, the paths mapping and
// its place in the top-level resolve.
#include "tsconfig/tsconfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <variant>

#include "fixture.h"
#include "json/jsonc.h"
#include "tsconfig/paths.h"

namespace modpath {
namespace {

using testing::MemoryTree;
using testing::resolve_text;

using Paths = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A text that does not parse records a failure without ending the test, and the caller goes on
// with a default JsonValue, so its own comparison still runs. The failure quotes the text, which
// tells the rows of a table apart.
JsonValue jsonc(const std::string& text) {
  Result<JsonValue> v = parse_jsonc(text);
  if (!v) {
    ADD_FAILURE() << text << ": " << v.error().message;
    return JsonValue();
  }
  return std::move(v).value();
}

// Each load gets a context of its own, so a test can load through one resolver many times. No
// rules are passed, which means the merged rules; tests of TypeScript's rules call load_tsconfig
// directly with a TsRules value.
Result<TsConfig> load(const Resolver& r, const std::string& path) {
  ResolveContext ctx(r);
  return load_tsconfig(r, ctx, path);
}

// The message of a failed load, or nothing.
std::string message_of(const Result<TsConfig>& got) {
  // Works on either outcome, so it can be streamed into an assertion or compared outright. A load
  // that succeeds where an error is wanted gives "", which differs from each wanted message.
  return got ? std::string() : got.error().message;
}

// Candidates are joined with the native separator; the tables write `/`.
std::vector<std::string> slashed(std::vector<std::string> paths) {
  // The vector is taken by value, so the caller's list keeps its own separators. Where the native
  // separator is already `/`, this changes nothing. Expected lists built from normalized paths go
  // through it too, so that both sides are in one form.
  for (std::string& p : paths) std::replace(p.begin(), p.end(), testing::kSeparator, '/');
  return paths;
}

template <class Tree>
std::string with_root(const Tree& fx, const std::string& text) {
  // Wanted error texts are written with {root} because the fixture's root is known only when the
  // test runs.
  return testing::with_root_text(fx.root(), text);
}

// TEST_P cases of these two suites run once for each mode. They start from options() and report
// edits through changed(), so their expected answers have to hold in both modes.
MODPATH_IN_BOTH_MODES(TsLoad);
MODPATH_IN_BOTH_MODES(TsResolve);

// C extends B (no extension, found through ".json"), B extends a file of a
// scope package; each level adds or overrides.
const std::initializer_list<std::pair<std::string, std::string>> kChain = {
    {"tsconfig.json", R"({
       // comments, unquoted keys and trailing commas are fine
       extends: "./mid",
       compilerOptions: {
         baseUrl: null,
         paths: { "app/*": ["src/app/*"], },
       },
     })"},
    {"mid.json", R"({
       "extends": "@scope/config/base.json",
       "compilerOptions": {
         "paths": { "app/*": ["wrong/*"], "lib-a": ["vendor/lib-a/index"] },
         "strict": true
       }
     })"},
    {"node_modules/@scope/config/base.json", R"({
       "compilerOptions": {
         "baseUrl": ".",
         "paths": { "shared/*": ["src/shared/*", "src/other/*"], "lib-a": ["nope"] }
       },
       "include": ["x"]
     })"},
    {"src/app/x.js", ""},
    {"src/shared/util/x.js", ""},
    {"src/shared/dir/index.js", ""},
    {"src/other/second.js", ""},
    {"vendor/lib-a/index.js", ""},
    {"local.js", ""},
    {"node_modules/app/none.js", ""},
};

TEST_P(TsLoad, ChainIsMergedNearestFirst) {
  MemoryTree fx(kChain);
  Resolver r{options(), fx.disk()};
  Result<TsConfig> got = load(r, fx.path("tsconfig.json"));
  ASSERT_TRUE(got) << message_of(got);
  // The directory is that of the file asked for, even though baseUrl was set two levels down,
  // inside node_modules.
  EXPECT_EQ(got->config_dir, fx.root());
  // Inherited from the package file, later read against the configured
  // file's directory.
  EXPECT_EQ(got->base_url, ".");
  ASSERT_TRUE(got->has_paths);
  // The comparison is ordered, and the order counts, since patterns are tried in it. The nearer
  // file's keys come first, and each base adds behind them only the keys that are still absent.
  EXPECT_EQ(got->paths, (Paths{{"app/*", {"src/app/*"}},
                               {"lib-a", {"vendor/lib-a/index"}},
                               {"shared/*", {"src/shared/*", "src/other/*"}}}));
}

// Runs the same chain through the whole resolve. The inherited baseUrl "." is read against the
// root, so "app/x" becomes src/app/x below the root, and the candidate is then tried with
// extensions and as a directory.
TEST_P(TsResolve, PathsThroughTheChain) {
  MemoryTree fx(kChain);
  ResolverOptions o = options();
  o.tsconfig_path = fx.path("tsconfig.json");
  Resolver r(o, fx.disk());
  struct Case {
    const char* request;
    const char* want;  // below the root, or "error: ..." with {root}
  };
  // The rows go from mapped requests to fallbacks. For "shared/second" the star is "second":
  // src/shared/second does not exist, so src/other/second.js answers. For "app/none" the pattern
  // matches but src/app/none is absent, so the ordinary lookup finds the package in node_modules
  // and keeps the query.
  const Case cases[] = {
      {"app/x", "src/app/x.js"},
      {"app/x?raw#f", "src/app/x.js"},  // a candidate answer carries no query
      {"lib-a", "vendor/lib-a/index.js"},
      {"shared/util/x", "src/shared/util/x.js"},
      {"shared/dir", "src/shared/dir/index.js"},         // tried as a directory too
      {"shared/second", "src/other/second.js"},          // the second target answers
      {"./local?q", "local.js?q"},                       // no pattern matches
      {"app/none?q#f", "node_modules/app/none.js?q#f"},  // no candidate exists: normal, with query
      {"app/gone", "error: Resolve 'app/gone' failed in '{root}'"},
  };
  for (const Case& c : cases) {
    // The first letter decides how the wanted text is read: 'e' means an error message, anything
    // else a path below the root. A wanted path that begins with 'e' would be misread, so keep
    // such names out of the table.
    std::string want = c.want[0] == 'e' ? with_root(fx, c.want) : fx.path(c.want);
    EXPECT_EQ(resolve_text(r, fx.root(), c.request), want) << c.request;
  }
}

// A named file without baseUrl: each pattern's targets start at the file
// that sets it, as TypeScript reads them; the merged rules stay for the rest.
TEST_P(TsResolve, PathsWithoutBaseUrlStartAtTheirFile) {
  MemoryTree fx({
      {"config/paths.json", R"({"compilerOptions": {"paths": {"@s/*": ["../shared/*"]}}})"},
      {"config/url.json", R"({"compilerOptions": {"baseUrl": "."}})"},
      {"shared/x.js", ""},
      {"proj/shared/x.js", ""},  // where ../shared lies from the named file's directory
      {"proj/app/own.json", R"({"compilerOptions": {"paths": {"*": ["./src/*"]}}})"},
      {"proj/app/inherits.json", R"({"extends": "../../config/paths.json"})"},
      {"proj/app/mixed.json", R"({"extends": "../../config/paths.json",
                                  "compilerOptions": {"paths": {"@own/*": ["./own/*"]}}})"},
      {"proj/app/null.json", R"({"extends": "../../config/paths.json",
                                 "compilerOptions": {"paths": {"@s/*": null}}})"},
      {"proj/app/over.json", R"({"extends": "../../config/paths.json",
                                 "compilerOptions": {"paths": {"@s/*": ["./mine/*"]}}})"},
      {"proj/app/with-url.json",
       R"({"extends": ["../../config/paths.json", "../../config/url.json"]})"},
      {"proj/app/src/a.js", ""},
      {"proj/app/own/y.js", ""},
      {"proj/app/mine/x.js", ""},
      {"node_modules/a/index.js", ""},
  });
  struct Case {
    const char* config;  // in proj/app
    const char* request;
    const char* want;  // below the root, or "error: ..." with {root}
  };
  // In mixed.json the two patterns come from different files, so one common directory could not
  // satisfy both rows. In with-url.json the "." from config/url.json is read against proj/app, not
  // config/, and "../shared/x" from there is proj/shared/x.js.
  const Case cases[] = {
      {"own.json", "a", "proj/app/src/a.js"},
      {"inherits.json", "@s/x", "shared/x.js"},
      // Merged, each pattern from its own file.
      {"mixed.json", "@own/y", "proj/app/own/y.js"},
      {"mixed.json", "@s/x", "shared/x.js"},
      {"null.json", "@s/x", "shared/x.js"},  // a null pattern takes the base's
      {"over.json", "@s/x", "proj/app/mine/x.js"},
      // With a baseUrl anywhere in the chain, every target starts there.
      {"with-url.json", "@s/x", "proj/shared/x.js"},
  };
  for (const Case& c : cases) {
    ResolverOptions o = options();
    // The tsconfig path is an option given at construction, so each row needs a resolver of its
    // own.
    o.tsconfig_path = fx.path(std::string("proj/app/") + c.config);
    Resolver r(o, fx.disk());
    std::string want = c.want[0] == 'e' ? with_root(fx, c.want) : fx.path(c.want);
    EXPECT_EQ(resolve_text(r, fx.path("proj/app"), c.request), want)
        << c.config << " " << c.request;
  }
}

// `${configDir}` stands for the directory of the file in use, also in values
// a base sets, by both rules.
TEST_P(TsLoad, ConfigDirIsTheFileInUse) {
  // The base lies in base/ and the file in use in app/, so a placeholder wrongly read as the
  // base's own directory would show up as base/ in the result.
  MemoryTree fx({
      {"base/tsconfig.base.json", R"({"compilerOptions": {
         "baseUrl": "${configDir}/lib",
         "paths": {
           "~/*": ["${configDir}/src/*"],
           "case/*": ["${CONFIGDIR}/src/*"],
           "later/*": ["./${configDir}/src/*"],
           "joined/*": ["${configDir}src/*"],
           "twice/*": ["${configDir}/${configDir}/*"],
           "dots/*": ["${configDir}/../app/x/../src/*"],
           "plain/*": ["src/*"]}}})"},
      {"app/tsconfig.json", R"({"extends": "../base/tsconfig.base.json"})"},
      {"own/tsconfig.json", R"({"compilerOptions": {"paths": {"~/*": ["${configDir}/src/*"]}}})"},
  });
  // Directories in their lexical normal form (on Windows its root is `/`).
  auto at = [&](const std::string& rel) { return normalize_path(fx.path(rel)); };
  const std::string app = at("app");
  // As tsc reads them: the start in any case, the first `${configDir}` as
  // written, and only at the start.
  const Paths want_paths{
      {"~/*", {app + "/src/*"}},
      {"case/*", {app + "/${CONFIGDIR}/src/*"}},
      {"later/*", {"./${configDir}/src/*"}},
      {"joined/*", {app + "/src/*"}},
      {"twice/*", {app + "/${configDir}/*"}},
      {"dots/*", {app + "/src/*"}},
      {"plain/*", {"src/*"}},
  };
  // Both rule sets must give the same expanded targets, so one wanted list serves the two passes.
  // Each pass builds its own resolver and loads both files through it.
  for (TsRules rules : {TsRules::Merged, TsRules::TypeScript}) {
    Resolver r{options(), fx.disk()};
    ResolveContext ctx(r);
    Result<TsConfig> got = load_tsconfig(r, ctx, fx.path("app/tsconfig.json"), rules);
    ASSERT_TRUE(got) << message_of(got);
    // The size has to match before the loop, which indexes the loaded paths by the length of the
    // wanted list.
    ASSERT_EQ(got->paths.size(), want_paths.size());
    for (size_t i = 0; i < want_paths.size(); ++i) {
      EXPECT_EQ(got->paths[i].first, want_paths[i].first);
      EXPECT_EQ(slashed(got->paths[i].second), slashed(want_paths[i].second))
          << want_paths[i].first;
    }
    // The two rule sets report the base in different fields: TypeScript's as a directory already
    // worked out, the merged ones as the baseUrl text. Here they hold the same path, since the
    // expanded value is absolute.
    if (rules == TsRules::TypeScript)
      EXPECT_EQ(got->base_dir, at("app/lib"));
    else
      EXPECT_EQ(got->base_url, at("app/lib"));
    // In the file that sets it, without baseUrl.
    Result<TsConfig> own = load_tsconfig(r, ctx, fx.path("own/tsconfig.json"), rules);
    // With no extends the file in use is also the one that sets the value, so the placeholder is
    // own/ itself.
    ASSERT_TRUE(own) << message_of(own);
    ASSERT_EQ(own->paths.size(), 1u);
    EXPECT_EQ(slashed(own->paths[0].second), slashed({at("own") + "/src/*"}));
  }
}

// Two projects that share one base, read by one resolver: each reads the
// base's `${configDir}` as its own directory.
TEST_P(TsResolve, ConfigDirPerProject) {
  // Projects a and b have files of the same name, so a base expanded for one project and reused
  // for the other would give a wrong path and not a failed lookup. Project c takes a base without
  // baseUrl; its target becomes absolute, so base/, where the pattern is set, plays no part.
  MemoryTree fx({
      {"base/tsconfig.base.json",
       R"({"compilerOptions": {"baseUrl": "${configDir}", "paths": {"~/*": ["src/*"]}}})"},
      {"base/paths.json", R"({"compilerOptions": {"paths": {"#gen/*": ["${configDir}/gen/*"]}}})"},
      {"a/tsconfig.json", R"({"extends": "../base/tsconfig.base.json"})"},
      {"b/tsconfig.json", R"({"extends": "../base/tsconfig.base.json"})"},
      {"c/tsconfig.json", R"({"extends": "../base/paths.json"})"},
      {"a/src/m.js", ""},
      {"b/src/m.js", ""},
      {"c/gen/api.js", ""},
      {"a/deep/", ""},
  });
  struct Case {
    const char* tsconfig;  // below the root, or "auto"
    const char* base;
    const char* request;
    const char* want;
  };
  // The auto rows find the tsconfig from the directory of the request: from a/deep it is
  // a/tsconfig.json, one level up. In the named rows the option decides instead, so
  // b/tsconfig.json maps "~/m" to b/src/m.js even for a request made in a/deep.
  const Case cases[] = {
      {"auto", "a/deep", "~/m", "a/src/m.js"},
      {"auto", "b", "~/m", "b/src/m.js"},
      {"auto", "c", "#gen/api", "c/gen/api.js"},
      {"a/tsconfig.json", "a/deep", "~/m", "a/src/m.js"},
      {"b/tsconfig.json", "a/deep", "~/m", "b/src/m.js"},
      {"c/tsconfig.json", "c", "#gen/api", "c/gen/api.js"},
  };
  ResolverOptions o = options();
  o.tsconfig_path = "auto";
  // One resolver serves the three auto rows in turn, so what it has kept of the shared base while
  // answering for a is still there when b asks.
  Resolver found(o, fx.disk());
  for (const Case& c : cases) {
    // Filled only for rows that name a file, and built in place. It lives for one turn of the
    // loop, which is as long as the reference below is used.
    std::optional<Resolver> named;
    if (std::string_view(c.tsconfig) != "auto") {
      ResolverOptions n = o;
      n.tsconfig_path = fx.path(c.tsconfig);
      named.emplace(n, fx.disk());
    }
    // Both arms are lvalues of the same type, so this binds to one of the two resolvers and copies
    // neither.
    const Resolver& r = named ? *named : found;
    EXPECT_EQ(resolve_text(r, fx.path(c.base), c.request), fx.path(c.want))
        << c.tsconfig << " from " << c.base;
  }
}

// A configured tsconfig that cannot be opened is an error of the resolve call. This differs from
// an extends that names no file, which is passed over; see ExtendsDroppedOrIgnored.
TEST_P(TsResolve, LoadErrorEndsTheCall) {
  MemoryTree fx({{"a.js", ""}});
  ResolverOptions o = options();
  o.tsconfig_path = fx.path("missing.json");
  Resolver r(o, fx.disk());
  // The request itself would resolve, but is not tried.
  EXPECT_EQ(resolve_text(r, fx.root(), "./a"),
            "error: Open " + fx.path("missing.json") + " failed");
}

// Kept answers count an edit once they are told of it.
TEST_P(TsResolve, EditsCountOnTheNextCall) {
  // Both targets exist from the start, so only a fresh reading of the tsconfig can move the answer
  // from a.js to b.js.
  MemoryTree fx(
      {{"tsconfig.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {"x": ["a"]}}})"},
       {"a.js", ""},
       {"b.js", ""}});
  ResolverOptions o = options();
  o.tsconfig_path = fx.path("tsconfig.json");
  Resolver r(o, fx.disk());
  EXPECT_EQ(resolve_text(r, fx.root(), "x"), fx.path("a.js"));
  fx.write("tsconfig.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {"x": ["b"]}}})");
  // This has to come after the write and before the next request: the resolver may go on using
  // what it read until it is told of the path.
  changed(r, fx.path("tsconfig.json"));
  EXPECT_EQ(resolve_text(r, fx.root(), "x"), fx.path("b.js"));
}

// Checks the mapping alone, without a disk: the result lists what would be tried, whether or not
// it exists. By the merged rules each matching pattern contributes its targets in document order,
// and a star has to stand for at least one character.
TEST(TsPaths, Candidates) {
  struct Case {
    const char* name;
    Paths paths;
    const char* request;
    std::vector<std::string> want;
  };
  // A pattern is split at its first star. "a*b*c" has the prefix "a" and the suffix "b*c", so
  // "axyb*c" leaves "xy" for the star, while "axybzc" does not end in the suffix. For "lib*" and
  // "lib-a", the request "lib-a" gives w/-a first and the exact key's e second. A key "s?raw"
  // cannot match, because the query is split off the request before the comparison.
  const Case cases[] = {
      {"exact", {{"lib-a", {"vendor/lib-a/index"}}}, "lib-a", {"/p/b/vendor/lib-a/index"}},
      {"exact pattern, longer request", {{"lib-a", {"vendor/lib-a/index"}}}, "lib-a/x", {}},
      {"exact pattern keeps the stars of its targets",
       {{"foo", {"lib/*.js", "*/*"}}},
       "foo",
       {"/p/b/lib/*.js", "/p/b/*/*"}},
      {"request spelling a wildcard pattern", {{"a*", {"x/*"}}}, "a*", {"/p/b/x/*"}},
      {"star alone takes all", {{"*", {"types/*"}}}, "./local", {"/p/b/types/./local"}},
      {"star alone, empty request", {{"*", {"types/*"}}}, "", {}},
      {"prefix", {{"shared/*", {"src/shared/*"}}}, "shared/util/x", {"/p/b/src/shared/util/x"}},
      {"prefix, empty star", {{"shared/*", {"src/shared/*"}}}, "shared/", {}},
      {"suffix", {{"*.css", {"styles/*.css"}}}, "a/b.css", {"/p/b/styles/a/b.css"}},
      {"suffix, empty star", {{"*.css", {"styles/*"}}}, ".css", {}},
      {"prefix and suffix", {{"@/*/index", {"src/*"}}}, "@/x/y/index", {"/p/b/src/x/y"}},
      {"prefix and suffix, wrong end", {{"@/*/index", {"src/*"}}}, "@/x/main", {}},
      {"second star in pattern is literal", {{"a*b*c", {"t/*"}}}, "axyb*c", {"/p/b/t/xy"}},
      {"second star in pattern must be there", {{"a*b*c", {"t/*"}}}, "axybzc", {}},
      {"every star in target", {{"s/*", {"x/*/*.d"}}}, "s/q", {"/p/b/x/q/q.d"}},
      {"target without star", {{"s/*", {"one"}}}, "s/anything", {"/p/b/one"}},
      {"absolute target", {{"s/*", {"/abs/*"}}}, "s/q", {"/abs/q"}},
      {"internal request", {{"#*", {"internal/*"}}}, "#x", {"/p/b/internal/x"}},
      {"absolute request", {{"/virtual/*", {"real/*"}}}, "/virtual/m", {"/p/b/real/m"}},
      {"query and fragment not matched", {{"s/*", {"t/*"}}}, "s/x?raw#f", {"/p/b/t/x"}},
      {"query not part of an exact key", {{"s?raw", {"t"}}}, "s?raw", {}},
      {"document order, targets in order",
       {{"z/*", {"first/*", "second/*"}}, {"nomatch", {"n"}}, {"*", {"third/*"}}},
       "z/k",
       {"/p/b/first/k", "/p/b/second/k", "/p/b/third/z/k"}},
      {"exact is not preferred over an earlier wildcard",
       {{"lib*", {"w/*"}}, {"lib-a", {"e"}}},
       "lib-a",
       {"/p/b/w/-a", "/p/b/e"}},
  };
  for (const Case& c : cases) {
    TsConfig config{"/p", "b", c.paths, true};
    EXPECT_EQ(slashed(tsconfig_candidates(config, parse_request(c.request))), c.want) << c.name;
  }
}

// Shows which directory a relative target starts from under the merged rules: baseUrl if there is
// one, else the entry of paths_dirs for its pattern, and with neither there is no candidate.
TEST(TsPaths, FromBaseUrlOrTheirFiles) {
  Request req = parse_request("x");
  Paths paths{{"*", {"t/*"}}};
  // Without baseUrl, only from the directories of the files that set them.
  EXPECT_TRUE(tsconfig_candidates(TsConfig{"/p", std::nullopt, paths, true}, req).empty());
  // Without paths a baseUrl maps nothing here. TypeScript's rules differ, as the row "baseUrl
  // alone maps a bare request" below shows.
  EXPECT_TRUE(tsconfig_candidates(TsConfig{"/p", "b", {}, false}, req).empty());
  // An absolute baseUrl replaces the directory.
  EXPECT_EQ(slashed(tsconfig_candidates(TsConfig{"/p", "/abs", paths, true}, req)),
            std::vector<std::string>{"/abs/t/x"});
  Paths two{{"x", {"one"}}, {"*", {"t/*", "/abs/*"}}};
  TsConfig config{"/p", std::nullopt, two, true};
  // paths_dirs runs parallel to paths, one directory for each pattern and not for each target. "x"
  // starts at /from/a and "*" at /from/b, so "x" gives /from/a/one and then /from/b/t/x. The
  // absolute target ignores its directory.
  config.paths_dirs = {"/from/a", "/from/b"};
  EXPECT_EQ(slashed(tsconfig_candidates(config, req)),
            (std::vector<std::string>{"/from/a/one", "/from/b/t/x", "/abs/x"}));
  // A baseUrl wins over them.
  config.base_url = "b";
  EXPECT_EQ(slashed(tsconfig_candidates(config, req)),
            (std::vector<std::string>{"/p/b/one", "/p/b/t/x", "/abs/x"}));
}

// The same chains read by TypeScript's rules: each setting from the nearest
// file that sets it, whole, relative to that file's directory.
TEST_P(TsLoad, TypeScriptRulesTakeEachSettingWhole) {
  // The bases lie in directories of their own, so the file a value is read relative to can be told
  // from the result: "from-a" set in a/a.json has to come out as a/from-a and not as from-a below
  // the root.
  MemoryTree fx({
      {"a/a.json",
       R"({"compilerOptions": {"baseUrl": "from-a", "paths": {"x": ["a-x"], "y": ["a-y"]}}})"},
      {"b/b.json", R"({"compilerOptions": {"paths": {"x": ["b-x"]}}})"},
      {"c/c.json", R"({"extends": "../a/a.json", "compilerOptions": {"baseUrl": 5}})"},
      {"off.json", R"({"compilerOptions": "off"})"},
  });
  struct Case {
    const char* text;
    std::optional<std::string> base_dir;  // below the root
    std::string paths_base;               // below the root
    Paths paths;
  };
  // The first row keeps no "y": b's map replaces a's as a whole, where the merged rules would join
  // the two. The row with off.json also differs from the merged rules: there the string "off"
  // hides a's compilerOptions, here a's settings stay in force. Where a baseUrl is in force,
  // paths_base equals it, even if another file set paths.
  const Case cases[] = {
      // Paths of b only: the nearer file's map replaces a's; baseUrl still a's.
      {R"({"extends": ["./a/a.json", "./b/b.json"]})", "a/from-a", "a/from-a", {{"x", {"b-x"}}}},
      {R"({"extends": ["./b/b.json", "./a/a.json"]})",
       "a/from-a",
       "a/from-a",
       {{"x", {"a-x"}}, {"y", {"a-y"}}}},
      // Without baseUrl the targets start at the file that sets paths.
      {R"({"extends": "./b/b.json"})", std::nullopt, "b", {{"x", {"b-x"}}}},
      {R"({"extends": "./b/b.json", "compilerOptions": {"baseUrl": "own"}})",
       "own",
       "own",
       {{"x", {"b-x"}}}},
      // A setting of the wrong kind leaves the base's in force.
      {R"({"extends": "./c/c.json"})", "a/from-a", "a/from-a", {{"x", {"a-x"}}, {"y", {"a-y"}}}},
      {R"({"extends": ["./a/a.json", "./off.json"]})",
       "a/from-a",
       "a/from-a",
       {{"x", {"a-x"}}, {"y", {"a-y"}}}},
      {R"({"compilerOptions": {"paths": {"own": ["o"]}}})", std::nullopt, "", {{"own", {"o"}}}},
  };
  // One resolver reads the same path with a new text in each row, so the edit has to be announced
  // before the load, or a row could be judged by the text before it.
  Resolver r{options(), fx.disk()};
  for (const Case& c : cases) {
    fx.write("tsconfig.json", c.text);
    changed(r, fx.path("tsconfig.json"));
    ResolveContext ctx(r);
    Result<TsConfig> got = load_tsconfig(r, ctx, fx.path("tsconfig.json"), TsRules::TypeScript);
    ASSERT_TRUE(got) << c.text << ": " << message_of(got);
    EXPECT_TRUE(got->typescript_rules);
    // Directories in their lexical normal form (on Windows its root is `/`).
    EXPECT_EQ(got->base_dir, c.base_dir
                                 ? std::optional<std::string>(normalize_path(fx.path(*c.base_dir)))
                                 : std::nullopt)
        << c.text;
    // An empty paths_base in the table means the root itself, as in the last row, where
    // tsconfig.json sets its own paths.
    EXPECT_EQ(got->paths_base, normalize_path(fx.path(c.paths_base))) << c.text;
    EXPECT_EQ(got->paths, c.paths) << c.text;
    // The merged rules of the same chain stay as they were.
    Result<TsConfig> merged = load(r, fx.path("tsconfig.json"));
    ASSERT_TRUE(merged) << c.text;
    EXPECT_FALSE(merged->typescript_rules);
  }
}

// By TypeScript's rules a single pattern is chosen, an exact key before wildcards and then the
// longest prefix, and only its targets are listed. A baseUrl adds one more candidate for bare
// requests, behind them.
TEST(TsPaths, TypeScriptRulesCandidates) {
  struct Case {
    const char* name;
    Paths paths;
    bool base_url;  // "/p/b" as the base directory
    const char* request;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"longest prefix wins, not document order",
       {{"@a/*", {"short/*"}}, {"@a/deep/*", {"long/*"}}},
       false,
       "@a/deep/x",
       {"/t/long/x"}},
      {"an exact key wins over any wildcard",
       {{"lib*", {"w/*"}}, {"lib-a", {"e"}}},
       false,
       "lib-a",
       {"/t/e"}},
      {"first among equal prefixes",
       {{"s/*", {"one/*"}}, {"s/*.js", {"two/*"}}},
       false,
       "s/x.js",
       {"/t/one/x.js"}},
      {"the wildcard may stand for nothing; the target is then as written",
       {{"s/*", {"t/*"}}},
       false,
       "s/",
       {"/t/t/*"}},
      {"only the first star of a target is replaced",
       {{"s/*", {"a/*/b/*"}}},
       false,
       "s/x",
       {"/t/a/x/b/*"}},
      {"a pattern with two stars is no pattern", {{"a*b*", {"t/*"}}}, false, "axbyb", {}},
      {"relative requests are not mapped", {{"*", {"t/*"}}}, true, "./local", {}},
      {"rooted requests: paths yes, baseUrl no", {{"/abs/*", {"t/*"}}}, true, "/abs/x", {"/t/t/x"}},
      {"baseUrl alone maps a bare request", {}, true, "src/util", {"/p/b/src/util"}},
      {"after the paths of the best pattern, baseUrl",
       {{"x/*", {"t/*"}}},
       true,
       "x/y",
       {"/t/t/y", "/p/b/x/y"}},
      {"# requests are bare to TypeScript", {{"#in", {"i"}}}, true, "#in", {"/t/i", "/p/b/#in"}},
  };
  for (const Case& c : cases) {
    TsConfig config;
    config.typescript_rules = true;
    config.config_dir = "/p";
    config.paths = c.paths;
    config.has_paths = !c.paths.empty();
    // The base for paths and the baseUrl directory differ on purpose, so each candidate shows
    // which of them it came from: "x/y" gives /t/t/y from the pattern and then /p/b/x/y from
    // baseUrl.
    config.paths_base = "/t";
    if (c.base_url) config.base_dir = "/p/b";
    EXPECT_EQ(slashed(tsconfig_candidates(config, parse_request(c.request))), c.want) << c.name;
  }
}

// merge_json changes its first argument in place: the child keeps what it has and takes from the
// base what it lacks. Only two objects are merged further; a null child gives way to the base, and
// any other child value stands whole.
TEST(TsMerge, Table) {
  struct Case {
    const char* name;
    const char* child;
    const char* base;
    const char* want;  // compact JSON
  };
  // The wanted text fixes the key order too, because paths patterns are tried in that order.
  // {"b":1} over {"c":2,"a":3,"b":4} keeps b first with its own value and then takes c and a in
  // the base's order.
  const Case cases[] = {
      {"child wins", R"({"a":1})", R"({"a":2})", R"({"a":1})"},
      {"base keys follow in base order", R"({"b":1})", R"({"c":2,"a":3,"b":4})",
       R"({"b":1,"c":2,"a":3})"},
      {"objects merge key by key", R"({"o":{"x":1,"z":{"k":1}}})",
       R"({"o":{"y":2,"x":3,"z":{"j":2}}})", R"({"o":{"x":1,"z":{"k":1,"j":2},"y":2}})"},
      {"null child takes the base", R"({"a":null})", R"({"a":{"k":1}})", R"({"a":{"k":1}})"},
      {"arrays are not concatenated", R"({"a":[1]})", R"({"a":[2,3]})", R"({"a":[1]})"},
      {"object child over scalar base", R"({"a":{"k":1}})", R"({"a":5})", R"({"a":{"k":1}})"},
      {"scalar child over object base", R"({"a":"s"})", R"({"a":{"k":1}})", R"({"a":"s"})"},
      {"false is not null", R"({"a":false})", R"({"a":true})", R"({"a":false})"},
      {"null root", "null", R"({"a":1})", R"({"a":1})"},
      {"array root", "[1]", R"({"a":1})", "[1]"},
      {"object over array root", R"({"a":1})", "[2]", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    JsonValue child = jsonc(c.child);
    merge_json(child, jsonc(c.base));
    EXPECT_EQ(to_compact_json(child), c.want) << c.name;
  }
}

TEST(TsMerge, DeepestDocuments) {
  // Two documents as deep as the reader allows merge all the way down.
  std::string child, base;
  // The loop opens kMaxJsonDepth - 1 objects and the innermost one, added after it, brings the
  // depth to exactly kMaxJsonDepth. The comma makes both appends one statement, so both texts grow
  // on each turn.
  for (int i = 1; i < kMaxJsonDepth; ++i) child += "{\"k\":", base += "{\"k\":";
  child += "{\"c\":1}";
  base += "{\"b\":2}";
  for (int i = 1; i < kMaxJsonDepth; ++i) child += "}", base += "}";
  JsonValue c = jsonc(child);
  merge_json(c, jsonc(base));
  const JsonValue* v = &c;
  // Goes down the same kMaxJsonDepth - 1 keys to the innermost object, where only a merge that
  // reached the bottom has both members, the child's "c" ahead of the base's "b".
  for (int i = 1; i < kMaxJsonDepth; ++i) v = v->get("k");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_compact_json(*v), R"({"c":1,"b":2})");
}

// Pins the exact text of load errors. An error in a base fails the whole load, and its message
// names the file where it arose, not the file asked for.
TEST_P(TsLoad, Errors) {
  MemoryTree fx(
      {{"dir/", ""},
       {"bad-utf8.json", "{\"a\": \"\xff\"}"},
       // After a byte-order mark and a two-byte character, a lead byte
       // with no continuation.
       {"bad-utf8-lines.json", "\xEF\xBB\xBF{\n  \"\xC3\xA9\": 1,\n  \"b\": \"\xC3\x28\"\n}"},
       {"surrogate.json", "// \xED\xA0\x80\n{}"},
       {"overlong.json", "{}\xC0\xAF"},
       {"cut-at-end.json", "{}\r\n\xE2\x82"},
       {"child-of-bad-utf8.json", R"({"extends": "./bad-utf8.json"})"},
       {"syntax.json", "{\n  \"a\": 1\n  \"b\": 2\n}"},
       {"child-of-syntax.json", R"({"extends": "./syntax.json"})"},
       {"empty.json", " // nothing here\n"},
       {"ignored.json", R"({"extends": "gone-base"})"},
       {"loop.json", R"({"extends": "loop-a"})"},
       {"a.json", R"({"extends": "./b.json"})"},
       {"b.json", R"({"extends": "./sub/../a.json"})"},
       {"sub/", ""},
       {"self.json", R"({"extends": "./self"})"},
       {"via-link.json", R"({"extends": "./link.json"})"}});
  const bool links = testing::links_work();
  // link.json leads back to via-link.json, the very file that extends it. The two paths differ in
  // name, so the cycle shows only if the file behind the link is compared.
  if (links) fx.symlink(fx.path("via-link.json"), "link.json");
  const bool fifos = testing::make_fifo(fx.path("fifo"));

  ResolverOptions o = options();
  // An alias to nothing makes the request ignored, which is an error for extends, while the two
  // loop entries rewrite to each other without end. Both rows use bare names so that the alias
  // applies.
  o.alias = {{"gone-base", std::nullopt}, {"loop-a", "loop-b"}, {"loop-b", "loop-a"}};
  o.extensions = {".json"};
  Resolver r(o, fx.disk());
  struct Case {
    const char* file;
    const char* want;  // with {root}
  };
  const Case cases[] = {
      {"missing.json", "Open {root}/missing.json failed"},
      {"dir", "Open {root}/dir failed"},
      {"fifo", "Open {root}/fifo failed"},  // refused without waiting for a writer
      {"bad-utf8.json",
       "{root}/bad-utf8.json is not valid UTF-8: byte 0xFF at line 1, column 8 (offset 7)"},
      {"bad-utf8-lines.json",
       "{root}/bad-utf8-lines.json is not valid UTF-8: byte 0xC3 at line 3, column 9 (offset 24)"},
      {"surrogate.json",
       "{root}/surrogate.json is not valid UTF-8: byte 0xED at line 1, column 4 (offset 3)"},
      {"overlong.json",
       "{root}/overlong.json is not valid UTF-8: byte 0xC0 at line 1, column 3 (offset 2)"},
      {"cut-at-end.json",
       "{root}/cut-at-end.json is not valid UTF-8: byte 0xE2 at line 2, column 1 (offset 4)"},
      {"child-of-bad-utf8.json",
       "{root}/bad-utf8.json is not valid UTF-8: byte 0xFF at line 1, column 8 (offset 7)"},
      {"syntax.json",
       "Parse {root}/syntax.json failed. Error: Missing a comma or '}' after an object member at "
       "line 3, column 3"},
      // A base's path is the one its extends resolved to.
      {"child-of-syntax.json",
       "Parse {root}/syntax.json failed. Error: Missing a comma or '}' after an object member at "
       "line 3, column 3"},
      {"empty.json",
       "Parse {root}/empty.json failed. Error: No value found: the text is empty or holds only "
       "whitespace and comments"},
      {"ignored.json", "gone-base had been ignored in {root}/ignored.json"},
      {"loop.json", "Resolve 'loop-a' failed in '{root}': rewrite cycle"},
      {"a.json",
       "Extends cycle in {root}/b.json: ./sub/../a.json leads back to a file already "
       "being loaded"},
      {"self.json",
       "Extends cycle in {root}/self.json: ./self leads back to a file already being "
       "loaded"},
      {"via-link.json",
       "Extends cycle in {root}/via-link.json: ./link.json leads back to a file "
       "already being loaded"},
  };
  // One resolver goes through all the rows, so the child rows meet bases that an earlier row has
  // already failed to load and must still report the same error.
  for (const Case& c : cases) {
    // Rows that need what the platform cannot make are left out, and said so.
    if ((!fifos && std::string_view(c.file) == "fifo") ||
        (!links && std::string_view(c.file) == "via-link.json")) {
      std::printf("[ left out ] %s: %s\n", c.file,
                  std::string_view(c.file) == "fifo" ? testing::kNoFifos : "no symbolic links");
      continue;
    }
    Result<TsConfig> got = load(r, fx.path(c.file));
    EXPECT_FALSE(got) << c.file;
    // The whole message is compared; a load that succeeded would give an empty one and fail here
    // as well.
    EXPECT_EQ(message_of(got), with_root(fx, c.want)) << c.file;
  }
}

// The bound is 64 files, counting the one asked for. From c0 the files c0 to c63 fill it, so the
// extends in c63 is refused and c63 is the file named. From c10 to c70 there are 61 files, which
// fits.
TEST_P(TsLoad, LongChainIsCut) {
  MemoryTree fx;
  auto name = [](int i) { return std::string("c").append(std::to_string(i)).append(".json"); };
  // Writes c0 to c69, each extending the next; c70 extends nothing and ends the chain.
  for (int i = 0; i < 70; ++i)
    fx.write(name(i), std::string(R"({"extends": "./)").append(name(i + 1)).append("\"}"));
  fx.write("c70.json", "{}");
  Resolver r{options(), fx.disk()};
  EXPECT_EQ(message_of(load(r, fx.path("c0.json"))),
            "Extends chain too long in " + fx.path("c63.json") + ": more than 64 files");
  // A chain within the bound loads.
  EXPECT_TRUE(load(r, fx.path("c10.json")).ok());
}

// An extends that leads to no file leaves the config without that base and is no error. An alias
// to nothing and a base that cannot be parsed are errors instead; see Errors.
TEST_P(TsLoad, ExtendsDroppedOrIgnored) {
  MemoryTree fx({{"base.json", R"({"compilerOptions": {"baseUrl": "from-base"}})"}});
  Resolver r{options(), fx.disk()};
  const char* cases[] = {
      R"({"extends": "./nope.json"})",        // cannot be resolved: no base, no error
      R"({"extends": "missing-package/x"})",  // the same through module lookup
      R"({"extends": [5, "./nope.json"]})",   // an array whose entries name no base
      R"({"extends": 5})",
  };
  for (const char* text : cases) {
    // The same path is rewritten for each row, so the resolver has to be told of the edit before
    // the load.
    fx.write("tsconfig.json", text);
    changed(r, fx.path("tsconfig.json"));
    Result<TsConfig> got = load(r, fx.path("tsconfig.json"));
    ASSERT_TRUE(got) << text << ": " << message_of(got);
    EXPECT_FALSE(got->base_url) << text;
  }
  fx.write("tsconfig.json", R"({"extends": "./base.json"})");
  changed(r, fx.path("tsconfig.json"));
  // The counter-check: with the same resolver a base that does exist is applied, so the empty
  // baseUrl in the rows above comes from their extends and not from the setup.
  EXPECT_EQ(load(r, fx.path("tsconfig.json"))->base_url, "from-base");
}

// A setting of the wrong kind counts as not set, and the load still succeeds. The check goes down
// to single entries, so one bad entry does not cost its neighbours.
TEST_P(TsLoad, MalformedSettingsAreIgnored) {
  struct Case {
    const char* text;
    std::optional<std::string> base_url;
    bool has_paths;
    Paths paths;
  };
  // A pattern whose value is no array is dropped, key and all: of "a", "b" and "c" only "b" stays.
  // Inside an array only the strings are kept, so ["x", 1, null, ["y"], "z"] becomes x and z. An
  // empty array keeps its pattern without targets, and paths still counts as set.
  const Case cases[] = {
      {R"({"compilerOptions": {"baseUrl": 5, "paths": {"a": ["x"]}}})",
       std::nullopt,
       true,
       {{"a", {"x"}}}},
      {R"({"compilerOptions": {"baseUrl": ".", "paths": ["a"]}})", ".", false, {}},
      {R"({"compilerOptions": {"baseUrl": ".", "paths": "a"}})", ".", false, {}},
      {R"({"compilerOptions": {"paths": {"a": "x", "b": ["y"], "c": {"0": "z"}}}})",
       std::nullopt,
       true,
       {{"b", {"y"}}}},
      {R"({"compilerOptions": {"paths": {"a": ["x", 1, null, ["y"], "z"]}}})",
       std::nullopt,
       true,
       {{"a", {"x", "z"}}}},
      {R"({"compilerOptions": {"paths": {"a": []}}})", std::nullopt, true, {{"a", {}}}},
      {R"({"compilerOptions": "strict"})", std::nullopt, false, {}},
      {R"(["not", "an", "object"])", std::nullopt, false, {}},
      {R"("text")", std::nullopt, false, {}},
  };
  MemoryTree fx;
  Resolver r{options(), fx.disk()};
  for (const Case& c : cases) {
    fx.write("tsconfig.json", c.text);
    changed(r, fx.path("tsconfig.json"));
    Result<TsConfig> got = load(r, fx.path("tsconfig.json"));
    ASSERT_TRUE(got) << c.text << ": " << message_of(got);
    EXPECT_EQ(got->base_url, c.base_url) << c.text;
    EXPECT_EQ(got->has_paths, c.has_paths) << c.text;
    EXPECT_EQ(got->paths, c.paths) << c.text;
  }
}

// Bases named by an array: each over the ones before it, the file over all.
TEST_P(TsLoad, ExtendsArrayLaterEntriesWin) {
  // The same key gets a different value in each base, so each result shows which file it came
  // from.
  MemoryTree fx({
      {"a.json",
       R"({"compilerOptions": {"baseUrl": "from-a", "paths": {"x": ["a-x"], "y": ["a-y"]}}})"},
      {"b.json", R"({"compilerOptions": {"baseUrl": "from-b", "paths": {"x": ["b-x"]}}})"},
      {"c.json", R"({"extends": "./a.json", "compilerOptions": {"paths": {"z": ["c-z"]}}})"},
      {"d.json", R"({"extends": ["./b.json"], "compilerOptions": {"baseUrl": null}})"},
      {"off.json", R"({"compilerOptions": "off"})"},
  });
  struct Case {
    const char* text;
    std::optional<std::string> base_url;
    Paths paths;
  };
  // Nearer keys come first: with its own "y" the file lists y and then x from b.json, which lies
  // over a.json. For ["./b.json", "./c.json"], c.json is first merged with its base a.json and the
  // result laid over b.json, so baseUrl is from-a and not from-b. In d.json a null baseUrl lets
  // b's through.
  const Case cases[] = {
      {R"({"extends": ["./a.json", "./b.json"]})", "from-b", {{"x", {"b-x"}}, {"y", {"a-y"}}}},
      {R"({"extends": ["./b.json", "./a.json"]})", "from-a", {{"x", {"a-x"}}, {"y", {"a-y"}}}},
      {R"({"extends": ["./a.json", "./b.json"],
          "compilerOptions": {"baseUrl": "own", "paths": {"y": ["own-y"]}}})",
       "own",
       {{"y", {"own-y"}}, {"x", {"b-x"}}}},
      // Entries that are not strings, or name no file, are passed over.
      {R"({"extends": [5, "./a.json", null, {"path": "./b.json"}, "./nope.json"]})",
       "from-a",
       {{"x", {"a-x"}}, {"y", {"a-y"}}}},
      {R"({"extends": []})", std::nullopt, {}},
      // A later entry's whole value wins over an earlier one's object.
      {R"({"extends": ["./a.json", "./off.json"]})", std::nullopt, {}},
      {R"({"extends": ["./off.json", "./a.json"]})", "from-a", {{"x", {"a-x"}}, {"y", {"a-y"}}}},
      // An entry with a chain of its own brings the chain, merged first.
      {R"({"extends": ["./b.json", "./c.json"]})",
       "from-a",
       {{"z", {"c-z"}}, {"x", {"a-x"}}, {"y", {"a-y"}}}},
      {R"({"extends": "./d.json"})", "from-b", {{"x", {"b-x"}}}},
      // The same file twice is no cycle.
      {R"({"extends": ["./a.json", "./a.json"]})", "from-a", {{"x", {"a-x"}}, {"y", {"a-y"}}}},
  };
  Resolver r{options(), fx.disk()};
  for (const Case& c : cases) {
    fx.write("tsconfig.json", c.text);
    changed(r, fx.path("tsconfig.json"));
    Result<TsConfig> got = load(r, fx.path("tsconfig.json"));
    ASSERT_TRUE(got) << c.text << ": " << message_of(got);
    EXPECT_EQ(got->base_url, c.base_url) << c.text;
    EXPECT_EQ(got->paths, c.paths) << c.text;
  }
}

TEST_P(TsLoad, ExtendsArrayErrorsAndGuards) {
  // Places each kind of failure behind a good entry, ok.json, except in first-error.json, where
  // two bad entries compete.
  MemoryTree fx({
      {"ok.json", R"({"compilerOptions": {"baseUrl": "ok"}})"},
      {"syntax.json", "{\n  \"a\": 1\n  \"b\": 2\n}"},
      {"cycle-a.json", R"({"extends": ["./ok.json", "./cycle-b.json"]})"},
      {"cycle-b.json", R"({"extends": ["./cycle-a.json"]})"},
      {"self.json", R"({"extends": ["./ok.json", "./self"]})"},
      {"ignored.json", R"({"extends": ["./ok.json", "gone-base"]})"},
      {"broken-base.json", R"({"extends": ["./ok.json", "./syntax.json"]})"},
      {"first-error.json", R"({"extends": ["gone-base", "./syntax.json"]})"},
  });
  // Built with append: g++ 12 at -O3 takes `"c" + std::to_string(i)` for
  // an overlapping copy.
  auto name = [](const char* stem, int i) {
    // stem is a C string, so this builds a std::string first and appends to it: name("c", 3) is
    // "c3.json".
    return std::string(stem).append(std::to_string(i)).append(".json");
  };
  // Each level also extends ok.json, so the files read add up to far more than the levels. The
  // error still comes at c63, which shows that the bound is on the length of one path through the
  // bases and not on the total.
  for (int i = 0; i < 70; ++i) {
    fx.write(
        name("c", i),
        std::string(R"({"extends": ["./ok.json", "./)").append(name("c", i + 1)).append("\"]}"));
  }
  fx.write("c70.json", "{}");
  // Each level names the next twice: the call's work budget ends it.
  for (int i = 0; i < 40; ++i) {
    // The path from d0 to d40 is 41 files long, under the bound of 64, so the length check does
    // not stop it. There are 2^40 such paths, though, so walking them all would not end in any
    // useful time.
    std::string next = std::string("./").append(name("d", i + 1));
    fx.write(
        name("d", i),
        std::string(R"({"extends": [")").append(next).append("\", \"").append(next).append("\"]}"));
  }
  fx.write("d40.json", "{}");

  ResolverOptions o = options();
  o.alias = {{"gone-base", std::nullopt}};
  o.extensions = {".json"};
  Resolver r(o, fx.disk());
  struct Case {
    const char* file;
    const char* want;  // with {root}
  };
  // Entries are taken in order and the first error ends the load: first-error.json reports the
  // ignored alias and not the syntax error behind it. A good entry before a bad one does not save
  // the load either.
  const Case cases[] = {
      {"cycle-a.json",
       "Extends cycle in {root}/cycle-b.json: ./cycle-a.json leads back to a file already being "
       "loaded"},
      {"self.json",
       "Extends cycle in {root}/self.json: ./self leads back to a file already being loaded"},
      {"ignored.json", "gone-base had been ignored in {root}/ignored.json"},
      {"broken-base.json",
       "Parse {root}/syntax.json failed. Error: Missing a comma or '}' after an object member at "
       "line 3, column 3"},
      {"first-error.json", "gone-base had been ignored in {root}/first-error.json"},
      {"c0.json", "Extends chain too long in {root}/c63.json: more than 64 files"},
  };
  for (const Case& c : cases) {
    Result<TsConfig> got = load(r, fx.path(c.file));
    EXPECT_FALSE(got) << c.file;
    EXPECT_EQ(message_of(got), with_root(fx, c.want)) << c.file;
  }
  Result<TsConfig> doubling = load(r, fx.path("d0.json"));
  ASSERT_FALSE(doubling);
  // Checked by kind and not by text, because where the budget runs out is not the point here.
  EXPECT_EQ(doubling.error().kind, ErrorKind::TooManyRewrites) << message_of(doubling);
  // Within the bound, siblings that share their bases load.
  fx.write("diamond.json", R"({"extends": ["./c60.json", "./c62.json"]})");
  // c62 to c70 are reached through both entries, once by way of c60 and once directly. A file met
  // again on another path is no cycle, and the repeats stay well within the budget. The baseUrl
  // comes from ok.json.
  Result<TsConfig> diamond = load(r, fx.path("diamond.json"));
  ASSERT_TRUE(diamond) << message_of(diamond);
  EXPECT_EQ(diamond->base_url, "ok");
}

// Without the file-system cache a file is read again only when its time
// moved, or while it is new enough that a change could have kept the time.
TEST(TsLoadLive, KeptWhileTheTimeHolds) {
  // Uses plain default options and sets file times by hand, so that the age of the tsconfig is the
  // only thing that decides whether it is read again.
  MemoryTree fx({{"a.js", ""}, {"b.js", ""}, {"c.js", ""}, {"d.js", ""}});
  // The targets passed in are single letters, so each version has the same size and only the time
  // and the content can differ.
  auto config = [&](const char* target) {
    fx.write("tsconfig.json",
             std::string(R"({"compilerOptions": {"baseUrl": ".", "paths": {"x": [")") + target +
                 R"("]}}})");
  };
  constexpr int64_t kLongAgo = 1'600'000'000'000'000'000;  // 2020, in nanoseconds
  ResolverOptions o;
  o.tsconfig_path = fx.path("tsconfig.json");
  Resolver r(o, fx.disk());
  config("a");
  // The time is set after the write, since writing the file moves it.
  fx.set_mtime_ns("tsconfig.json", kLongAgo);
  EXPECT_EQ(resolve_text(r, fx.root(), "x"), fx.path("a.js"));
  config("b");
  fx.set_mtime_ns("tsconfig.json", kLongAgo);
  EXPECT_EQ(resolve_text(r, fx.root(), "x"), fx.path("a.js")) << "the same old time: kept";
  // One second later is still long ago, so the new reading comes from the changed time and not
  // from the file being recent.
  fx.set_mtime_ns("tsconfig.json", kLongAgo + 1'000'000'000);
  EXPECT_EQ(resolve_text(r, fx.root(), "x"), fx.path("b.js")) << "the time moved: read again";
  // Taken once and used for both writes below, so the two versions carry exactly the same time.
  // The last answer can then be d.js only if the file was read again without a change of time.
  // These steps have to run while that time still counts as new.
  int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  config("c");
  fx.set_mtime_ns("tsconfig.json", now);
  EXPECT_EQ(resolve_text(r, fx.root(), "x"), fx.path("c.js"));
  config("d");
  fx.set_mtime_ns("tsconfig.json", now);
  EXPECT_EQ(resolve_text(r, fx.root(), "x"), fx.path("d.js")) << "a new file is read each time";
}

// With the file-system cache a file holds until a purge of its path.
TEST(TsLoadKept, CacheModeHoldsUntilPurge) {
  // The tsconfig holds the paths and base.json the baseUrl, so a stale copy of either file shows
  // in the answer for "x".
  MemoryTree fx({{"a.js", ""}, {"b.js", ""}, {"c.js", ""}, {"base.json", "{}"}});
  auto config = [&](const char* file, const char* target) {
    fx.write(file,
             std::string(R"({"extends": "./base.json", "compilerOptions": {"paths": {"x": [")") +
                 target + R"("]}}})");
  };
  config("tsconfig.json", "a");
  // Replaces the fixture's "{}" before the resolver exists, so the first reading already sees the
  // baseUrl.
  fx.write("base.json", R"({"compilerOptions": {"baseUrl": "."}})");
  ResolverOptions o;
  o.tsconfig_path = fx.path("tsconfig.json");
  o.file_system_cache = true;
  Resolver r(o, fx.disk());
  // The steps build on one another through the one resolver and the files on disk. Moving or
  // dropping one changes what the later ones should give.
  struct Step {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> purged;  // none: no purge
    const char* want;                 // below the root, or "error: ..."
  };
  // The edit to "b" stays unseen until its own path is purged; a purge of b.js does not help. The
  // same goes for the base: with baseUrl "none" the target would be none/b, which does not exist,
  // but that shows only once the root is purged, which covers the files in it. The last step
  // purges base.json alone, and the config that extends it follows.
  const Step steps[] = {
      {"first", [] {}, {}, "a.js"},
      {"edited, no purge", [&] { config("tsconfig.json", "b"); }, {}, "a.js"},
      {"another path purged", [] {}, {fx.path("b.js")}, "a.js"},
      {"its path purged", [] {}, {fx.path("tsconfig.json")}, "b.js"},
      {"base edited",
       [&] { fx.write("base.json", R"({"compilerOptions": {"baseUrl": "none"}})"); },
       {},
       "b.js"},
      {"base purged as its directory", [] {}, {fx.root()}, "error: Resolve 'x' failed in '{root}'"},
      {"base back",
       [&] { fx.write("base.json", R"({"compilerOptions": {"baseUrl": "."}})"); },
       {fx.path("base.json")},
       "b.js"},
  };
  for (const Step& s : steps) {
    s.change();
    // The purge comes after the change and before the request, so the next reading finds the new
    // text. Steps with an empty list make no call at all, which is what tests that the old answer
    // is kept.
    if (!s.purged.empty()) r.cache().purge(&s.purged);
    // As in the tables above, a leading 'e' marks an error text, so no wanted path may begin with
    // that letter.
    std::string want = s.want[0] == 'e' ? with_root(fx, s.want) : fx.path(s.want);
    EXPECT_EQ(resolve_text(r, fx.root(), "x"), want) << s.name;
  }
}

}  // namespace
}  // namespace modpath
