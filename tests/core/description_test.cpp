// Description files: parsing, their messages, discovery, the freshness rule
// and sharing through the cache; side-effects answers.
#include "cache.h"
#include "description/lookup.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace modpath {
namespace {

using testing::Fixture;
using testing::Found;
using testing::found_kind;
using testing::lookup_description;
using testing::MemoryTree;
using testing::record_of;
using testing::resolve_text;

// File times are counted in nanoseconds here.
constexpr int64_t kSecond = 1'000'000'000;
// A fixed time on a whole second. Tests set it on the file themselves, so the differences they
// check do not depend on the clock or on how fast they run.
constexpr int64_t kBaseTime = 1'700'000'000 * kSecond;

MODPATH_IN_BOTH_MODES(DescriptionParse);
MODPATH_IN_BOTH_MODES(SideEffectsQuery);

// The package.json text is a std::string because one case builds its nesting from repeated
// brackets.
struct MessageCase {
  const char* name;
  std::string package_json;
  std::string want;  // "{file}" stands for the package.json path
};

// Every document-level failure reaches the caller of resolve, also for a
// relative request that would have been found without the description file.
TEST_P(DescriptionParse, MessagesThroughResolve) {
  const MessageCase cases[] = {
      {"invalid UTF-8", "{\"name\": \"\xff\"}", "Open {file} failed"},
      {"empty file", "", "Parse {file} failed"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "Parse {file} failed"},
      {"trailing garbage", "{} x", "Parse {file} failed"},
      {"comment", "{} // no", "Parse {file} failed"},
      {"nesting too deep", std::string(128, '[') + std::string(128, ']'), "Parse {file} failed"},
      {"sideEffects string", R"({"sideEffects": "*.css"})",
       "sideEffects in {file} had unexpected value \"*.css\""},
      {"sideEffects array with number", R"({"sideEffects": ["a.js", 1, null]})",
       "sideEffects in {file} had unexpected value 1"},
      {"sideEffects null", R"({"sideEffects": null})",
       "sideEffects in {file} had unexpected value null"},
      {"sideEffects object", R"({"sideEffects": {"a": [1, "x"]}})",
       "sideEffects in {file} had unexpected value {\"a\":[1,\"x\"]}"},
      {"exports mixing", R"({"exports": {".": "./a.js", "import": "./b.js"}})",
       "Export field key can't mixed relative path and conditional object"},
      {"exports bad key", R"({"exports": {"./a": "./a.js", "../b": "./b.js", ".x": "./c"}})",
       "Export field key should be relative path and start with \"./\", but got ../b"},
      {"imports without #", R"({"imports": {"x": "./x.js"}})",
       "Imports field key should start with #, but got x"},
      {"imports #", R"({"imports": {"#": "./x.js"}})",
       "Imports field key should have at least 2 characters, but got #"},
      {"imports #/", R"({"imports": {"#/x": "./x.js"}})",
       "Import field key should not start with #/, but got #/x"},
  };
  for (const MessageCase& c : cases) {
    MemoryTree fx({{"package.json", c.package_json}, {"a.js", ""}});
    Resolver r{options(), fx.disk()};
    std::string want = c.want;
    if (size_t at = want.find("{file}"); at != std::string::npos)
      want.replace(at, 6, fx.path("package.json"));
    EXPECT_EQ(resolve_text(r, fx.root(), "./a"), "error: " + want) << c.name;
  }
}

TEST_P(DescriptionParse, RecordFields) {
  MemoryTree fx({{"package.json", R"({
    "name": 5,
    "browser": {"./a.js": false, "b": "./c.js", "d": 1, "e": true, "f": null},
    "sideEffects": []
  })"}});
  Resolver r{options(), fx.disk()};
  Result<DescriptionRef> got = lookup_description(r, fx.root());
  ASSERT_EQ(found_kind(got), Found::Record);
  const DescriptionFile& d = *record_of(got);
  EXPECT_FALSE(d.name.has_value());
  ASSERT_EQ(d.browser_map.size(), 2u);
  EXPECT_EQ(d.browser_map[0].first, "./a.js");
  EXPECT_FALSE(d.browser_map[0].second.has_value());
  EXPECT_EQ(d.browser_map[1].first, "b");
  EXPECT_EQ(d.browser_map[1].second, "./c.js");
  ASSERT_TRUE(d.side_effects.has_value());
  EXPECT_EQ(std::get<std::vector<std::string>>(*d.side_effects), std::vector<std::string>{});
  EXPECT_EQ(d.dir, fx.root());
}

TEST_P(DescriptionParse, ArrayRootAndStringBrowser) {
  for (const char* doc : {"[1, 2]", R"({"browser": "./b.js", "name": "x"})"}) {
    MemoryTree fx({{"package.json", doc}});
    Resolver r{options(), fx.disk()};
    Result<DescriptionRef> got = lookup_description(r, fx.root());
    ASSERT_EQ(found_kind(got), Found::Record) << doc;
    EXPECT_TRUE(record_of(got)->browser_map.empty()) << doc;
    EXPECT_EQ(record_of(got)->string_field("name"),
              doc[0] == '[' ? std::nullopt : std::optional<std::string_view>("x"))
        << doc;
  }
}

// A repeated member takes its last value, whatever the kinds of the values.
TEST_P(DescriptionParse, RepeatedMembersTakeTheLastValue) {
  struct Case {
    const char* package_json;
    const char* want;
  };
  const Case cases[] = {
      {R"({"main": "./a.js", "main": "./b.js"})", "{root}/b.js"},
      {R"({"main": "./a.js", "main": {"x": 1}})", "{root}/index.js"},
      {R"({"main": ["./a.js"], "main": "./b.js"})", "{root}/b.js"},
      {R"({"exports": {".": "./a.js"}, "exports": "./b.js"})", "{root}/b.js"},
      {R"({"exports": "./b.js", "exports": {".": "./a.js"}})", "{root}/a.js"},
      {R"({"exports": {".": "./a.js"}, "exports": null})", "{root}/index.js"},
      {R"({"big": 1e400, "exports": {".": "./b.js"}, "main": "./a.js"})", "{root}/b.js"},
  };
  for (const Case& c : cases) {
    MemoryTree fx({{"node_modules/p/package.json", c.package_json},
                   {"node_modules/p/a.js", ""},
                   {"node_modules/p/b.js", ""},
                   {"node_modules/p/index.js", ""}});
    Resolver r{options(), fx.disk()};
    std::string want = c.want;
    want = testing::native(want.replace(0, 6, fx.path("node_modules/p")));
    EXPECT_EQ(resolve_text(r, fx.root(), "p"), want) << c.package_json;
  }
}

TEST_P(DescriptionParse, FieldTreesSharedByText) {
  MemoryTree fx({{"a/package.json", R"({"exports": {"./x": "./x.js", "./y": "./y.js"}})"},
                 {"b/package.json", R"({"exports": {"./x": "./x.js", "./y": "./y.js"}})"},
                 {"c/package.json", R"({"exports": {"./y": "./y.js", "./x": "./x.js"}})"},
                 {"d/package.json", R"({"exports": {"./bad": "../x"}, "sideEffects": "x",
                                     "imports": {"#i": "./i.js"}})"}});
  Resolver r{options(), fx.disk()};
  auto a = lookup_description(r, fx.path("a"));
  auto b = lookup_description(r, fx.path("b"));
  auto c = lookup_description(r, fx.path("c"));
  ASSERT_TRUE(record_of(a) && record_of(b) && record_of(c));
  EXPECT_EQ(record_of(a)->exports.get(), record_of(b)->exports.get());
  EXPECT_NE(record_of(a)->exports.get(), record_of(c)->exports.get());
  EXPECT_EQ(r.cache().sizes().exports_trees, 2u);
  // A document that fails late still leaves its trees in the cache.
  EXPECT_EQ(found_kind(lookup_description(r, fx.path("d"))), Found::Error);
  EXPECT_EQ(r.cache().sizes().exports_trees, 3u);
  EXPECT_EQ(r.cache().sizes().imports_trees, 1u);
}

TEST(DescriptionDiscovery, WalksUpAndCachesAbsence) {
  MemoryTree fx(
      {{"pkg/package.json", R"({"name": "pkg"})"}, {"pkg/lib/deep/x.js", ""}, {"bare/d/e/", ""}});
  Resolver r{ResolverOptions{}, fx.disk()};
  // A file or a missing path answers for the nearest existing directory.
  for (const char* rel : {"pkg/lib/deep/x.js", "pkg/lib/deep", "pkg/lib/missing/more", "pkg"}) {
    Result<DescriptionRef> got = lookup_description(r, fx.path(rel));
    ASSERT_EQ(found_kind(got), Found::Record) << rel;
    EXPECT_EQ(record_of(got)->dir, fx.path("pkg")) << rel;
  }
  // Intermediate directories are not cached; the package directory is.
  EXPECT_FALSE(r.cache().record(fx.path("pkg/lib")).has_value());
  EXPECT_TRUE(r.cache().record(fx.path("pkg/")).has_value());

  // Assuming nothing above the temp dir has a package.json.
  if (found_kind(lookup_description(r, fx.path("bare/d/e"))) == Found::None) {
    for (const char* rel : {"bare/d/e", "bare/d", "bare", ""}) {
      auto cached = r.cache().record(fx.path(rel));
      ASSERT_TRUE(cached.has_value()) << rel;
      EXPECT_EQ(*cached, nullptr) << rel;
    }
    // Created later in an ancestor of directories cached as absent: they
    // still answer none.
    fx.write("bare/package.json", R"({"name": "ancestor"})");
    EXPECT_EQ(found_kind(lookup_description(r, fx.path("bare/d/e"))), Found::None);
    // Created later right in one of them: found, as no time is recorded for it.
    fx.write("bare/d/package.json", R"({"name": "late"})");
    Result<DescriptionRef> late = lookup_description(r, fx.path("bare/d"));
    ASSERT_EQ(found_kind(late), Found::Record);
    EXPECT_EQ(record_of(late)->name, "late");
  }
  EXPECT_EQ(found_kind(lookup_description(r, "no/such/relative/dir")), Found::NotFound);
}

TEST(DescriptionDiscovery, DeletedFileGovernsNothing) {
  MemoryTree fx({{"package.json", R"({"name": "parent"})"},
                 {"sub/package.json", R"({"name": "gone"})"},
                 {"alone/package.json", R"({"name": "alone"})"}});
  Resolver r{ResolverOptions{}, fx.disk()};
  ASSERT_EQ(record_of(lookup_description(r, fx.path("sub")))->name, "gone");
  fx.remove("sub/package.json");
  // The next lookup finds the one above, as a first lookup would.
  Result<DescriptionRef> again = lookup_description(r, fx.path("sub"));
  ASSERT_EQ(found_kind(again), Found::Record);
  EXPECT_EQ(record_of(again)->name, "parent");
  EXPECT_EQ(record_of(again)->dir, fx.root());
  // Deleted with none above it (the parent's is gone too): none up to the root, assuming
  // nothing above the temp dir has a package.json.
  fx.remove("package.json");
  if (found_kind(lookup_description(r, fx.path("alone/x"))) == Found::Record) {
    fx.remove("alone/package.json");
    Result<DescriptionRef> none = lookup_description(r, fx.path("alone"));
    EXPECT_NE(found_kind(none), Found::Record);
  }
}

// How a description file changed between two lookups, and whether the second
// one reads it again. Only a change that no stat can see (same time, size and
// file) leaves the record in place.
struct FreshnessCase {
  const char* name;
  int64_t delta_ns;  // new time minus the recorded one
  const char* text;  // the new content; "old" and "new" are of one length
  bool replace;      // written to another file first, then renamed over it
  const char* seen;  // the name the second lookup answers with
};

TEST(DescriptionFreshness, Table) {
  const FreshnessCase cases[] = {
    {"nothing a stat reports changed", 0, R"({"name": "new"})", false, "old"},
    {"forward by 1 ms, same size", 1'000'000, R"({"name": "new"})", false, "new"},
    {"forward by 100 ns, same size", 100, R"({"name": "new"})", false, "new"},
    {"forward by 0.999 s", kSecond - 1'000'000, R"({"name": "new"})", false, "new"},
    {"forward by 1 s", kSecond, R"({"name": "new"})", false, "new"},
    {"forward by 5 s", 5 * kSecond, R"({"name": "new"})", false, "new"},
    {"backwards by 1 ms", -1'000'000, R"({"name": "new"})", false, "new"},
    {"backwards by a day", -86'400 * kSecond, R"({"name": "new"})", false, "new"},
    {"same time, other size", 0, R"({"name": "newer"})", false, "newer"},
#if !defined(_WIN32)
    // A stat by name on Windows gives no file index, and NTFS carries the creation time
    // that stands in for it over to a file renamed over another.
    {"same time and size, another file renamed over it", 0, R"({"name": "new"})", true, "new"},
#endif
  };
  for (const FreshnessCase& c : cases) {
    Fixture fx({{"package.json", R"({"name": "old"})"}});
    fx.set_mtime_ns("package.json", kBaseTime);
    Resolver r{ResolverOptions{}};
    ASSERT_EQ(record_of(lookup_description(r, fx.root()))->name, "old") << c.name;
    if (c.replace) {
      fx.write("next.json", c.text);
      fx.set_mtime_ns("next.json", kBaseTime + c.delta_ns);
      std::filesystem::rename(fx.path("next.json"), fx.path("package.json"));
    } else {
      fx.write("package.json", c.text);
      fx.set_mtime_ns("package.json", kBaseTime + c.delta_ns);
    }
    Result<DescriptionRef> got = lookup_description(r, fx.root());
    ASSERT_EQ(found_kind(got), Found::Record) << c.name;
    EXPECT_EQ(*record_of(got)->name, c.seen) << c.name;
  }
}

TEST(DescriptionFreshness, FailedReparseKeepsOldRecordWithinTolerance) {
  MemoryTree fx({{"package.json", R"({"name": "good"})"}, {"a.js", ""}});
  fx.set_mtime_ns("package.json", kBaseTime);
  Resolver r{ResolverOptions{}, fx.disk()};
  ASSERT_EQ(record_of(lookup_description(r, fx.root()))->name, "good");
  fx.write("package.json", "{broken");
  fx.set_mtime_ns("package.json", kBaseTime + 2 * kSecond);
  Result<DescriptionRef> bad = lookup_description(r, fx.root());
  EXPECT_EQ(found_kind(bad), Found::Error);
  EXPECT_EQ(bad.error().message, "Parse " + fx.path("package.json") + " failed");
  // The time of the broken file is recorded: the old record answers again.
  Result<DescriptionRef> after = lookup_description(r, fx.root());
  ASSERT_EQ(found_kind(after), Found::Record);
  EXPECT_EQ(record_of(after)->name, "good");
}

TEST(DescriptionCache, SharedCacheHoldsOneRecord) {
  MemoryTree fx({{"package.json", R"({"name": "shared"})"}});
  fx.set_mtime_ns("package.json", kBaseTime);
  ResolverOptions o;
  o.external_cache = new_cache();
  Resolver a(o, fx.disk()), b(o, fx.disk());
  DescriptionRef first = record_of(lookup_description(a, fx.root()));
  EXPECT_EQ(record_of(lookup_description(a, fx.root())), first);
  // The second resolver has no time recorded: it parses once and replaces
  // the shared entry, which the first then sees.
  DescriptionRef second = record_of(lookup_description(b, fx.root()));
  EXPECT_NE(second, first);
  EXPECT_EQ(record_of(lookup_description(b, fx.root())), second);
  EXPECT_EQ(record_of(lookup_description(a, fx.root())), second);
  EXPECT_EQ(a.cache().sizes().records, b.cache().sizes().records);
  EXPECT_EQ(a.modified_times().size(), 1u);
  EXPECT_EQ(b.modified_times().size(), 1u);

  Resolver c{ResolverOptions{}, fx.disk()}, d{ResolverOptions{}, fx.disk()};
  DescriptionRef in_c = record_of(lookup_description(c, fx.root()));
  EXPECT_NE(record_of(lookup_description(d, fx.root())), in_c);
  EXPECT_EQ(record_of(lookup_description(c, fx.root())), in_c);
}

// An empty want means that a description file was found but has no sideEffects key.
struct SideEffectsCase {
  const char* name;
  std::string package_json;
  const char* query;  // path below the fixture root
  std::optional<SideEffects> want;
};

TEST_P(SideEffectsQuery, Table) {
  const SideEffectsCase cases[] = {
      {"false", R"({"sideEffects": false})", "", SideEffects{false}},
      {"true, from a file below", R"({"sideEffects": true})", "lib/x.js", SideEffects{true}},
      {"list in order", R"({"sideEffects": ["b.css", "a.css"]})", "lib",
       SideEffects{std::vector<std::string>{"b.css", "a.css"}}},
      {"empty list", R"({"sideEffects": []})", "", SideEffects{std::vector<std::string>{}}},
      {"no key", R"({"name": "x"})", "lib/x.js", std::nullopt},
  };
  for (const SideEffectsCase& c : cases) {
    MemoryTree fx({{"package.json", c.package_json}, {"lib/x.js", ""}});
    Resolver r{options(), fx.disk()};
    Result<std::optional<SideEffectsAnswer>> got = load_side_effects(r, fx.path(c.query));
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    ASSERT_TRUE(got->has_value()) << c.name;
    EXPECT_EQ((*got)->side_effects, c.want) << c.name;
    EXPECT_EQ((*got)->pkg_file_path, fx.path("package.json")) << c.name;
  }
}

TEST_P(SideEffectsQuery, NearestFileCountsAndErrors) {
  MemoryTree fx({{"package.json", R"({"sideEffects": false})"},
                 {"inner/package.json", R"({"name": "inner"})"},
                 {"broken/package.json", "{"}});
  Resolver r{options(), fx.disk()};
  Result<std::optional<SideEffectsAnswer>> inner = load_side_effects(r, fx.path("inner/x.js"));
  ASSERT_TRUE(inner && inner->has_value());
  EXPECT_FALSE((*inner)->side_effects.has_value());
  EXPECT_EQ((*inner)->pkg_file_path, fx.path("inner/package.json"));
  Result<std::optional<SideEffectsAnswer>> broken = load_side_effects(r, fx.path("broken"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "Parse " + fx.path("broken/package.json") + " failed");
  Result<std::optional<SideEffectsAnswer>> missing = load_side_effects(r, "no/such/relative");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Load side effects of 'no/such/relative' failed: no directory on its way up exists");
}

}  // namespace
}  // namespace modpath
