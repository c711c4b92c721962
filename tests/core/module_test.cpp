// Directories (main fields, main files) and module lookup in node_modules.
#include <gtest/gtest.h>

#include "fixture.h"

namespace modpath {
namespace {

using testing::Fixture;
using testing::resolve_text;

struct Case {
  const char* name;
  const char* base;  // below the fixture root
  const char* request;
  const char* want;  // below the fixture root, or "error: ..." with {root}
};

std::string expand(const Fixture& fx, const char* want) {
  std::string w = want;
  if (w.starts_with("error: ")) {
    w = testing::with_root_text(fx.root(), w);
    return w;
  }
  return fx.path(w);
}

TEST(ResolveDirectory, MainFieldsAndFiles) {
  Fixture fx({
      {"main-file/package.json", R"({"main": "lib/index.js"})"},
      {"main-file/lib/index.js", ""},
      {"main-dir/package.json", R"({"main": "lib"})"},
      {"main-dir/lib/index.js", ""},
      {"main-dot/package.json", R"({"main": ".", "module": "./m.js"})"},
      {"main-dot/index.js", ""},
      {"main-dot/m.js", ""},
      {"main-dot-slash/package.json", R"({"main": "./"})"},
      {"main-dot-slash/index.json", ""},
      {"main-missing/package.json", R"({"main": "./nope.js"})"},
      {"main-missing/index.js", ""},
      {"main-number/package.json", R"({"main": 3, "browser": {"a": "b"}})"},
      {"main-number/index.js", ""},
      {"main-empty/package.json", R"({"main": ""})"},
      {"main-empty/index.js", ""},
      {"main-self/package.json", R"({"main": "./."})"},
      {"main-self/index.js", ""},
      {"main-chain/package.json", R"({"main": "./sub"})"},
      {"main-chain/sub/package.json", R"({"main": "../"})"},
      {"main-chain/index.js", ""},
      {"no-own-desc/package.json", R"({"main": "x.js"})"},
      {"no-own-desc/sub/index.js", ""},
      {"nothing/package.json", R"({"main": "x.js"})"},
      {"nothing/readme.md", ""},
  });
  const Case cases[] = {
      {"main to a file", "", "./main-file", "main-file/lib/index.js"},
      {"main to a directory", "", "./main-dir", "main-dir/lib/index.js"},
      {"main '.' stops the main fields", "", "./main-dot", "main-dot/index.js"},
      {"main './' uses main files", "", "./main-dot-slash", "main-dot-slash/index.json"},
      {"missing main: main file", "", "./main-missing", "main-missing/index.js"},
      {"non-string main skipped", "", "./main-number", "main-number/index.js"},
      {"empty main leads back: main file", "", "./main-empty", "main-empty/index.js"},
      {"'./.' main leads back: main file", "", "./main-self", "main-self/index.js"},
      {"main chain back to the directory", "", "./main-chain", "main-chain/index.js"},
      {"ancestor's main not used", "", "./no-own-desc/sub", "no-own-desc/sub/index.js"},
      {"query kept", "", "./main-file?x", "main-file/lib/index.js?x"},
      {"nothing usable", "", "./nothing", "error: Resolve './nothing' failed in '{root}'"},
      {"empty request resolves the base", "main-file", "", "main-file/lib/index.js"},
  };
  Resolver r{ResolverOptions{}};
  for (const Case& c : cases)
    EXPECT_EQ(resolve_text(r, fx.path(c.base), c.request), expand(fx, c.want)) << c.name;
}

TEST(ResolveDirectory, MainFieldOrderAndOptions) {
  Fixture fx({{"p/package.json", R"({"browser": ".", "module": "./m.js", "main": "./c.js"})"},
              {"p/m.js", ""},
              {"p/c.js", ""},
              {"p/index.js", ""},
              {"p/start.js", ""}});
  struct OptCase {
    std::vector<std::string> fields;
    std::vector<std::string> files;
    const char* want;
  };
  const OptCase cases[] = {
      {{"main"}, {"index"}, "p/c.js"},
      {{"module", "main"}, {"index"}, "p/m.js"},
      {{"browser", "main"}, {"index"}, "p/index.js"},
      {{}, {"start", "index"}, "p/start.js"},
      {{}, {}, nullptr},
  };
  for (const OptCase& c : cases) {
    ResolverOptions o;
    o.main_fields = c.fields;
    o.main_files = c.files;
    Resolver r(o);
    std::string got = resolve_text(r, fx.root(), "./p");
    if (c.want)
      EXPECT_EQ(got, fx.path(c.want));
    else
      EXPECT_EQ(got, "error: Resolve './p' failed in '" + fx.root() + "'");
  }
}

TEST(ResolveModule, Packages) {
  Fixture fx({
      {"package.json", R"({"name": "foo"})"},
      {"node_modules/pkg/package.json", R"({"main": "main.js"})"},
      {"node_modules/pkg/main.js", ""},
      {"node_modules/pkg/sub/x.js", ""},
      {"node_modules/onlyfile.js", ""},
      {"node_modules/@scope/pkg/sub/x.js", ""},
      {"node_modules/@scope/pkg/index.js", ""},
      {"node_modules/@scope/index.js", ""},
      {"node_modules/outer/index.js", ""},
      {"app/src/", ""},
      {"app/node_modules/inner/index.js", ""},
      {"app/node_modules/pkg/index.js", ""},
      {"node_modules/noexp/package.json", R"({"name": "noexp", "exports": {"./a": "./a.js"}})"},
      {"node_modules/noexp/b.js", ""},
      {"app/node_modules/deep/node_modules/dep/index.js", ""},
      {"app/node_modules/deep/index.js", ""},
      {"node_modules/dep/index.js", ""},
  });
  const Case cases[] = {
      {"main field", "", "pkg", "node_modules/pkg/main.js"},
      {"subpath", "", "pkg/sub/x", "node_modules/pkg/sub/x.js"},
      {"file road", "", "onlyfile", "node_modules/onlyfile.js"},
      {"scoped subpath", "", "@scope/pkg/sub/x", "node_modules/@scope/pkg/sub/x.js"},
      {"scoped package", "", "@scope/pkg", "node_modules/@scope/pkg/index.js"},
      {"lone scope", "", "@scope", "node_modules/@scope/index.js"},
      {"walking up", "app/src", "outer", "node_modules/outer/index.js"},
      {"nearest level wins", "app/src", "pkg", "app/node_modules/pkg/index.js"},
      {"nearest level", "app/src", "inner", "app/node_modules/inner/index.js"},
      {"nested node_modules", "app/node_modules/deep", "dep",
       "app/node_modules/deep/node_modules/dep/index.js"},
      {"query kept", "", "pkg?q#f", "node_modules/pkg/main.js?q#f"},
      {"not installed", "app/src", "nope", "error: Resolve 'nope' failed in '{root}/app/src'"},
      {"unexported: outer copy not tried", "", "noexp/b",
       "error: Package path noexp/b is not exported"},
      {"hash request looked up in node_modules", "", "#x",
       "error: Resolve '#x' failed in '{root}'"},
  };
  Resolver r{ResolverOptions{}};
  for (const Case& c : cases)
    EXPECT_EQ(resolve_text(r, fx.path(c.base), c.request), expand(fx, c.want)) << c.name;
}

TEST(ResolveModule, PackageNamesAreWholeNames) {
  // The project's own package.json (found by walking up from
  // node_modules/foobar) is named `foo`: only `foo` itself is that package;
  // `foobar` is another one, found as node_modules/foobar.js.
  Fixture fx({{"package.json", R"({"name": "foo", "exports": "./index.js"})"},
              {"index.js", ""},
              {"node_modules/foobar.js", ""},
              {"node_modules/other.js", ""},
              // A package `a` with exports inside the project.
              {"app/package.json", R"({"name": "a", "exports": "./main.js"})"},
              {"app/main.js", ""},
              {"app/node_modules/a.js/index.js", ""},
              // Inside @mui/material, a request for @mui/material-pigment-css.
              {"node_modules/@mui/material/package.json",
               R"({"name": "@mui/material", "exports": {"./Stack": "./Stack/index.js"}})"},
              {"node_modules/@mui/material/Stack/index.js", ""},
              {"node_modules/@mui/material/node_modules/.keep", ""},
              {"node_modules/@mui/material-pigment-css/package.json",
               R"({"name": "@mui/material-pigment-css", "exports": {"./Stack": "./Stack.js"}})"},
              {"node_modules/@mui/material-pigment-css/Stack.js", ""}});
  Resolver r{ResolverOptions{}};
  struct NameCase {
    std::string base, request, want;
  } cases[] = {
      {"", "foobar", "node_modules/foobar.js"},
      {"", "other", "node_modules/other.js"},
      // The package's own name resolves through its exports.
      {"", "foo", "index.js"},
      {"app", "a.js/index", "app/node_modules/a.js/index.js"},
      {"app", "a", "app/main.js"},
      {"node_modules/@mui/material/Stack", "@mui/material-pigment-css/Stack",
       "node_modules/@mui/material-pigment-css/Stack.js"},
      {"node_modules/@mui/material/Stack", "@mui/material/Stack",
       "node_modules/@mui/material/Stack/index.js"},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(resolve_text(r, fx.path(c.base), c.request), fx.path(c.want)) << c.request;
}

TEST(ResolveModule, DescriptionErrorEndsLookup) {
  Fixture fx({{"node_modules/bad/package.json", "{"}, {"node_modules/bad/index.js", ""}});
  Resolver r{ResolverOptions{}};
  EXPECT_EQ(resolve_text(r, fx.root(), "bad"),
            "error: Parse " + fx.path("node_modules/bad/package.json") + " failed");
}

}  // namespace
}  // namespace modpath

namespace modpath {
namespace {

// A subdirectory of a package with a package.json of its own (a "type"
// marker, or a legacy entry point for `pkg/sub`) does not hide the
// package's exports from a request for that subpath.
TEST(ResolveModule, PackageRootDescriptionGovernsSubpaths) {
  Fixture fx({
      {"node_modules/pkg/package.json",
       R"({"name": "pkg", "exports": {"./helpers": "./helpers/helpers.mjs", "./legacy": "./dist/legacy.js"}})"},
      {"node_modules/pkg/helpers/package.json", R"({"type": "module"})"},
      {"node_modules/pkg/helpers/helpers.mjs", ""},
      {"node_modules/pkg/legacy/package.json",
       R"({"name": "pkg-legacy", "module": "../dist/legacy.js"})"},
      {"node_modules/pkg/dist/legacy.js", ""},
      {"node_modules/nested/package.json", R"({"name": "nested", "main": "main.js"})"},
      {"node_modules/nested/main.js", ""},
      {"node_modules/nested/sub/package.json", R"({"main": "entry.js"})"},
      {"node_modules/nested/sub/entry.js", ""},
  });
  Resolver r{ResolverOptions{}};
  EXPECT_EQ(resolve_text(r, fx.root(), "pkg/helpers"),
            fx.path("node_modules/pkg/helpers/helpers.mjs"));
  EXPECT_EQ(resolve_text(r, fx.root(), "pkg/legacy"), fx.path("node_modules/pkg/dist/legacy.js"));
  // Without exports, the subdirectory's own main field still serves it.
  EXPECT_EQ(resolve_text(r, fx.root(), "nested/sub"), fx.path("node_modules/nested/sub/entry.js"));
}

}  // namespace
}  // namespace modpath
