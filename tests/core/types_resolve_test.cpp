// Declaration resolution (resolve_types) over fixture trees: one row per rule, in both modes.
#include "types_resolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "fixture.h"

namespace modpath {
namespace {

using testing::MemoryTree;

// Checks how a module request maps to the TypeScript declaration or source file that answers it.
// Each test builds a fixture tree, puts a Resolver over that tree's disk and passes requests to
// resolve_types, then compares the answer with paths written below the tree's root. Most rules sit
// in a table that one loop runs; the remaining tests cover the recorded lookups, tsconfig
// settings, bad input and edits made between calls. Where a test edits a file the resolver has
// already used, the order is write, then changed(), then resolve again, because in one of the two
// modes facts are kept between calls.
MODPATH_IN_BOTH_MODES(TypesResolve);

constexpr TypesMode B = TypesMode::Bundler;
constexpr TypesMode N16 = TypesMode::Node16;
constexpr TypesMode NN = TypesMode::NodeNext;

// Rows fill this by position, so a new field belongs at the end with a default; inserted earlier,
// it would shift the values of the existing rows.
struct Case {
  const char* name;
  TypesMode mode;
  // True resolves as an import does, false as a require does. Under node16, "./a" from src finds
  // nothing with true and src/a.ts with false.
  bool import_mode;
  // The directory the request is made from, written below the root and made absolute with fx.path.
  const char* base;
  const char* request;
  const char* want;  // below the root; "" for nothing found
  // Compared for found rows alone, as is package_id; a row wanting "" can leave both at their
  // defaults.
  bool external = false;
  const char* package_id = "";  // name/subModuleName@version, "" for none
  // The TypeScript version that `types@range` conditions and typesVersions ranges are tested
  // against. With 5.9 "cond/feat" skips "types@<5.0" and gives feat.d.ts; with 4.9 the range
  // matches and old.d.ts wins.
  const char* version = "5.9";
};

// What a row's answer is, in the row's terms.
std::string answer_text(const MemoryTree& fx, const TypesAnswer& a) {
  // Not found becomes "", the same text a row's want uses, so both outcomes go through a single
  // comparison.
  if (!a.found) return "";
  // The slash keeps a sibling directory whose name merely begins with the root's name from being
  // cut as if it were inside the tree.
  std::string root = fx.root() + "/";
  // A path outside the root is left whole, so a wrong answer from elsewhere on the disk shows up
  // in full in the failure message.
  std::string file = a.resolved_file_name.starts_with(root)
                         ? a.resolved_file_name.substr(root.size())
                         : a.resolved_file_name;
  return file;
}

std::string package_text(const TypesAnswer& a) {
  if (!a.package_id) return "";
  return a.package_id->name + "/" + a.package_id->sub_module_name + "@" + a.package_id->version;
}

// Builds a new tree on each call, so a test may add or rewrite files without disturbing another.
// Packages that test a choice contain both candidates: typings has t.d.ts and other.d.ts, tv has
// its files at the top and again under ts4, and cond has a hidden.d.ts that exists but is not
// exported. Removing the losing file would let such a row pass for the wrong reason.
// packages/linked is outside node_modules until a test links it there.
MemoryTree packages() {
  return MemoryTree({
      {"package.json", R"({"name": "app", "version": "0.0.0",
         "imports": {"#int/*": {"types": "./src/int/*.d.ts", "default": "./src/int/*.js"}},
         "exports": {".": "./src/index.d.ts", "./self": {"types": "./src/self.d.ts"}}})"},
      {"src/index.d.ts", ""},
      {"src/a.ts", ""},
      {"src/b.d.ts", ""},
      {"src/c.js", ""},
      {"src/m.mts", ""},
      {"src/d.d.mts", ""},
      {"src/e.d.cts", ""},
      {"src/comp.tsx", ""},
      {"src/dir/index.d.ts", ""},
      {"src/int/x.d.ts", ""},
      {"src/self.d.ts", ""},
      {"src/data.json", "{}"},
      {"src/style.css", ""},
      {"src/style.d.css.ts", ""},
      {"node_modules/typed/package.json",
       R"({"name": "typed", "version": "1.0.0", "types": "./lib/main.d.ts", "main": "./lib/main.js"})"},
      {"node_modules/typed/lib/main.d.ts", ""},
      {"node_modules/typed/lib/main.js", ""},
      {"node_modules/typings/package.json",
       R"({"name": "typings", "version": "1.2.0", "types": "other.d.ts", "typings": "t.d.ts"})"},
      {"node_modules/typings/t.d.ts", ""},
      {"node_modules/typings/other.d.ts", ""},
      {"node_modules/mainonly/package.json",
       R"({"name": "mainonly", "version": "2.0.0", "main": "dist/index.js"})"},
      {"node_modules/mainonly/dist/index.js", ""},
      {"node_modules/mainonly/dist/index.d.ts", ""},
      {"node_modules/untyped/package.json",
       R"({"name": "untyped", "version": "3.0.0", "main": "index.js"})"},
      {"node_modules/untyped/index.js", ""},
      {"node_modules/untyped2/package.json", R"({"name": "untyped2", "version": "1.0.0"})"},
      {"node_modules/untyped2/index.js", ""},
      {"node_modules/@types/untyped2/package.json",
       R"({"name": "@types/untyped2", "version": "4.0.0"})"},
      {"node_modules/@types/untyped2/index.d.ts", ""},
      {"node_modules/@scope/pkg/package.json", R"({"name": "@scope/pkg", "version": "1.0.0"})"},
      {"node_modules/@scope/pkg/index.js", ""},
      {"node_modules/@types/scope__pkg/package.json",
       R"({"name": "@types/scope__pkg", "version": "4.1.0"})"},
      {"node_modules/@types/scope__pkg/index.d.ts", ""},
      {"node_modules/cond/package.json", R"({"name": "cond", "version": "5.0.0", "exports": {
         ".": {"import": {"types": "./i.d.mts", "default": "./i.mjs"},
               "require": {"types": "./r.d.cts", "default": "./r.cjs"}},
         "./feat": {"types@<5.0": "./old.d.ts", "types": "./feat.d.ts", "default": "./feat.js"},
         "./js": "./only.js"}})"},
      {"node_modules/cond/i.d.mts", ""},
      {"node_modules/cond/r.d.cts", ""},
      {"node_modules/cond/old.d.ts", ""},
      {"node_modules/cond/feat.d.ts", ""},
      {"node_modules/cond/only.js", ""},
      {"node_modules/cond/hidden.d.ts", ""},
      {"node_modules/tv/package.json", R"({"name": "tv", "version": "6.0.0", "types": "index.d.ts",
         "typesVersions": {"<5.0": {"*": ["ts4/*"]}}})"},
      {"node_modules/tv/index.d.ts", ""},
      {"node_modules/tv/sub.d.ts", ""},
      {"node_modules/tv/ts4/index.d.ts", ""},
      {"node_modules/tv/ts4/sub.d.ts", ""},
      {"node_modules/esmidx/package.json", R"({"name": "esmidx", "version": "7.0.0"})"},
      {"node_modules/esmidx/index.d.ts", ""},
      {"packages/linked/package.json", R"({"name": "linked", "version": "8.0.0"})"},
      {"packages/linked/index.d.ts", ""},
  });
}

const Case kCases[] = {
    {"a .ts source", B, true, "src", "./a", "src/a.ts"},
    {".js names its .ts source", B, true, "src", "./a.js", "src/a.ts"},
    {".js names its declaration", NN, true, "src", "./b.js", "src/b.d.ts"},
    {"no extension under node16 import", N16, true, "src", "./a", ""},
    {"no extension under node16 require", N16, false, "src", "./a", "src/a.ts"},
    {"JavaScript when nothing typed", B, true, "src", "./c", "src/c.js"},
    {".mjs names .mts", NN, true, "src", "./m.mjs", "src/m.mts"},
    {".mjs names .d.mts", NN, true, "src", "./d.mjs", "src/d.d.mts"},
    {".cjs names .d.cts", N16, false, "src", "./e.cjs", "src/e.d.cts"},
    {".jsx names .tsx", B, true, "src", "./comp.jsx", "src/comp.tsx"},
    {"a directory's index.d.ts", B, true, "src", "./dir", "src/dir/index.d.ts"},
    {"no directory index in ESM", NN, true, "src", "./dir", ""},
    {"a directory index in CommonJS", NN, false, "src", "./dir", "src/dir/index.d.ts"},
    {"imports with types first", NN, true, "src", "#int/x", "src/int/x.d.ts", false,
     "app/src/int/x.d.ts@0.0.0"},
    {"the package's own name", B, true, "src", "app/self", "src/self.d.ts", false,
     "app/src/self.d.ts@0.0.0"},
    {"the package's own name, a slash after it", NN, false, "src", "app/", "src/index.d.ts", false,
     "app/src/index.d.ts@0.0.0"},
    {"types field", B, true, "src", "typed", "node_modules/typed/lib/main.d.ts", true,
     "typed/lib/main.d.ts@1.0.0"},
    {"typings before types", N16, false, "src", "typings", "node_modules/typings/t.d.ts", true,
     "typings/t.d.ts@1.2.0"},
    {"main's declaration", B, true, "src", "mainonly", "node_modules/mainonly/dist/index.d.ts",
     true, "mainonly/dist/index.d.ts@2.0.0"},
    {"untyped package's JavaScript", B, true, "src", "untyped", "node_modules/untyped/index.js",
     true, "untyped/index.js@3.0.0"},
    {"@types before the JavaScript", B, true, "src", "untyped2",
     "node_modules/@types/untyped2/index.d.ts", true, "@types/untyped2/index.d.ts@4.0.0"},
    {"@types of a scoped name", NN, false, "src", "@scope/pkg",
     "node_modules/@types/scope__pkg/index.d.ts", true, "@types/scope__pkg/index.d.ts@4.1.0"},
    {"exports under import", NN, true, "src", "cond", "node_modules/cond/i.d.mts", true,
     "cond/i.d.mts@5.0.0"},
    {"exports under require", NN, false, "src", "cond", "node_modules/cond/r.d.cts", true,
     "cond/r.d.cts@5.0.0"},
    {"types condition", B, true, "src", "cond/feat", "node_modules/cond/feat.d.ts", true,
     "cond/feat.d.ts@5.0.0"},
    {"types@range for an older TypeScript", B, true, "src", "cond/feat",
     "node_modules/cond/old.d.ts", true, "cond/old.d.ts@5.0.0", "4.9"},
    {"an export without types", B, true, "src", "cond/js", "node_modules/cond/only.js", true,
     "cond/only.js@5.0.0"},
    {"exports hide what they leave out", B, true, "src", "cond/hidden", ""},
    {"typesVersions unmatched", B, true, "src", "tv", "node_modules/tv/index.d.ts", true,
     "tv/index.d.ts@6.0.0"},
    {"typesVersions for the types field", B, true, "src", "tv", "node_modules/tv/ts4/index.d.ts",
     true, "tv/ts4/index.d.ts@6.0.0", "4.9"},
    {"typesVersions for a subpath", N16, false, "src", "tv/sub", "node_modules/tv/ts4/sub.d.ts",
     true, "tv/ts4/sub.d.ts@6.0.0", "4.9.5"},
    {"an ESM import's index.d.ts of a package", NN, true, "src", "esmidx",
     "node_modules/esmidx/index.d.ts", true, "esmidx/index.d.ts@7.0.0"},
    {"a linked package answers its real path", B, true, "src", "linked",
     "packages/linked/index.d.ts", true, "linked/index.d.ts@8.0.0"},
    {"a JSON module", NN, true, "src", "./data.json", "src/data.json"},
    {"no JSON module under node16", N16, true, "src", "./data.json", ""},
    {"a JSON module under bundler", B, false, "src", "./data.json", "src/data.json"},
    {"the declarations of a stylesheet", B, true, "src", "./style.css", "src/style.d.css.ts"},
    {"nothing there", B, true, "src", "missing", ""},
};

// The walk spells paths with forward slashes; Windows paths are not read yet.
#if defined(_WIN32)
#define MODPATH_SKIP_ON_WINDOWS() GTEST_SKIP() << "declaration resolution reads POSIX paths only"
#else
// A statement that does nothing, so the semicolon after the macro is valid here too. On Windows
// the macro returns from the test, which is why it comes first in each body, before a tree is
// built.
#define MODPATH_SKIP_ON_WINDOWS() (void)0
#endif

// One resolver serves the whole table, so the rows also check that an answer for one mode or
// version does not leak into the next: "cond/feat" is asked at 5.9 and then at 4.9 and must
// change.
TEST_P(TypesResolve, Rules) {
  MODPATH_SKIP_ON_WINDOWS();
  MemoryTree fx = packages();
  // The first argument is the target, the second the link. The package is reached through
  // node_modules/linked, so it counts as external, yet the expected file is below packages/linked.
  fx.symlink(fx.path("packages/linked"), "node_modules/linked");
  Resolver r(options(), fx.disk());
  for (const Case& c : kCases) {
    TypesOptions o;
    o.mode = c.mode;
    o.import_mode = c.import_mode;
    o.typescript_version = c.version;
    Result<TypesAnswer> a = resolve_types(r, fx.path(c.base), c.request, o);
    // Finding nothing is still a successful Result with found false, so this holds for rows
    // wanting "" as well. A real error ends the test here, while the EXPECT checks below let later
    // rows run.
    ASSERT_TRUE(a) << c.name << ": " << a.error().message;
    EXPECT_EQ(answer_text(fx, *a), c.want) << c.name;
    // The remaining columns describe a found file, so a row without one stops after its error kind
    // is checked.
    if (!a->found) {
      EXPECT_EQ(a->error.kind, ErrorKind::NotFound) << c.name;
      continue;
    }
    EXPECT_EQ(a->is_external_library_import, c.external) << c.name;
    EXPECT_EQ(package_text(*a), c.package_id) << c.name;
    // The emptiness check is needed because every string ends with the empty string; without it a
    // missing extension would pass.
    EXPECT_TRUE(a->resolved_file_name.ends_with(a->extension) && !a->extension.empty()) << c.name;
  }
}

// Compares whole strings, so callers pass absolute paths from fx.path.
bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Looks at what an answer reports besides its file: the paths tried in vain, the files that
// influenced it and the extension.
TEST_P(TypesResolve, LookupsAndFilesRead) {
  MODPATH_SKIP_ON_WINDOWS();
  MemoryTree fx = packages();
  Resolver r(options(), fx.disk());
  Result<TypesAnswer> a = resolve_types(r, fx.path("src"), "./c", {});
  ASSERT_TRUE(a && a->found);
  // src holds just c.js under that name, so the typed candidates must have been tried and recorded
  // before the JavaScript file was accepted.
  for (const char* tried : {"src/c.ts", "src/c.tsx", "src/c.d.ts"})
    EXPECT_TRUE(has(a->failed_lookup_locations, fx.path(tried))) << tried;
  // The file that answered must not be listed among the failures.
  EXPECT_FALSE(has(a->failed_lookup_locations, fx.path("src/c.js")));

  // The extension of a declaration file of another kind of file is its whole ending.
  a = resolve_types(r, fx.path("src"), "./style.css", {});
  // The Result is tested before found, since a failed one holds no answer to look into.
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->extension, ".d.css.ts");
  a = resolve_types(r, fx.path("src"), "./comp.jsx", {});
  ASSERT_TRUE(a && a->found);
  // The extension is that of the file found, not of the .jsx request.
  EXPECT_EQ(a->extension, ".tsx");

  a = resolve_types(r, fx.path("src"), "typed", {});
  ASSERT_TRUE(a && a->found);
  // The package.json whose types field chose the file is reported, so a caller can tell that
  // editing it may change the answer.
  EXPECT_TRUE(has(a->affecting_locations, fx.path("node_modules/typed/package.json")));
  // The walk starts at the requesting directory, so src/node_modules is tried and recorded before
  // the root's node_modules answers.
  EXPECT_TRUE(has(a->failed_lookup_locations, fx.path("src/node_modules/typed/package.json")));

  a = resolve_types(r, fx.path("src"), "missing", {});
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->found);
  // A request that fails everywhere must still record the @types package and the bare
  // node_modules/missing.d.ts, the places where a later install could make it succeed.
  EXPECT_TRUE(has(a->failed_lookup_locations, fx.path("node_modules/@types/missing/package.json")));
  EXPECT_TRUE(has(a->failed_lookup_locations, fx.path("node_modules/missing.d.ts")));
}

// Covers the settings that change lookup: moduleSuffixes arrives through extends, while baseUrl,
// paths and rootDirs come from the file itself. The empty suffix beside ".ios" lets files without
// an .ios variant still be found.
TEST_P(TypesResolve, TsconfigSettings) {
  MODPATH_SKIP_ON_WINDOWS();
  MemoryTree fx({
      {"base.json", R"({"compilerOptions": {"moduleSuffixes": [".ios", ""]}})"},
      {"tsconfig.json", R"({
         // comments are allowed
         "extends": "./base.json",
         "compilerOptions": {"baseUrl": ".", "paths": {"@app/*": ["src/app/*"]},
                             "rootDirs": ["src", "generated"]}})"},
      {"src/app/util.ts", ""},
      {"src/view.ts", ""},
      {"generated/strings.d.ts", ""},
      {"lib/x.d.ts", ""},
      {"src/button.ts", ""},
      {"src/button.ios.ts", ""},
      {"b/tsconfig.json",
       R"({"compilerOptions": {"baseUrl": "../src", "paths": {"p/*": ["app/*"]}}})"},
  });
  Resolver r(options(), fx.disk());
  // Each row depends on a different setting. "@app/util" goes through paths to src/app/util,
  // "./strings" is found in generated because rootDirs overlays it on src, "lib/x" counts from
  // baseUrl, and "./button" prefers button.ios.ts. "@app/none" matches the pattern, but its target
  // does not exist.
  const std::pair<const char*, const char*> rows[] = {
      {"@app/util", "src/app/util.ts"},
      {"./strings", "generated/strings.d.ts"},
      {"lib/x", "lib/x.d.ts"},
      {"./button", "src/button.ios.ts"},
      {"@app/none", ""},
  };
  for (const auto& [request, want] : rows) {
    TypesOptions o;
    o.tsconfig = fx.path("tsconfig.json");
    Result<TypesAnswer> a = resolve_types(r, fx.path("src"), request, o);
    ASSERT_TRUE(a) << request << ": " << a.error().message;
    EXPECT_EQ(answer_text(fx, *a), want) << request;
    // Without the tsconfig none of them but the plain file is found.
    Result<TypesAnswer> plain = resolve_types(r, fx.path("src"), request, {});
    ASSERT_TRUE(plain);
    // The request is made a std::string because == on two char pointers would compare addresses,
    // not text.
    EXPECT_EQ(answer_text(fx, *plain), std::string(request) == "./button" ? "src/button.ts" : "")
        << request;
  }
  // resolveJsonModule false leaves JSON modules out.
  // node16 reads them under `module` node20 or nodenext or with resolveJsonModule.
  fx.write("c/tsconfig.json", R"({"compilerOptions": {"resolveJsonModule": false}})");
  // Written with a capital letter, so the row that uses it also needs the value to be matched
  // without regard to case.
  fx.write("c/node20.json", R"({"compilerOptions": {"module": "Node20"}})");
  fx.write("c/on.json", R"({"compilerOptions": {"module": "node16", "resolveJsonModule": true}})");
  fx.write("c/data.json", "{}");
  // Each row gives a config, a mode and whether data.json is found. The two rows with
  // c/tsconfig.json show that an explicit false wins over modes that read JSON by default.
  const std::tuple<const char*, TypesMode, bool> json_rows[] = {
      {"", TypesMode::Bundler, true},         {"c/tsconfig.json", TypesMode::Bundler, false},
      {"", TypesMode::Node16, false},         {"c/node20.json", TypesMode::Node16, true},
      {"c/on.json", TypesMode::Node16, true}, {"c/tsconfig.json", TypesMode::NodeNext, false},
  };
  for (const auto& [config, mode, found] : json_rows) {
    TypesOptions o;
    o.mode = mode;
    // With no config named, o.tsconfig stays unset and the row tests the mode's own default.
    if (*config != 0) o.tsconfig = fx.path(config);
    Result<TypesAnswer> a = resolve_types(r, fx.path("c"), "./data.json", o);
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(answer_text(fx, *a), found ? "c/data.json" : "") << config;
  }
  // With a baseUrl, the targets of paths count from it, not from the file's directory.
  TypesOptions o;
  // The pattern turns "p/util" into "app/util", and baseUrl "../src" seen from b is src, giving
  // src/app/util.ts. Counted from b it would be b/app/util, which does not exist.
  o.tsconfig = fx.path("b/tsconfig.json");
  Result<TypesAnswer> a = resolve_types(r, fx.path("b"), "p/util", o);
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(answer_text(fx, *a), "src/app/util.ts");
}

// Separates errors from not found: a tsconfig that cannot be used fails the call itself instead of
// returning an answer with found false.
TEST_P(TypesResolve, BadInputIsAnError) {
  MODPATH_SKIP_ON_WINDOWS();
  MemoryTree fx({{"tsconfig.json", "{ not json"},
                 {"loop.json", R"({"extends": "./loop.json"})"},
                 {"node_modules/bad/package.json", "{"},
                 {"node_modules/bad/index.d.ts", ""}});
  Resolver r(options(), fx.disk());
  // Three ways to fail with the same kind: text that is not JSON, a file that extends itself,
  // which must end in an error and not recurse forever, and a file that does not exist.
  for (const char* config : {"tsconfig.json", "loop.json", "absent.json"}) {
    TypesOptions o;
    o.tsconfig = fx.path(config);
    Result<TypesAnswer> a = resolve_types(r, fx.root(), "x", o);
    ASSERT_FALSE(a) << config;
    EXPECT_EQ(a.error().kind, ErrorKind::InvalidTsconfig) << config;
  }
  // An empty request is likewise an error, not an answer with nothing found.
  EXPECT_FALSE(resolve_types(r, fx.root(), "", {}));
  // A package.json that is not JSON counts as empty: its index.d.ts still serves.
  Result<TypesAnswer> a = resolve_types(r, fx.root(), "bad", {});
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->resolved_file_name, fx.path("node_modules/bad/index.d.ts"));
}

// A declaration file added later is seen: at once by default, after the watcher's purge when
// facts are kept.
TEST_P(TypesResolve, SeesChanges) {
  MODPATH_SKIP_ON_WINDOWS();
  MemoryTree fx = packages();
  Resolver r(options(), fx.disk());
  Result<TypesAnswer> a = resolve_types(r, fx.path("src"), "untyped", {});
  ASSERT_TRUE(a && a->found);
  // With no declaration in the package yet, its JavaScript answers; this is the state the next
  // write has to change.
  EXPECT_EQ(a->extension, ".js");
  fx.write("node_modules/untyped/index.d.ts", "");
  // Where facts are kept, the old answer is the expected one until the change is reported.
  if (kept()) {
    // Kept facts hold until the watcher says what changed.
    a = resolve_types(r, fx.path("src"), "untyped", {});
    ASSERT_TRUE(a && a->found);
    EXPECT_EQ(a->extension, ".js");
  }
  // Has to come after the write and before the next resolve; the path passed is the file that
  // appeared.
  changed(r, fx.path("node_modules/untyped/index.d.ts"));
  a = resolve_types(r, fx.path("src"), "untyped", {});
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->resolved_file_name, fx.path("node_modules/untyped/index.d.ts"));
  EXPECT_EQ(a->extension, ".d.ts");

  // A package.json read again when it changes, though its parsed text is kept between calls.
  a = resolve_types(r, fx.path("src"), "typed", {});
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->resolved_file_name, fx.path("node_modules/typed/lib/main.d.ts"));
  // lib/main.d.ts stays in the tree, so the answer can move to t2.d.ts only if the new
  // package.json text is read.
  fx.write("node_modules/typed/package.json", R"({"name": "typed", "types": "./t2.d.ts"})");
  fx.write("node_modules/typed/t2.d.ts", "");
  changed(r, fx.path("node_modules/typed/package.json"));
  a = resolve_types(r, fx.path("src"), "typed", {});
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->resolved_file_name, fx.path("node_modules/typed/t2.d.ts"));
  // So is a tsconfig.
  fx.write("tsconfig.json", R"({"compilerOptions": {"paths": {"@x": ["./src/a.ts"]}}})");
  TypesOptions o;
  // There is no baseUrl here, so "./src/a.ts" counts from the directory of the tsconfig, which is
  // the root.
  o.tsconfig = fx.path("tsconfig.json");
  a = resolve_types(r, fx.path("src"), "@x", o);
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->resolved_file_name, fx.path("src/a.ts"));
  // Both targets exist throughout, so a stale copy of the config would still resolve, but to
  // src/a.ts; the path check below tells the two apart.
  fx.write("tsconfig.json", R"({"compilerOptions": {"paths": {"@x": ["./src/b.d.ts"]}}})");
  changed(r, fx.path("tsconfig.json"));
  a = resolve_types(r, fx.path("src"), "@x", o);
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->resolved_file_name, fx.path("src/b.d.ts"));
}

}  // namespace
}  // namespace modpath
