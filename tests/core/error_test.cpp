// Every message the resolver produces, with the kind it carries: callers
// branch on the kind, users read the message.
#include <gtest/gtest.h>

#include <cstdio>

#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "json/jsonc.h"

namespace modpath {
namespace {

using testing::MemoryTree;

MODPATH_IN_BOTH_MODES(ErrorKinds);

// The tree every case resolves in: one package or file per failure.
const std::initializer_list<std::pair<std::string, std::string>> kTree = {
    {"package.json", R"({"name": "root", "imports": {"#gone": "./gone.js", "#a": "#b", "#b": "#a",
                         "#bad": "../out.js", "#folder/": "./lib/", "#up/*": "./lib/*/"}})"},
    {"lib/x.js", ""},
    {"node_modules/closed/package.json", R"({"exports": {"./open": "./open.js"}})"},
    {"node_modules/closed/open.js", ""},
    {"node_modules/relative/package.json", R"({"exports": {".": "../x.js"}})"},
    {"node_modules/folder/package.json", R"({"exports": {"./dir": "./dir/"}})"},
    {"node_modules/folder/dir/a.js", ""},
    {"node_modules/notfolder/package.json", R"({"exports": {"./d/": "./d"}})"},
    {"node_modules/notfile/package.json", R"({"exports": {"./*": "./lib/*/"}})"},
    {"node_modules/default/package.json",
     R"({"exports": {"default": "./a.js", "node": "./b.js"}})"},
    {"node_modules/mixed/package.json", R"({"exports": {"./a": "./a.js", "node": "./b.js"}})"},
    {"node_modules/unrooted/package.json", R"({"exports": {"/a": "./a.js"}})"},
    {"node_modules/nested/package.json", R"({"exports": [["./a.js"]]})"},
    {"node_modules/hash/package.json", R"({"imports": {"x": "./a.js"}})"},
    {"node_modules/short/package.json", R"({"imports": {"#": "./a.js"}})"},
    {"node_modules/slash/package.json", R"({"imports": {"#/x": "./a.js"}})"},
    {"node_modules/broken/package.json", "{"},
    {"node_modules/latin1/package.json", "{\"name\": \"\xff\"}"},
    {"node_modules/effects/package.json", R"({"sideEffects": 1})"},
    {"node_modules/files/package.json", R"({"exports": {"./dir/": "./dir/"}})"},
    {"node_modules/files/dir/a.js", ""},
    {"loop/a.js", ""},
    {"ts/bad.json", "{"},
    {"ts/latin1.json", "{\"x\": \"\xff\"}"},
    {"ts/cycle-a.json", R"({"extends": "./cycle-b.json"})"},
    {"ts/cycle-b.json", R"({"extends": "./cycle-a.json"})"},
    {"ts/ignored.json", R"({"extends": "ignored-base"})"},
    {"links/target.js", ""},
};

// One row of the table. `produce` returns a bare Error so that rows which call pattern_restriction
// or load_side_effects fit beside those that call resolve.
struct Case {
  const char* what;
  ErrorKind kind;
  // The message, with {root} for the fixture's root; a trailing {library} stands for the C++
  // library's own words, which differ between libraries.
  std::string message;
  // The tree and the options of the mode the table runs in.
  std::function<Error(const MemoryTree&, const ResolverOptions&)> produce;
};

std::string with_root(const MemoryTree& fx, const std::string& text) {
  return testing::with_root_text(fx.root(), text);
}

// Turns an unexpected success into an error, so a row that resolves after all fails with the path
// it found in the output instead of reading error() from a success. No row expects the Internal
// kind, so such a result cannot pass for a real failure.
Error failure_of(const Result<ResolveResult>& out) {
  if (out) return Error{ErrorKind::Internal, "<resolved: " + out->path + ">"};
  return out.error();
}

// The error of resolving `request` from `base` (relative to the root).
std::function<Error(const MemoryTree&, const ResolverOptions&)> resolving(
    std::string base, std::string request, ResolverOptions options = {}) {
  // Captures by copy because the function is kept in the table and runs after this call has
  // returned and its arguments are gone.
  return [=](const MemoryTree& fx, const ResolverOptions& mode) {
    // The captured options are const inside the lambda, hence the copy. Only the cache setting
    // comes from the mode; everything else is the row's own.
    ResolverOptions o = options;
    o.file_system_cache = mode.file_system_cache;
    Resolver r(o, fx.disk());
    return failure_of(resolve(r, fx.path(base), request));
  };
}

// The request names a file that exists, `lib/x.js`, so a failure can only come from loading the
// tsconfig. The broken file is reported by resolve, not when the Resolver is built.
std::function<Error(const MemoryTree&, const ResolverOptions&)> with_config(std::string file) {
  return [=](const MemoryTree& fx, const ResolverOptions& mode) {
    ResolverOptions o = mode;
    o.tsconfig_path = fx.path("ts/" + file);
    // Needed by `ts/ignored.json`, whose `extends` names this alias; the other configs do not
    // mention it.
    o.alias = {{"ignored-base", std::nullopt}};
    Resolver r(o, fx.disk());
    return failure_of(resolve(r, fx.root(), "./lib/x"));
  };
}

ResolverOptions aliases(std::vector<AliasEntry> entries) {
  ResolverOptions o;
  o.alias = std::move(entries);
  return o;
}

// A chain of `#` imports longer than any rewrite chain may be.
std::string deep_imports() {
  // Maps `#i0` to `#i1` and so on up to `#i299` to `#i300`. No name comes twice, so the chain
  // cannot be taken for a cycle, and `#i300` has no key, so a limit above the chain's length would
  // show as a not-exported error instead of too many rewrites.
  std::string json = R"({"imports": {)";
  for (int i = 0; i < 300; ++i)
    json += "\"#i" + std::to_string(i) + "\": \"#i" + std::to_string(i + 1) + "\",";
  // Each entry above ends in a comma, which JSON forbids before the closing brace, so one last
  // entry without a comma has to follow.
  json += R"("#end": "./x.js"}})";
  return json;
}

TEST_P(ErrorKinds, EachMessageWithItsKind) {
  MemoryTree fx(kTree);
  // Has its own folder because a `#` request reads the nearest package.json: from `deep` that is
  // this one and not the root's.
  fx.write("deep/package.json", deep_imports());
  // The hash, short, slash and effects packages are asked for by plain name and still fail, so
  // `imports` and `sideEffects` are checked even when the request uses neither. Columns count from
  // one and offsets from zero: in `ts/latin1.json` seven bytes, 0 to 6, come before 0xFF, which
  // puts it at offset 7, column 8. The extends cycle starts at cycle-a.json but is reported in
  // cycle-b.json, the file whose `extends` closes the loop.
  const std::vector<Case> cases = {
      {"nothing found", ErrorKind::NotFound, "Resolve './missing' failed in '{root}'",
       resolving("", "./missing")},
      {"no package", ErrorKind::NotFound, "Resolve 'absent/x?q' failed in '{root}/lib'",
       resolving("lib", "absent/x?q")},
      {"subpath not exported", ErrorKind::NotExported, "Package path closed/shut is not exported",
       resolving("", "closed/shut")},
      {"import not mapped", ErrorKind::NotExported, "Package path #none is not exported",
       resolving("", "#none")},
      {"import target missing", ErrorKind::NotExported, "Package path #gone is not exported",
       resolving("", "#gone")},
      {"export target outside", ErrorKind::InvalidPackageTarget,
       "Export should be relative path and start with \"./\", but got ../x.js",
       resolving("", "relative")},
      {"exact key, folder target", ErrorKind::InvalidPackageTarget, "./dir/ had some wrong",
       resolving("", "folder/dir")},
      {"folder key, file target", ErrorKind::InvalidPackageTarget, "Expected ./d is folder mapping",
       resolving("", "notfolder/d/x")},
      {"pattern key, folder target", ErrorKind::InvalidPackageTarget,
       "Expected ./lib/*/ is file mapping", resolving("", "notfile/x")},
      {"default not last", ErrorKind::InvalidPackageConfig, "Default condition should be last one",
       resolving("", "default")},
      {"mixed exports keys", ErrorKind::InvalidPackageConfig,
       "Export field key can't mixed relative path and conditional object",
       resolving("", "mixed/a")},
      {"exports key without ./", ErrorKind::InvalidPackageConfig,
       "Export field key should be relative path and start with \"./\", but got /a",
       resolving("", "unrooted/a")},
      {"nested array", ErrorKind::InvalidPackageConfig,
       "Array mapping is not allowed nested in exports field", resolving("", "nested")},
      {"imports key without #", ErrorKind::InvalidPackageConfig,
       "Imports field key should start with #, but got x", resolving("", "hash")},
      {"imports key too short", ErrorKind::InvalidPackageConfig,
       "Imports field key should have at least 2 characters, but got #", resolving("", "short")},
      {"imports key with #/", ErrorKind::InvalidPackageConfig,
       "Import field key should not start with #/, but got #/x", resolving("", "slash")},
      {"package.json not JSON", ErrorKind::InvalidPackageConfig,
       "Parse {root}/node_modules/broken/package.json failed", resolving("", "broken")},
      {"package.json not UTF-8", ErrorKind::InvalidPackageConfig,
       "Open {root}/node_modules/latin1/package.json failed", resolving("", "latin1")},
      {"bad sideEffects", ErrorKind::InvalidPackageConfig,
       "sideEffects in {root}/node_modules/effects/package.json had unexpected value 1",
       resolving("", "effects")},
      {"export of a folder", ErrorKind::InvalidRequest, "Only requesting file allowed",
       resolving("", "files/dir/")},
      {"import of a folder", ErrorKind::InvalidRequest, "Only requesting file allowed",
       resolving("", "#folder/")},
      {"lone #", ErrorKind::InvalidRequest, "Request should have at least 2 characters",
       resolving("", "#")},
      {"import with #/", ErrorKind::InvalidRequest,
       "Import field key should not start with #/, but got #/x", resolving("", "#/x")},
      {"alias loop", ErrorKind::RewriteCycle, "Resolve 'a/x' failed in '{root}': rewrite cycle",
       resolving("", "a/x", aliases({{"a", "b"}, {"b", "a"}}))},
      {"imports loop", ErrorKind::RewriteCycle, "Resolve '#a' failed in '{root}': rewrite cycle",
       resolving("", "#a")},
      {"endless imports", ErrorKind::TooManyRewrites,
       "Resolve '#i0' failed in '{root}/deep': too many rewrites", resolving("deep", "#i0")},
      {"refused by a restriction", ErrorKind::Restricted,
       "Resolve './lib/x' failed in '{root}': '{root}/lib/x.js' lies outside the restriction "
       "'{root}/ts'",
       [](const MemoryTree& f, const ResolverOptions& mode) {
         ResolverOptions o = mode;
         // `lib/x.js` exists outside `ts`, so the refusal is due to the restriction and not to a
         // missing file.
         o.restrictions = {directory_restriction(f.path("ts"))};
         Resolver r(o, f.disk());
         return failure_of(resolve(r, f.root(), "./lib/x"));
       }},
      {"a pattern no file matches", ErrorKind::Restricted,
       "Resolve './lib/x' failed in '{root}': '{root}/lib/x.js' does not match the restriction "
       "/\\.ts$/i",
       [](const MemoryTree& f, const ResolverOptions& mode) {
         ResolverOptions o = mode;
         // pattern_restriction returns a result that may hold an error; it is dereferenced without
         // a check because this pattern and flag are valid. The `i` reappears in the message after
         // the closing slash.
         o.restrictions = {*pattern_restriction("\\.ts$", "i")};
         Resolver r(o, f.disk());
         return failure_of(resolve(r, f.root(), "./lib/x"));
       }},
      {"a pattern that cannot be used", ErrorKind::InvalidRestriction,
       "Restriction /(?<=a)b/ cannot be used: {library}",
       [](const MemoryTree&, const ResolverOptions&) {
         // The C++ library's regular expressions have no lookbehind, so `(?<=a)` is refused when
         // the restriction is built, before any Resolver is involved. Reading error() directly
         // relies on that.
         return pattern_restriction("(?<=a)b", "").error();
       }},
      {"a flag that cannot be used", ErrorKind::InvalidRestriction,
       "Restriction /x/v has the unknown flag 'v'",
       [](const MemoryTree&, const ResolverOptions&) {
         return pattern_restriction("x", "v").error();
       }},
      {"tsconfig missing", ErrorKind::Io, "Open {root}/ts/none.json failed",
       with_config("none.json")},
      {"tsconfig not UTF-8", ErrorKind::InvalidTsconfig,
       "{root}/ts/latin1.json is not valid UTF-8: byte 0xFF at line 1, column 8 (offset 7)",
       with_config("latin1.json")},
      {"tsconfig not JSON", ErrorKind::InvalidTsconfig,
       "Parse {root}/ts/bad.json failed. Error: Missing a name for object member at line 1, "
       "column 2",
       with_config("bad.json")},
      {"extends cycle", ErrorKind::InvalidTsconfig,
       "Extends cycle in {root}/ts/cycle-b.json: ./cycle-a.json leads back to a file already "
       "being loaded",
       with_config("cycle-a.json")},
      {"extends ignored", ErrorKind::InvalidTsconfig,
       "ignored-base had been ignored in {root}/ts/ignored.json", with_config("ignored.json")},
      {"no side effects answer", ErrorKind::NotFound,
       "Load side effects of 'no/such/relative' failed: no directory on its way up exists",
       [](const MemoryTree& f, const ResolverOptions& mode) {
         // The path is relative and none of its parents exists, so the walk upwards ends without a
         // directory to start from.
         Resolver r{mode, f.disk()};
         return load_side_effects(r, "no/such/relative").error();
       }},
      {"final path gone", ErrorKind::NotFound, "Path normalized failed",
       [](const MemoryTree& f, const ResolverOptions&) {
         // A link that the shared facts know, removed since: the kept
         // facts find the file, its final path is gone, as missing as any
         // path. Kept facts in both modes: only they can be out of date.
         f.symlink(f.path("links/target.js"), "links/l.js");
         ResolverOptions o;
         o.file_system_cache = true;
         // Both resolvers must share this one cache: what the first learns about the link is what
         // the second goes by.
         o.external_cache = new_cache();
         Resolver first(o, f.disk()), second(o, f.disk());
         // Fills the cache. Without this call the second resolver would have to look at the disk,
         // would not find the link and would report an ordinary failed resolve.
         EXPECT_TRUE(resolve(first, f.path("links"), "./l"));
         // Changes the disk but not the cache, so the kept facts still name the link. It also
         // leaves the shared tree without the link again.
         f.remove("links/l.js");
         return failure_of(resolve(second, f.path("links"), "./l"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The row is found by its text, so renaming it in the table means renaming it here too;
    // otherwise it would run where links do not work. The string_view makes this compare
    // characters and not pointers.
    if (std::string_view(c.what) == "final path gone" && !testing::links_work()) {
      std::printf("[ left out ] %s: no symbolic links on this platform\n", c.what);
      continue;
    }
    Error got = c.produce(fx, options());
    std::string want = with_root(fx, c.message);
    constexpr std::string_view kLibrary = "{library}";
    // Cuts off the placeholder and then asks for the fixed words in front plus at least one
    // character after them, so an empty explanation from the library fails.
    if (want.ends_with(kLibrary)) {
      want.resize(want.size() - kLibrary.size());
      EXPECT_TRUE(got.message.starts_with(want) && got.message.size() > want.size()) << got.message;
    } else {
      EXPECT_EQ(got.message, want);
    }
    // Compares the names and not the enum values so that a mismatch prints as words.
    EXPECT_EQ(error_kind_name(got.kind), error_kind_name(c.kind));
    // Only loops and limits end a whole call.
    EXPECT_EQ(got.ends_call(),
              c.kind == ErrorKind::RewriteCycle || c.kind == ErrorKind::TooManyRewrites);
  }
}

// A direct parse carries InvalidJson, whereas the table shows broken files becoming
// InvalidPackageConfig or InvalidTsconfig. The value after `"a":` is missing; the exact column is
// left open.
TEST(ErrorKindsJsonc, NamesWhere) {
  Result<JsonValue> got = parse_jsonc("{\"a\": }");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorKind::InvalidJson);
  EXPECT_NE(got.error().message.find("at line 1, column"), std::string::npos)
      << got.error().message;
}

}  // namespace
}  // namespace modpath
