// What the caches hold: nothing grows per call once everything is learned,
// and what a parsed package.json and a cached directory cost.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"

namespace modpath {
namespace {

using testing::Fixture;
using testing::resolve_text;

const std::pair<std::string, std::string> kTree[] = {
    {"package.json", R"({"name": "app", "imports": {"#internal": "./src/internal.js"}})"},
    {"src/index.js", ""},
    {"src/internal.js", ""},
    {"src/util.js", ""},
    {"src/lib/index.js", ""},
    {"node_modules/plain/package.json", R"({"name": "plain", "main": "lib/entry.js"})"},
    {"node_modules/plain/lib/entry.js", ""},
    {"node_modules/plain/lib/other.js", ""},
    {"node_modules/index-only/index.js", ""},
    {"node_modules/cond/package.json", R"({"name": "cond", "exports": {
       ".": {"import": "./esm.mjs", "node": "./node.js"}, "./feature": "./feature.js"}})"},
    {"node_modules/cond/node.js", ""},
    {"node_modules/cond/esm.mjs", ""},
    {"node_modules/cond/feature.js", ""},
    {"node_modules/@scope/pkg/package.json", R"({"name": "@scope/pkg", "main": "main.js",
       "imports": {"#dep": "./dep.js"}})"},
    {"node_modules/@scope/pkg/main.js", ""},
    {"node_modules/@scope/pkg/dep.js", ""},
    {"node_modules/@scope/pkg/lib/use.js", ""},
    {"node_modules/outer/package.json", R"({"name": "outer", "main": "lib"})"},
    {"node_modules/outer/lib/index.js", ""},
    {"node_modules/outer/node_modules/inner/package.json", R"({"main": "inner.js"})"},
    {"node_modules/outer/node_modules/inner/inner.js", ""},
};

size_t description_file_count() {
  size_t n = 0;
  for (const auto& [path, content] : kTree) n += path.ends_with("package.json");
  return n;
}

struct Query {
  const char* base;
  const char* request;
};

// Found files, errors, every kind of request, and spellings with `.` and `..`.
const Query kQueries[] = {
    {"src", "./util"},
    {"src", "./util.js?x#y"},
    {"src", "./lib"},
    {"src", "../src/./util"},
    {"src", "./missing"},
    {"src", "#internal"},
    {"src", "#missing"},
    {"src", "plain"},
    {"src", "plain/lib/other"},
    {"src", "plain/missing"},
    {"src", "index-only"},
    {"src", "cond"},
    {"src", "cond/feature"},
    {"src", "cond/unexported"},
    {"src", "@scope/pkg"},
    {"node_modules/@scope/pkg/lib", "#dep"},
    {"node_modules/@scope/pkg/lib", ".."},
    {"src", "outer"},
    {"node_modules/outer/lib", "inner"},
    {"src", "not-installed"},
    {"", "./node_modules/plain"},
    {"", "./node_modules/./plain/lib/../lib/entry"},
};

struct Sizes {
  size_t descriptions, exports_trees, imports_trees, modified_times;
  size_t stats, real_paths, answers;
  bool operator==(const Sizes&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sizes& s) {
  return os << "descriptions " << s.descriptions << ", exports_trees " << s.exports_trees
            << ", imports_trees " << s.imports_trees << ", modified_times " << s.modified_times
            << ", stats " << s.stats << ", real_paths " << s.real_paths << ", answers "
            << s.answers;
}

Sizes sizes_of(const Resolver& r) {
  ResolverCache::Sizes c = r.cache().sizes();
  return {c.records, c.exports_trees, c.imports_trees, r.modified_times().size(),
          c.facts,   c.final_paths,   r.kept_answers()};
}

std::vector<std::string> one_round(const Fixture& fx, const Resolver& r) {
  std::vector<std::string> answers;
  for (const Query& q : kQueries) answers.push_back(resolve_text(r, fx.path(q.base), q.request));
  return answers;
}

TEST(MemoryCache, NothingGrowsPerCall) {
  Fixture fx;
  for (const auto& [path, content] : kTree) fx.write(path, content);
  for (bool fs_cache : {false, true}) {
    ResolverOptions o;
    o.file_system_cache = fs_cache;
    Resolver r(o);
    std::vector<std::string> first = one_round(fx, r);
    // Answers are kept from the second time they are asked.
    EXPECT_EQ(one_round(fx, r), first);
    Sizes after_first = sizes_of(r);
    EXPECT_GT(after_first.descriptions, 0u);
    EXPECT_GT(after_first.exports_trees, 0u);
    EXPECT_GT(after_first.imports_trees, 0u);
    for (int round = 3; round <= 200; ++round) {
      std::vector<std::string> again = one_round(fx, r);
      if (round == 200) {
        EXPECT_EQ(again, first) << "file-system cache " << fs_cache;
      }
    }
    EXPECT_EQ(sizes_of(r), after_first) << "file-system cache " << fs_cache;
  }
}

// Each description file is recorded once, however the steps spell its path
// (`node_modules/plain` by module lookup, `node_modules/./plain` by the
// directory step, `src/./lib` for a relative request). A path through `..`
// is left out: by the path rules it names another directory (a link may
// stand before the `..`), so it has records of its own.
// What a resolver and its cache report holding grows as they learn and
// falls back when the cache is purged.
TEST(MemoryCache, ReportedBytesFollowWhatIsKept) {
  Fixture fx;
  for (const auto& [path, content] : kTree) fx.write(path, content);
  ResolverOptions o;
  o.file_system_cache = true;
  Resolver r(o);
  size_t empty_cache = r.cache().approx_bytes();
  size_t empty_resolver = r.approx_bytes();
  one_round(fx, r);
  one_round(fx, r);
  size_t grown = r.cache().approx_bytes();
  EXPECT_GT(grown, empty_cache + 10 * 1000);
  EXPECT_GT(r.approx_bytes(), empty_resolver);
  // A purge forgets the facts and records; the shared field trees stay.
  r.cache().purge(nullptr);
  EXPECT_LT(r.cache().approx_bytes(), grown / 2);
}

TEST(MemoryCache, OneTimeRecordPerDescriptionFile) {
  Fixture fx;
  for (const auto& [path, content] : kTree) fx.write(path, content);
  Resolver r{ResolverOptions{}};
  for (const Query& q : kQueries) {
    if (std::string(q.request).find("..") != std::string::npos) continue;
    resolve_text(r, fx.path(q.base), q.request);
  }
  EXPECT_EQ(r.modified_times().size(), description_file_count());
}

// --- What the caches cost -----------------------------------------------------

size_t heap_in_use() {
#if defined(_WIN32) || !defined(__GLIBC__)
  // No figures of the C heap on Windows or musl: heap_figures_work() then says so.
  return 0;
#else
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// Under a sanitizer another allocator serves the program and glibc's
// figures stand still.
bool heap_figures_work() {
  size_t before = heap_in_use();
  char* volatile block = static_cast<char*>(std::malloc(1 << 20));
  block[0] = 1;
  bool seen = heap_in_use() >= before + (1 << 20);
  std::free(block);
  return seen;
}

// A package.json as npm packages ship it, about 1.2 KB. With `own_exports`
// its exports name a subpath after the package, so no two packages share an
// exports tree; otherwise every package has the same exports text.
std::string typical_package_json(const std::string& n, int i, bool own_exports) {
  std::string deps;
  for (int d = 0; d < 12; ++d) {
    char dep[64];
    std::snprintf(dep, sizeof dep, "%s\"dep-%04d\": \"^%d.%d.0\"", d ? ", " : "",
                  (i + d * 37) % 2000, d + 1, i % 10);
    deps += dep;
  }
  std::string feature = own_exports ? n + "-feature" : "feature";
  return R"({
  "name": ")" +
         n + R"(",
  "version": "1.)" +
         std::to_string(i % 50) + R"(.3",
  "description": "A small library that does one thing well, number )" +
         std::to_string(i) + R"(",
  "keywords": ["util", "helper", "node", "browser"],
  "license": "MIT",
  "author": "Someone <someone@example.com>",
  "repository": {"type": "git", "url": "https://example.com/)" +
         n + R"(.git"},
  "main": "./dist/index.cjs",
  "module": "./dist/index.mjs",
  "types": "./dist/index.d.ts",
  "sideEffects": false,
  "exports": {
    ".": {"types": "./dist/index.d.ts", "import": "./dist/index.mjs", "require": "./dist/index.cjs",
          "default": "./dist/index.cjs"},
    "./)" +
         feature + R"(": {"import": "./dist/feature.mjs", "default": "./dist/feature.cjs"},
    "./package.json": "./package.json"
  },
  "files": ["dist", "README.md"],
  "scripts": {"build": "tsc -p .", "test": "node --test", "lint": "eslint src"},
  "engines": {"node": ">=18"},
  "dependencies": {)" +
         deps + R"(},
  "devDependencies": {"typescript": "^5.4.0", "eslint": "^9.0.0"}
})";
}

std::string numbered(const char* prefix, int i) {
  char text[64];
  std::snprintf(text, sizeof text, "%s-%04d", prefix, i);
  return text;
}

// Not a check of absolute numbers: it reports what the caches cost (see the
// docs/memory.md) and checks that every record was kept.
TEST(MemoryFigures, PerPackageJsonAndPerDirectory) {
  if (!heap_figures_work()) GTEST_SKIP() << "mallinfo2 does not see this program's allocator";
  constexpr int kCount = 2000;
  Fixture fx;
  size_t json_bytes = 0;
  for (int i = 0; i < kCount; ++i) {
    for (bool own : {true, false}) {
      std::string name = numbered(own ? "pkg" : "same", i);
      std::string text = typical_package_json(name, i, own);
      json_bytes += text.size();
      fx.write("node_modules/" + name + "/package.json", text);
      fx.write("node_modules/" + name + "/dist/index.cjs", "");
    }
    fx.write("dirs/" + numbered("d", i) + "/index.js", "");
  }
  json_bytes /= 2 * kCount;
  fx.write("node_modules/warm/index.js", "");
  fx.write("dirs/warm/index.js", "");

  struct Figure {
    double own_exports, shared_exports, directory;
  };
  auto measure = [&](bool fs_cache, Figure& f) {
    ResolverOptions o;
    o.file_system_cache = fs_cache;
    Resolver r(o);
    // The root chain (no package.json up to /) is cached by the first calls.
    EXPECT_EQ(resolve_text(r, fx.root(), "warm"), fx.path("node_modules/warm/index.js"));
    EXPECT_EQ(resolve_text(r, fx.root(), "./dirs/warm"), fx.path("dirs/warm/index.js"));

    std::vector<Sizes> sizes{sizes_of(r)};
    std::vector<size_t> heap{heap_in_use()};
    for (const char* prefix : {"pkg", "same"}) {
      for (int i = 0; i < kCount; ++i) {
        std::string name = numbered(prefix, i);
        ASSERT_EQ(resolve_text(r, fx.root(), name),
                  fx.path("node_modules/" + name + "/dist/index.cjs"));
      }
      heap.push_back(heap_in_use());
      sizes.push_back(sizes_of(r));
    }
    for (int i = 0; i < kCount; ++i) {
      std::string dir = "dirs/" + numbered("d", i);
      ASSERT_EQ(resolve_text(r, fx.root(), "./" + dir), fx.path(dir + "/index.js"));
    }
    heap.push_back(heap_in_use());
    sizes.push_back(sizes_of(r));

    // Every package was parsed and kept once; only one exports tree is
    // added for the packages that share their exports text.
    EXPECT_GE(sizes[1].descriptions - sizes[0].descriptions, size_t{kCount});
    EXPECT_EQ(sizes[1].exports_trees - sizes[0].exports_trees, size_t{kCount});
    EXPECT_GE(sizes[2].descriptions - sizes[1].descriptions, size_t{kCount});
    EXPECT_EQ(sizes[2].exports_trees - sizes[1].exports_trees, 1u);
    // Every directory is remembered as having no description file.
    EXPECT_GE(sizes[3].descriptions - sizes[2].descriptions, size_t{kCount});
    for (size_t k = 1; k < heap.size(); ++k) EXPECT_GT(heap[k], heap[k - 1]);
    auto per = [&](size_t k) { return static_cast<double>(heap[k] - heap[k - 1]) / kCount; };
    f = {per(1), per(2), per(3)};
    std::printf(
        "[ memory   ] file-system cache %-3s: per parsed package.json (%zu bytes of JSON) %6.0f "
        "bytes with its own exports, %6.0f with shared exports; per cached directory %5.0f\n",
        fs_cache ? "on" : "off", json_bytes, f.own_exports, f.shared_exports, f.directory);
    std::printf("[ memory   ]   entries at the end: %s\n",
                ::testing::PrintToString(sizes.back()).c_str());
  };
  Figure off{}, on{};
  measure(false, off);
  measure(true, on);
  // A record costs more than nothing and less than many copies of its text;
  // a shared tree makes a record cheaper.
  EXPECT_GT(off.shared_exports, 0.0);
  EXPECT_LT(off.own_exports, 20.0 * static_cast<double>(json_bytes));
  EXPECT_LT(off.shared_exports, off.own_exports);
  EXPECT_GT(off.directory, 0.0);
  EXPECT_GT(on.directory, 0.0);
}

}  // namespace
}  // namespace modpath
