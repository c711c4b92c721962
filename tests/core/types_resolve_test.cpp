// Declaration resolution (resolve_types) over fixture trees: one row per rule, in both modes.
#include "types_resolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "fixture.h"

namespace modpath {
namespace {

using testing::MemoryTree;

MODPATH_IN_BOTH_MODES(TypesResolve);

constexpr TypesMode B = TypesMode::Bundler;
constexpr TypesMode N16 = TypesMode::Node16;
constexpr TypesMode NN = TypesMode::NodeNext;

struct Case {
  const char* name;
  TypesMode mode;
  bool import_mode;
  const char* base;
  const char* request;
  const char* want;  // below the root; "" for nothing found
  bool external = false;
  const char* package_id = "";  // name/subModuleName@version, "" for none
  const char* version = "5.9";
};

// `rel` (written with '/') below `root`, spelt with `sep`.
std::string under(std::string root, char sep, std::string rel) {
  if (rel.empty()) return root;
  std::replace(rel.begin(), rel.end(), '/', sep);
  if (root.back() != sep) root.push_back(sep);
  return root + rel;
}

// A path below `root` in the row's terms, written with '/'; a path elsewhere or spelt with
// another separator than `sep` is given whole, so that it differs from any row.
std::string row_text(const std::string& root, char sep, const std::string& path) {
  std::string head = under(root, sep, "");
  if (head.back() != sep) head.push_back(sep);
  if (!path.starts_with(head)) return "elsewhere: " + path;
  std::string rel = path.substr(head.size());
  if (rel.find(sep == '/' ? '\\' : '/') != std::string::npos) return "mixed: " + path;
  std::replace(rel.begin(), rel.end(), sep, '/');
  return rel;
}

// What a row's answer is, in the row's terms.
std::string answer_text(const std::string& root, char sep, const TypesAnswer& a) {
  return a.found ? row_text(root, sep, a.resolved_file_name) : "";
}
std::string answer_text(const MemoryTree& fx, const TypesAnswer& a) {
  return answer_text(fx.root(), testing::kSeparator, a);
}

std::string package_text(const TypesAnswer& a) {
  if (!a.package_id) return "";
  return a.package_id->name + "/" + a.package_id->sub_module_name + "@" + a.package_id->version;
}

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

// Runs the table, `resolve` taking the base directory (below `root`, spelt as `written`
// spells it), the request and the options; the answers are to be below `root`, spelt with `sep`.
template <class Resolve>
void check_rules(const std::string& written, const std::string& root, char sep,
                 const Resolve& resolve) {
  const char written_sep = written.find('\\') != std::string::npos ? '\\' : '/';
  for (const Case& c : kCases) {
    TypesOptions o;
    o.mode = c.mode;
    o.import_mode = c.import_mode;
    o.typescript_version = c.version;
    Result<TypesAnswer> a = resolve(under(written, written_sep, c.base), c.request, o);
    ASSERT_TRUE(a) << c.name << ": " << a.error().message;
    EXPECT_EQ(answer_text(root, sep, *a), c.want) << c.name;
    if (!a->found) {
      EXPECT_EQ(a->error.kind, ErrorKind::NotFound) << c.name;
      continue;
    }
    EXPECT_EQ(a->is_external_library_import, c.external) << c.name;
    EXPECT_EQ(package_text(*a), c.package_id) << c.name;
    EXPECT_TRUE(a->resolved_file_name.ends_with(a->extension) && !a->extension.empty()) << c.name;
  }
}

TEST_P(TypesResolve, Rules) {
  MemoryTree fx = packages();
  fx.symlink(fx.path("packages/linked"), "node_modules/linked");
  Resolver r(options(), fx.disk());
  check_rules(fx.root(), fx.root(), testing::kSeparator,
              [&](const std::string& base, const char* request, const TypesOptions& o) {
                return resolve_types(r, base, request, o);
              });
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_P(TypesResolve, LookupsAndFilesRead) {
  MemoryTree fx = packages();
  Resolver r(options(), fx.disk());
  Result<TypesAnswer> a = resolve_types(r, fx.path("src"), "./c", {});
  ASSERT_TRUE(a && a->found);
  for (const char* tried : {"src/c.ts", "src/c.tsx", "src/c.d.ts"})
    EXPECT_TRUE(has(a->failed_lookup_locations, fx.path(tried))) << tried;
  EXPECT_FALSE(has(a->failed_lookup_locations, fx.path("src/c.js")));

  // The extension of a declaration file of another kind of file is its whole ending.
  a = resolve_types(r, fx.path("src"), "./style.css", {});
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->extension, ".d.css.ts");
  a = resolve_types(r, fx.path("src"), "./comp.jsx", {});
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->extension, ".tsx");

  a = resolve_types(r, fx.path("src"), "typed", {});
  ASSERT_TRUE(a && a->found);
  EXPECT_TRUE(has(a->affecting_locations, fx.path("node_modules/typed/package.json")));
  EXPECT_TRUE(has(a->failed_lookup_locations, fx.path("src/node_modules/typed/package.json")));

  a = resolve_types(r, fx.path("src"), "missing", {});
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->found);
  EXPECT_TRUE(has(a->failed_lookup_locations, fx.path("node_modules/@types/missing/package.json")));
  EXPECT_TRUE(has(a->failed_lookup_locations, fx.path("node_modules/missing.d.ts")));
}

TEST_P(TypesResolve, TsconfigSettings) {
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
    EXPECT_EQ(answer_text(fx, *plain), std::string(request) == "./button" ? "src/button.ts" : "")
        << request;
  }
  // resolveJsonModule false leaves JSON modules out.
  // node16 reads them under `module` node20 or nodenext or with resolveJsonModule.
  fx.write("c/tsconfig.json", R"({"compilerOptions": {"resolveJsonModule": false}})");
  fx.write("c/node20.json", R"({"compilerOptions": {"module": "Node20"}})");
  fx.write("c/on.json", R"({"compilerOptions": {"module": "node16", "resolveJsonModule": true}})");
  fx.write("c/data.json", "{}");
  const std::tuple<const char*, TypesMode, bool> json_rows[] = {
      {"", TypesMode::Bundler, true},         {"c/tsconfig.json", TypesMode::Bundler, false},
      {"", TypesMode::Node16, false},         {"c/node20.json", TypesMode::Node16, true},
      {"c/on.json", TypesMode::Node16, true}, {"c/tsconfig.json", TypesMode::NodeNext, false},
  };
  for (const auto& [config, mode, found] : json_rows) {
    TypesOptions o;
    o.mode = mode;
    if (*config != 0) o.tsconfig = fx.path(config);
    Result<TypesAnswer> a = resolve_types(r, fx.path("c"), "./data.json", o);
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(answer_text(fx, *a), found ? "c/data.json" : "") << config;
  }
  // With a baseUrl, the targets of paths count from it, not from the file's directory.
  TypesOptions o;
  o.tsconfig = fx.path("b/tsconfig.json");
  Result<TypesAnswer> a = resolve_types(r, fx.path("b"), "p/util", o);
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(answer_text(fx, *a), "src/app/util.ts");
}

TEST_P(TypesResolve, BadInputIsAnError) {
  MemoryTree fx({{"tsconfig.json", "{ not json"},
                 {"loop.json", R"({"extends": "./loop.json"})"},
                 {"node_modules/bad/package.json", "{"},
                 {"node_modules/bad/index.d.ts", ""}});
  Resolver r(options(), fx.disk());
  for (const char* config : {"tsconfig.json", "loop.json", "absent.json"}) {
    TypesOptions o;
    o.tsconfig = fx.path(config);
    Result<TypesAnswer> a = resolve_types(r, fx.root(), "x", o);
    ASSERT_FALSE(a) << config;
    EXPECT_EQ(a.error().kind, ErrorKind::InvalidTsconfig) << config;
  }
  EXPECT_FALSE(resolve_types(r, fx.root(), "", {}));
  // A package.json that is not JSON counts as empty: its index.d.ts still serves.
  Result<TypesAnswer> a = resolve_types(r, fx.root(), "bad", {});
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->resolved_file_name, fx.path("node_modules/bad/index.d.ts"));
}

// A declaration file added later is seen: at once by default, after the watcher's purge when
// facts are kept.
TEST_P(TypesResolve, SeesChanges) {
  MemoryTree fx = packages();
  Resolver r(options(), fx.disk());
  Result<TypesAnswer> a = resolve_types(r, fx.path("src"), "untyped", {});
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->extension, ".js");
  fx.write("node_modules/untyped/index.d.ts", "");
  if (kept()) {
    // Kept facts hold until the watcher says what changed.
    a = resolve_types(r, fx.path("src"), "untyped", {});
    ASSERT_TRUE(a && a->found);
    EXPECT_EQ(a->extension, ".js");
  }
  changed(r, fx.path("node_modules/untyped/index.d.ts"));
  a = resolve_types(r, fx.path("src"), "untyped", {});
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->resolved_file_name, fx.path("node_modules/untyped/index.d.ts"));
  EXPECT_EQ(a->extension, ".d.ts");

  // A package.json read again when it changes, though its parsed text is kept between calls.
  a = resolve_types(r, fx.path("src"), "typed", {});
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->resolved_file_name, fx.path("node_modules/typed/lib/main.d.ts"));
  fx.write("node_modules/typed/package.json", R"({"name": "typed", "types": "./t2.d.ts"})");
  fx.write("node_modules/typed/t2.d.ts", "");
  changed(r, fx.path("node_modules/typed/package.json"));
  a = resolve_types(r, fx.path("src"), "typed", {});
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->resolved_file_name, fx.path("node_modules/typed/t2.d.ts"));
  // So is a tsconfig.
  fx.write("tsconfig.json", R"({"compilerOptions": {"paths": {"@x": ["./src/a.ts"]}}})");
  TypesOptions o;
  o.tsconfig = fx.path("tsconfig.json");
  a = resolve_types(r, fx.path("src"), "@x", o);
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->resolved_file_name, fx.path("src/a.ts"));
  fx.write("tsconfig.json", R"({"compilerOptions": {"paths": {"@x": ["./src/b.d.ts"]}}})");
  changed(r, fx.path("tsconfig.json"));
  a = resolve_types(r, fx.path("src"), "@x", o);
  ASSERT_TRUE(a && a->found);
  EXPECT_EQ(a->resolved_file_name, fx.path("src/b.d.ts"));
}

// A MemoryTree seen under another root and in another path style (a Windows drive, a drive's
// root, a share), so that the walk's Windows rules run on any host: each path asked is mapped
// into the tree, each path answered back out. A path outside the root is asked of nothing and
// counted.
class StyledView : public FileSystem {
 public:
  StyledView(const MemoryTree& fx, std::string root, PathStyle style)
      : tree_(fx.disk()), tree_root_(fx.root()), root_(std::move(root)), style_(style) {}

  fs::FileInfo stat(std::string_view p) override { return tree_->stat(into(p)); }
  fs::FileInfo lstat_follow(std::string_view p) override { return tree_->lstat_follow(into(p)); }
  std::optional<std::string> real_path(std::string_view p) override {
    std::optional<std::string> real = tree_->real_path(into(p));
    if (real) real = out_of(*real);
    return real;
  }
  std::optional<std::string> read_link(std::string_view p, bool& is_link) override {
    return tree_->read_link(into(p), is_link);
  }
  std::optional<std::vector<std::string>> list_dir(std::string_view p) override {
    return tree_->list_dir(into(p));
  }
  fs::ReadStatus read_file(std::string_view p, std::string& out, int64_t* mtime) override {
    return tree_->read_file(into(p), out, mtime);
  }

  // The paths asked that lie outside the root, and those spelt with '/' in the Windows style.
  std::vector<std::string> outside;
  std::vector<std::string> misspelt;

 private:
  char sep() const { return style_ == PathStyle::Windows ? '\\' : '/'; }
  std::string into(std::string_view p) {
    std::string text(p);
    if (style_ == PathStyle::Windows && text.find('/') != std::string::npos)
      misspelt.push_back(text);
    if (style_ == PathStyle::Windows) std::replace(text.begin(), text.end(), '/', '\\');
    std::string head = under(root_, sep(), "");
    if (head.back() != sep()) head.push_back(sep());
    if (text + sep() == head) return tree_root_;
    if (!text.starts_with(head)) {
      outside.push_back(text);
      return tree_root_ + testing::kSeparator + "outside the view";
    }
    std::string rel = text.substr(head.size());
    if (rel.empty()) return tree_root_;
    std::replace(rel.begin(), rel.end(), sep(), testing::kSeparator);
    return tree_root_ + testing::kSeparator + rel;
  }
  std::string out_of(const std::string& p) const {
    if (p == tree_root_) return root_;
    std::string rel = p.substr(std::min(p.size(), tree_root_.size() + 1));
    std::replace(rel.begin(), rel.end(), testing::kSeparator, '/');
    return under(root_, sep(), rel);
  }

  std::shared_ptr<MemoryFileSystem> tree_;
  std::string tree_root_;
  std::string root_;
  PathStyle style_;
};

constexpr PathStyle kPosix = PathStyle::Posix;
constexpr PathStyle kWindows = PathStyle::Windows;

struct View {
  const char* name;
  PathStyle style;
  const char* root;     // the root as the answers spell it
  const char* written;  // the root as the caller writes it
  const char* top;      // where the walks up end: the drive's or share's root
};
const View kViews[] = {
    {"POSIX", kPosix, "/work/app", "/work/app", "/"},
    {"a drive", kWindows, "C:\\work\\app", "C:\\work\\app", "C:\\"},
    {"a drive, written with '/'", kWindows, "C:\\work\\app", "C:/work/app", "C:\\"},
    {"a drive's root", kWindows, "D:\\", "D:\\", "D:\\"},
    {"a share", kWindows, "\\\\srv\\share\\app", "\\\\srv\\share\\app", "\\\\srv\\share\\"},
    {"a share's root", kWindows, "\\\\srv\\share\\", "//srv/share/", "\\\\srv\\share\\"},
};

char separator_of(PathStyle style) {
  return style == kWindows ? '\\' : '/';
}

// The rule table in either path style, wherever the tests run.
TEST(TypesResolveStyles, RulesInEitherStyle) {
  MemoryTree fx = packages();
  fx.symlink(fx.path("packages/linked"), "node_modules/linked");
  for (const View& v : kViews) {
    SCOPED_TRACE(v.name);
    StyledView view(fx, v.root, v.style);
    TypesCache cache;
    check_rules(v.written, v.root, separator_of(v.style),
                [&](const std::string& base, const char* request, const TypesOptions& o) {
                  return resolve_types_in(view, cache, base, request, o, v.style);
                });
    EXPECT_EQ(view.misspelt, std::vector<std::string>{});
  }
}

// The lookups listed and the files read are paths of the style; the walks up for node_modules
// and @types end at the drive's or the share's root.
TEST(TypesResolveStyles, LookupsUpToTheRoot) {
  MemoryTree fx = packages();
  for (const View& v : kViews) {
    SCOPED_TRACE(v.name);
    const char sep = separator_of(v.style);
    StyledView view(fx, v.root, v.style);
    TypesCache cache;
    Result<TypesAnswer> a =
        resolve_types_in(view, cache, under(v.written, sep, "src"), "missing", {}, v.style);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->found);
    const std::string top(v.top);
    for (const char* rel :
         {"node_modules/missing.d.ts", "node_modules/@types/missing/package.json"})
      EXPECT_TRUE(has(a->failed_lookup_locations, under(top, sep, rel))) << rel;
    for (const std::string& p : a->failed_lookup_locations) {
      EXPECT_TRUE(p.starts_with(top)) << p;
      EXPECT_EQ(p.find(sep == '/' ? '\\' : '/'), std::string::npos) << p;
    }
    // Nothing above the root is asked: the drive's root has no parent, nor has the share.
    for (const std::string& p : view.outside) EXPECT_TRUE(p.starts_with(top)) << p;

    a = resolve_types_in(view, cache, under(v.written, sep, "src"), "typed", {}, v.style);
    ASSERT_TRUE(a && a->found);
    EXPECT_TRUE(has(a->affecting_locations, under(v.root, sep, "node_modules/typed/package.json")));
    EXPECT_TRUE(
        has(a->failed_lookup_locations, under(v.root, sep, "src/node_modules/typed/package.json")));
    EXPECT_EQ(view.misspelt, std::vector<std::string>{});
  }
}

// tsconfig paths, baseUrl, rootDirs and extends, written with either separator where the
// system takes both.
TEST(TypesResolveStyles, TsconfigInEitherStyle) {
  struct Config {
    PathStyle style;  // the styles it is read in
    const char* text;
  };
  const Config configs[] = {
      {kPosix, R"({"extends": "./base.json", "compilerOptions": {"baseUrl": "./",
         "paths": {"@app/*": ["./src/app/*"]}, "rootDirs": ["./src", "generated/"]}})"},
      {kWindows, R"({"extends": ".\\base.json", "compilerOptions": {"baseUrl": ".\\",
         "paths": {"@app/*": [".\\src\\app\\*"]}, "rootDirs": [".\\src", "generated\\"]}})"},
      {kWindows, R"({"extends": "./base.json", "compilerOptions": {"baseUrl": "./",
         "paths": {"@app/*": ["./src/app/*"]}, "rootDirs": ["./src", "generated/"]}})"},
  };
  const std::pair<const char*, const char*> rows[] = {
      {"@app/util", "src/app/util.ts"},
      {"./strings", "generated/strings.d.ts"},
      {"lib/x", "lib/x.d.ts"},
      {"./button", "src/button.ios.ts"},
      {".\\strings", "generated/strings.d.ts"},
      {"@app/none", ""},
  };
  for (const Config& config : configs) {
    MemoryTree fx({
        {"base.json", R"({"compilerOptions": {"moduleSuffixes": [".ios", ""]}})"},
        {"tsconfig.json", config.text},
        {"src/app/util.ts", ""},
        {"generated/strings.d.ts", ""},
        {"lib/x.d.ts", ""},
        {"src/button.ts", ""},
        {"src/button.ios.ts", ""},
    });
    for (const View& v : kViews) {
      if (v.style != config.style) continue;
      SCOPED_TRACE(std::string(v.name) + ", " + config.text);
      const char sep = separator_of(v.style);
      StyledView view(fx, v.root, v.style);
      TypesCache cache;
      for (const auto& [request, want] : rows) {
        // `.\x` is a relative request only where '\\' separates.
        if (v.style == kPosix && std::string_view(request).find('\\') != std::string_view::npos)
          continue;
        TypesOptions o;
        o.tsconfig = under(v.written, sep, "tsconfig.json");
        Result<TypesAnswer> a =
            resolve_types_in(view, cache, under(v.written, sep, "src"), request, o, v.style);
        ASSERT_TRUE(a) << request << ": " << a.error().message;
        EXPECT_EQ(answer_text(v.root, sep, *a), want) << request;
      }
      EXPECT_EQ(view.misspelt, std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace modpath
