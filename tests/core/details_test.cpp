// Beside resolve: built-in names, module formats, the detailed
// answer and the sideEffects answer.
#include "details.h"

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

namespace modpath {
namespace {

using testing::MemoryTree;

// Replaces the whole list in the options it is given and keeps their other settings, so the
// caller's mode survives. `node:test` is listed only with its prefix, which the bare `test` row of
// the table relies on.
ResolverOptions with_builtins(ResolverOptions o = {}) {
  o.builtins = StringSet{"fs", "fs/promises", "events", "node:test"};
  return o;
}

MODPATH_IN_BOTH_MODES(BuiltinsOnDisk);
MODPATH_IN_BOTH_MODES(ModuleTypes);
MODPATH_IN_BOTH_MODES(Detailed);
MODPATH_IN_BOTH_MODES(HasSideEffects);

struct BuiltinCase {
  const char* request;
  const char* want;  // nullptr: no built-in
};

// Each row is asked twice, with the list and without it. With the list, `fs` gains the prefix and
// an unlisted `node:anything` still counts because of its own prefix, while a bare `node:` does
// not. Without the list, even the prefixed names give no answer.
TEST(Builtins, Table) {
  const BuiltinCase cases[] = {
      {"fs", "node:fs"},          {"fs/promises", "node:fs/promises"},
      {"node:fs", "node:fs"},     {"node:anything", "node:anything"},
      {"node:test", "node:test"}, {"events", "node:events"},
      {"test", nullptr},  // listed only with the prefix
      {"node:", nullptr},         {"fs/extra", nullptr},
      {"./fs", nullptr},          {"/fs", nullptr},
      {"#fs", nullptr},           {"", nullptr},
  };
  ResolverOptions on = with_builtins();
  ResolverOptions off;
  for (const BuiltinCase& c : cases) {
    std::string want = c.want == nullptr ? "(none)" : c.want;
    EXPECT_EQ(builtin_answer(on, c.request).value_or("(none)"), want) << c.request;
    EXPECT_EQ(builtin_answer(off, c.request).value_or("(none)"), "(none)") << c.request;
  }
}

// An installed package of a built-in's name is shadowed; a file inside it
// is still looked up.
TEST_P(BuiltinsOnDisk, ShadowInstalledPackage) {
  MemoryTree fx({{"node_modules/events/index.js", ""}});
  Resolver r{with_builtins(options()), fx.disk()};
  Result<ResolveResult> shadowed = resolve(r, fx.root(), "events");
  ASSERT_TRUE(shadowed);
  EXPECT_EQ(shadowed->path, "node:events");
  EXPECT_TRUE(shadowed->builtin);
  // `events/index.js` is not in the list, only `events` is, so this request goes to the disk.
  Result<ResolveResult> looked_up = resolve(r, fx.root(), "events/index.js");
  ASSERT_TRUE(looked_up);
  EXPECT_EQ(looked_up->path, fx.path("node_modules/events/index.js"));
  EXPECT_FALSE(looked_up->builtin);
  Resolver plain{options(), fx.disk()};
  Result<ResolveResult> unchanged = resolve(plain, fx.root(), "events");
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->path, fx.path("node_modules/events/index.js"));
}

struct TypeCase {
  const char* file;
  const char* type;  // the package.json `type`, nullptr: none
  ModuleType want;
};

// For .mjs, .cjs, .mts, .cts, .json and .node the extension decides, whatever `type` says. Only
// .js and .ts depend on `type` here, and an unknown value such as `esm` counts as CommonJS.
TEST_P(ModuleTypes, Table) {
  const TypeCase cases[] = {
      {"a.mjs", nullptr, ModuleType::Module},  {"a.cjs", "module", ModuleType::CommonJs},
      {"a.mts", nullptr, ModuleType::Module},  {"a.cts", "module", ModuleType::CommonJs},
      {"a.js", "module", ModuleType::Module},  {"a.js", "commonjs", ModuleType::CommonJs},
      {"a.js", nullptr, ModuleType::CommonJs}, {"a.js", "esm", ModuleType::CommonJs},
      {"a.ts", "module", ModuleType::Module},  {"a.json", "module", ModuleType::Json},
      {"a.node", "module", ModuleType::Addon},
  };
  for (const TypeCase& c : cases) {
    // With no `type` the file is still written, as an empty object, so package_json_path has an
    // answer in every row.
    std::string json = c.type ? std::string(R"({"type": ")") + c.type + "\"}" : "{}";
    MemoryTree fx({{"package.json", json}, {c.file, ""}});
    Resolver r{options(), fx.disk()};
    Result<DetailedResult> got =
        detail_answer(r, resolve(r, fx.root(), std::string("./") + c.file));
    ASSERT_TRUE(got) << c.file;
    // Filled by position, so the order must follow the fields of DetailedResult. Only the path,
    // the package.json path and the module type are compared below.
    DetailedResult want{false, false, fx.path(c.file), "", "", fx.path("package.json"), c.want};
    EXPECT_TRUE(got->module_type == want.module_type && got->path == want.path &&
                got->package_json_path == want.package_json_path)
        << c.file << " " << (c.type ? c.type : "(none)") << ": got "
        << module_type_name(got->module_type);
  }
}

// An ignored request is only that; a failure is resolve's own.
TEST_P(Detailed, IgnoredAndFailures) {
  MemoryTree fx({{"a.js", ""}});
  ResolverOptions o = options();
  // An alias without a target makes the request ignored, which is a success with an empty path and
  // not an error.
  o.alias = {AliasEntry{"gone", std::nullopt}};
  Resolver r{std::move(o), fx.disk()};
  Result<DetailedResult> ignored = detail_answer(r, resolve(r, fx.root(), "gone"));
  ASSERT_TRUE(ignored);
  EXPECT_TRUE(ignored->ignored && ignored->path.empty() && !ignored->package_json_path &&
              ignored->module_type == ModuleType::None);
  // detail_answer gets a failed result here and must hand on its kind and message unchanged, as
  // the plain call after it shows.
  Result<DetailedResult> missing = detail_answer(r, resolve(r, fx.root(), "./missing"));
  Result<ResolveResult> plain = resolve(r, fx.root(), "./missing");
  ASSERT_FALSE(missing);
  ASSERT_FALSE(plain);
  EXPECT_EQ(missing.error().kind, plain.error().kind);
  EXPECT_EQ(missing.error().message, plain.error().message);
}

struct EffectsCase {
  const char* package_json;
  const char* file;
  bool want;
};

TEST_P(HasSideEffects, Table) {
  const EffectsCase cases[] = {
      {"{}", "a.js", true},
      {R"({"sideEffects": false})", "a.js", false},
      {R"({"sideEffects": true})", "a.js", true},
      {R"({"sideEffects": []})", "a.js", false},
      {R"({"sideEffects": ["*.css"]})", "x/y.css", true},
      {R"({"sideEffects": ["*.css"]})", "x/y.js", false},
      {R"({"sideEffects": ["./src/*.js"]})", "src/a.js", true},
      {R"({"sideEffects": ["./src/*.js"]})", "src/a/b.js", false},
  };
  for (const EffectsCase& c : cases) {
    // The file asked about is not written to the tree: the answer comes from its path and the
    // package.json above it.
    MemoryTree fx({{"package.json", c.package_json}});
    Resolver r{options(), fx.disk()};
    Result<bool> got = has_side_effects(r, fx.path(c.file));
    ASSERT_TRUE(got) << c.package_json << " " << c.file;
    EXPECT_EQ(*got, c.want) << c.package_json << " " << c.file;
  }
}

}  // namespace
}  // namespace modpath
