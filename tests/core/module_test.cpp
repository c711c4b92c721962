// Directories (main fields, main files) and module lookup in node_modules.
#include <gtest/gtest.h>

#include "fixture.h"

namespace modpath {
namespace {

using testing::MemoryTree;
using testing::resolve_text;

// Feeds requests to a resolver over a small tree built by a MemoryTree and compares the outcome as
// text, either a path with its query and fragment or an "error: ..." line. A test builds the tree
// first, then a Resolver on that tree's disk, and passes resolve_text an absolute base directory
// and the request. Settings start from options(), so a test that changes a list takes a copy first
// and keeps the other settings. Tables write expected paths relative to the tree's root and are
// made absolute before the comparison. Errors are compared as the full message, so their wording
// is held fixed here too.
MODPATH_IN_BOTH_MODES(ResolveDirectory);
MODPATH_IN_BOTH_MODES(ResolveModule);

// An empty base is the fixture root itself, and an empty request asks for the base directory. The
// whole answer is compared, so a row that keeps its query must spell it in `want`, as in
// `main-file/lib/index.js?x`.
struct Case {
  const char* name;
  const char* base;  // below the fixture root
  const char* request;
  const char* want;  // below the fixture root, or "error: ..." with {root}
};

// Turns the `want` column into the text that resolve_text must return. The root differs from what
// a constant table can know, so it is put in here: `main-dir/lib/index.js` gets the root in front,
// while an error row has it filled in where `{root}` stands.
std::string expand(const MemoryTree& fx, const char* want) {
  std::string w = want;
  // The prefix alone decides between the two forms, so an expected path must not begin with
  // `error: `. An error without `{root}`, such as the one for `noexp/b`, takes this branch as
  // well.
  if (w.starts_with("error: ")) {
    w = testing::with_root_text(fx.root(), w);
    return w;
  }
  return fx.path(w);
}

// A directory is answered by its main field if that leads to something, else by a main file such
// as index. Several rows have a main that names the directory itself (`.`, `./`, an empty string,
// `./.`): they must end at the main file and not resolve the same directory again without end.
TEST_P(ResolveDirectory, MainFieldsAndFiles) {
  // `main-chain` is a loop of two steps: its main names `./sub`, whose own main `../` leads back
  // to `main-chain`, and the answer is then `main-chain/index.js`. `main-dot` also has a `module`
  // field with an existing m.js, yet index.js must win. `nothing` has a main to an absent x.js and
  // no index file, which leaves an error.
  MemoryTree fx({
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
  // A main that cannot be used is not an error by itself: `./nope.js` does not exist and 3 is not
  // a string, and both rows go on to index.js. The last row starts in `main-file` with an empty
  // request and must reach the same file as `./main-file` does from the root.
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
  // One resolver answers all rows, so later rows run with whatever it learned from earlier ones.
  // No row may depend on being asked first.
  Resolver r{options(), fx.disk()};
  for (const Case& c : cases)
    EXPECT_EQ(resolve_text(r, fx.path(c.base), c.request), expand(fx, c.want)) << c.name;
}

// The same package is resolved under different main_fields and main_files, which shows that the
// option lists set the order and not the order of the keys in package.json.
TEST_P(ResolveDirectory, MainFieldOrderAndOptions) {
  MemoryTree fx({{"p/package.json", R"({"browser": ".", "module": "./m.js", "main": "./c.js"})"},
                 {"p/m.js", ""},
                 {"p/c.js", ""},
                 {"p/index.js", ""},
                 {"p/start.js", ""}});
  // A null `want` means that nothing may be found.
  struct OptCase {
    std::vector<std::string> fields;
    std::vector<std::string> files;
    const char* want;
  };
  // With `main` alone the answer is c.js, although `browser` and `module` stand before it in the
  // JSON. With `browser, main`, the `.` of browser leads back to the directory and ends the
  // fields, so index.js is taken and c.js is not. Without fields, `start` is tried before `index`.
  // With both lists empty, a directory has nothing that could stand for it, although index.js
  // exists.
  const OptCase cases[] = {
      {{"main"}, {"index"}, "p/c.js"},
      {{"module", "main"}, {"index"}, "p/m.js"},
      {{"browser", "main"}, {"index"}, "p/index.js"},
      {{}, {"start", "index"}, "p/start.js"},
      {{}, {}, nullptr},
  };
  // Options are handed over when a resolver is built, so each row needs a new one. Nothing learned
  // under one row's lists can reach the next.
  for (const OptCase& c : cases) {
    ResolverOptions o = options();
    o.main_fields = c.fields;
    o.main_files = c.files;
    Resolver r(o, fx.disk());
    std::string got = resolve_text(r, fx.root(), "./p");
    // The null must be tested before fx.path gets it. The unbraced else is fine here, as gtest
    // writes its assertion macros so that an if/else around them binds as it reads.
    if (c.want)
      EXPECT_EQ(got, fx.path(c.want));
    else
      EXPECT_EQ(got, "error: Resolve './p' failed in '" + fx.root() + "'");
  }
}

// Lookup of bare requests: a package's main field, a plain file in node_modules, scoped names, and
// the walk from the base up through the parent directories.
TEST_P(ResolveModule, Packages) {
  // `pkg` and `dep` exist at two levels, so the answer shows which level was used. `app/src/`
  // holds no files and serves as a starting point with no node_modules of its own. `noexp/b.js` is
  // on the disk but absent from the exports of its package.
  MemoryTree fx({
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
  // From the root `pkg` gives main.js through its main field, but from `app/src` the copy in
  // `app/node_modules` is nearer and gives its index.js. For `noexp/b` the error speaks of the
  // package path and not of a failed lookup: the package was found, and its exports list `./a`
  // alone.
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
  // The request `pkg` occurs with two bases and two answers on this one resolver, so an answer
  // that is kept must be tied to its base as well as to the request.
  Resolver r{options(), fx.disk()};
  for (const Case& c : cases)
    EXPECT_EQ(resolve_text(r, fx.path(c.base), c.request), expand(fx, c.want)) << c.name;
}

// Each pair of names here shares a beginning: `foo` and `foobar`, `a` and `a.js`, `@mui/material`
// and `@mui/material-pigment-css`. A plain prefix test would take the request for the enclosing
// package and look in the wrong exports.
TEST_P(ResolveModule, PackageNamesAreWholeNames) {
  // The project's own package.json (found by walking up from
  // node_modules/foobar) is named `foo`: only `foo` itself is that package;
  // `foobar` is another one, found as node_modules/foobar.js.
  MemoryTree fx({{"package.json", R"({"name": "foo", "exports": "./index.js"})"},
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
  Resolver r{options(), fx.disk()};
  // Both @mui rows start in the same directory and ask for `Stack`. The package's own name goes
  // through its own exports to `Stack/index.js`; the longer name goes to its sibling and gives
  // `Stack.js`. Cutting `@mui/material` off the longer request would leave `-pigment-css/Stack`,
  // which is no subpath. There are no error rows, so fx.path is enough.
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

// A lone `{` is not valid JSON. The index.js beside it would answer the request if the broken
// description were passed over, so the test demands the parse error, with the path of the file at
// fault.
TEST_P(ResolveModule, DescriptionErrorEndsLookup) {
  MemoryTree fx({{"node_modules/bad/package.json", "{"}, {"node_modules/bad/index.js", ""}});
  Resolver r{options(), fx.disk()};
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
TEST_P(ResolveModule, PackageRootDescriptionGovernsSubpaths) {
  // `pkg/helpers` has no index file and its package.json names no entry, so the exports of `pkg`
  // are what leads to helpers.mjs. `nested` has no exports, which makes it the counterpart where
  // the subdirectory's description is used.
  MemoryTree fx({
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
  Resolver r{options(), fx.disk()};
  EXPECT_EQ(resolve_text(r, fx.root(), "pkg/helpers"),
            fx.path("node_modules/pkg/helpers/helpers.mjs"));
  EXPECT_EQ(resolve_text(r, fx.root(), "pkg/legacy"), fx.path("node_modules/pkg/dist/legacy.js"));
  // Without exports, the subdirectory's own main field still serves it.
  EXPECT_EQ(resolve_text(r, fx.root(), "nested/sub"), fx.path("node_modules/nested/sub/entry.js"));
}

}  // namespace
}  // namespace modpath

namespace modpath {
namespace {

// The tree of the `modules` tables: a project with node_modules, web_modules
// and two other names at two levels, and a shared directory outside it.
const std::initializer_list<std::pair<std::string, std::string>> kModulesTree = {
    {"proj/package.json", R"({"name": "proj"})"},
    {"proj/src/app/node_modules/.keep", ""},
    {"proj/src/app/b_modules/two/index.js", ""},
    {"proj/src/a_modules/two/index.js", ""},
    {"proj/web_modules/both/index.js", ""},
    {"proj/node_modules/both/index.js", ""},
    {"proj/web_modules/wx/package.json",
     R"({"name": "wx", "exports": {".": "./main.js", "./feat": "./lib/feat.js"}})"},
    {"proj/web_modules/wx/main.js", ""},
    {"proj/web_modules/wx/lib/feat.js", ""},
    {"proj/web_modules/blocked/package.json", R"({"name": "blocked", "exports": "./a.js"})"},
    {"proj/web_modules/blocked/a.js", ""},
    {"proj/node_modules/blocked/sub.js", ""},
    {"proj/node_modules/nx/package.json", R"({"name": "nx", "exports": {".": "./n.js"}})"},
    {"proj/node_modules/nx/n.js", ""},
    {"proj/node_modules/dup/index.js", ""},
    {"shared/lib/sx/package.json",
     R"({"name": "sx", "exports": {".": {"node": "./n.js", "default": "./d.js"}, "./p": "./p.js"}})"},
    {"shared/lib/sx/n.js", ""},
    {"shared/lib/sx/d.js", ""},
    {"shared/lib/sx/p.js", ""},
    {"shared/lib/dup/index.js", ""},
    {"shared/lib/util.js", ""},
    {"shared/lib/mainpkg/package.json", R"({"main": "entry.js"})"},
    {"shared/lib/mainpkg/entry.js", ""},
};

// `modules` from a comma-separated list, "/x" entries made absolute below
// the fixture root.
std::vector<std::string> module_dirs(const MemoryTree& fx, std::string_view list) {
  // An empty list gives an empty vector, which the row without module directories relies on.
  std::vector<std::string> out;
  while (!list.empty()) {
    // Without a further comma find returns npos, and substr then takes all that is left.
    std::string_view entry = list.substr(0, list.find(','));
    // The extra one drops the comma, which the last entry lacks, and removing more than the view
    // holds is undefined; hence the min. For `web_modules,node_modules` the first round removes 12
    // characters, the second min(12, 13) = 12, and the list is empty.
    list.remove_prefix(std::min(list.size(), entry.size() + 1));
    // Reading entry[0] needs an entry of at least one character, so a list must not have two
    // commas in a row or begin with one. A trailing separator is passed on, as `/shared/lib/`
    // needs.
    out.push_back(entry[0] == '/' ? fx.path(std::string(entry.substr(1))) : std::string(entry));
  }
  return out;
}

// Names are tried in list order, and that order outranks nearness: with `a_modules,b_modules` the
// answer lies in `proj/src/a_modules`, although `b_modules` is in the base directory itself. An
// absolute entry is one fixed place, and a name after it starts its walk at the base again. A
// package whose exports refuse the subpath ends the lookup: `blocked/sub.js` fails in web_modules
// although node_modules has that file.
TEST_P(ResolveModule, ModuleDirectories) {
  MemoryTree fx(kModulesTree);
  struct DirCase {
    const char* name;
    const char* modules;  // comma-separated
    const char* request;
    const char* want;  // below the fixture root, or "error: ..." with {root}
  } cases[] = {
      {"a second name", "web_modules", "wx", "proj/web_modules/wx/main.js"},
      {"a second name: an exported subpath", "web_modules", "wx/feat",
       "proj/web_modules/wx/lib/feat.js"},
      {"a second name: a subpath not exported", "web_modules", "wx/lib/feat.js",
       "error: Package path wx/lib/feat.js is not exported"},
      {"a name not listed is not looked in", "web_modules", "nx",
       "error: Resolve 'nx' failed in '{root}/proj/src/app'"},
      {"names in order at one level", "web_modules,node_modules", "both",
       "proj/web_modules/both/index.js"},
      {"names in the other order", "node_modules,web_modules", "both",
       "proj/node_modules/both/index.js"},
      {"a name walked to the root before the next", "a_modules,b_modules", "two",
       "proj/src/a_modules/two/index.js"},
      {"the same names the other way round", "b_modules,a_modules", "two",
       "proj/src/app/b_modules/two/index.js"},
      {"exports in node_modules after another name", "web_modules,node_modules", "nx",
       "proj/node_modules/nx/n.js"},
      {"a subpath not exported ends the lookup", "web_modules,node_modules", "blocked/sub.js",
       "error: Package path blocked/sub.js is not exported"},
      {"an absolute directory before node_modules", "/shared/lib,node_modules", "dup",
       "shared/lib/dup/index.js"},
      {"an absolute directory after node_modules", "node_modules,/shared/lib", "dup",
       "proj/node_modules/dup/index.js"},
      {"after node_modules, found only there", "node_modules,/shared/lib", "sx",
       "shared/lib/sx/n.js"},
      {"an absolute directory: an exported subpath", "/shared/lib", "sx/p", "shared/lib/sx/p.js"},
      {"an absolute directory: a subpath not exported", "/shared/lib", "sx/n.js",
       "error: Package path sx/n.js is not exported"},
      {"an absolute directory: a file", "node_modules,/shared/lib", "util", "shared/lib/util.js"},
      {"an absolute directory: a main field", "/shared/lib", "mainpkg",
       "shared/lib/mainpkg/entry.js"},
      {"an absolute directory with a trailing separator", "/shared/lib/", "util",
       "shared/lib/util.js"},
      {"a walk, a missing directory, then a walk from the base again",
       "a_modules,/missing,node_modules", "both", "proj/node_modules/both/index.js"},
      {"a walk, then an absolute directory", "a_modules,/shared/lib,node_modules", "dup",
       "shared/lib/dup/index.js"},
      {"no module directories", "", "both",
       "error: Resolve 'both' failed in '{root}/proj/src/app'"},
  };
  for (const DirCase& c : cases) {
    ResolverOptions o = options();
    // This replaces the default list, so node_modules is searched only when a row names it; `nx`
    // is not found with `web_modules` alone.
    o.modules = module_dirs(fx, c.modules);
    Resolver r(o, fx.disk());
    EXPECT_EQ(resolve_text(r, fx.path("proj/src/app"), c.request), expand(fx, c.want)) << c.name;
  }
}

// Aliases are not applied to requests made from inside a module directory
// found by name; an absolute one is the project's own code.
TEST_P(ResolveModule, ModuleDirectoriesAndAliases) {
  MemoryTree fx(kModulesTree);
  // The second and third rows differ in `modules` and `want` alone: the base lies in web_modules
  // both times, but that counts as a module directory just when the list names it.
  struct AliasCase {
    const char* name;
    const char* modules;  // comma-separated
    const char* base;
    const char* alias_to;  // the value of the alias `@al`
    const char* want;
  } cases[] = {
      {"from the project", "web_modules,node_modules", "proj/src/app", "both",
       "proj/web_modules/both/index.js"},
      {"from inside web_modules, listed", "web_modules,node_modules", "proj/web_modules/wx", "both",
       "error: Resolve '@al' failed in '{root}/proj/web_modules/wx'"},
      {"from inside web_modules, not listed", "node_modules", "proj/web_modules/wx", "both",
       "proj/node_modules/both/index.js"},
      {"from inside an absolute directory", "/shared/lib,node_modules", "shared/lib/sx", "dup",
       "shared/lib/dup/index.js"},
  };
  for (const AliasCase& c : cases) {
    ResolverOptions o = options();
    o.modules = module_dirs(fx, c.modules);
    o.alias = {{"@al", std::string(c.alias_to)}};
    Resolver r(o, fx.disk());
    // When the alias is not applied, `@al` itself is looked up and not found, so the error names
    // `@al` and not the alias's target.
    EXPECT_EQ(resolve_text(r, fx.path(c.base), "@al"), expand(fx, c.want)) << c.name;
  }
}

}  // namespace
}  // namespace modpath
