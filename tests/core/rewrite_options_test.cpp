// The rewrites users bring from other resolvers: aliases inside
// node_modules, extension aliases and fallback entries, alone and with the
// other rewrites.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixture.h"

namespace modpath {
namespace {

using testing::MemoryTree;
using testing::resolve_text;

// The gaps matter as much as the files. `util` has both `.ts` and `.js`, `view` only `.tsx` and
// `plain` only `.js`, so each stops at another entry of the alias list. `typed` exports
// `./dist/index.js`, but only `index.ts` is there. The package.json of `broken` cannot be parsed.
const std::initializer_list<std::pair<std::string, std::string>> kTree = {
    {"package.json", R"({"name": "app"})"},
    {"src/util.ts", ""},
    {"src/util.js", ""},
    {"src/plain.js", ""},
    {"src/view.tsx", ""},
    {"src/shim.js", ""},
    {"tsconfig.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {"~/*": ["src/*"]}}})"},
    {"node_modules/dep/package.json", R"({"name": "dep", "main": "index.js"})"},
    {"node_modules/dep/index.js", ""},
    {"node_modules/react/index.js", ""},
    {"node_modules/preact/compat.js", ""},
    {"node_modules/typed/package.json",
     R"({"name": "typed", "exports": {".": "./dist/index.js", "./raw": "./dist/raw.js"}})"},
    {"node_modules/typed/dist/index.ts", ""},
    {"node_modules/typed/dist/raw.js", ""},
    {"node_modules/broken/package.json", "{"},
    {"node_modules/present/index.js", ""},
};

struct Case {
  const char* name;
  // Changes the base options before the resolver is made. It may be empty, and it gets the tree
  // because some options need a path below the root.
  std::function<void(ResolverOptions&, const MemoryTree&)> options;
  const char* base;
  const char* request;
  const char* want;  // below the root, "false", or "error: ..." with {root}
};

// The order of the tests matters: `false` and error texts must be caught before the last case,
// which would put the root in front of them. With a root of `/t`, `src/util.ts` becomes
// `/t/src/util.ts`.
std::string expand(const MemoryTree& fx, const std::string& want) {
  if (want == "false") return want;
  if (!want.starts_with("error: ")) return fx.path(want);
  std::string w = want;
  w = testing::with_root_text(fx.root(), w);
  return w;
}

void ts_sources(ResolverOptions& o, const MemoryTree&) {
  // The replacements are tried in this order. `.js` is listed last so that a request for a plain
  // JavaScript file still succeeds when no TypeScript file exists.
  o.extension_alias = {{".js", {".ts", ".tsx", ".js"}}};
}

MODPATH_IN_BOTH_MODES(RewriteOptions);

TEST_P(RewriteOptions, Table) {
  MemoryTree fx(kTree);
  const Case cases[] = {
      // extensionAlias
      {"aliased extension first", ts_sources, "src", "./util.js", "src/util.ts"},
      {"the next alias", ts_sources, "src", "./view.js", "src/view.tsx"},
      {"the written extension when listed", ts_sources, "src", "./plain.js", "src/plain.js"},
      {"none of the aliases", ts_sources, "src", "./none.js",
       "error: Resolve './none.js' failed in '{root}/src'"},
      {"off: the file as written", nullptr, "src", "./util.js", "src/util.js"},
      {"an extension not aliased", ts_sources, "", "./tsconfig.json", "tsconfig.json"},
      {"exports target", ts_sources, "", "typed", "node_modules/typed/dist/index.ts"},
      {"exports target without an aliased file", ts_sources, "", "typed/raw",
       "node_modules/typed/dist/raw.js"},
      {"with enforced extensions",
       [](ResolverOptions& o, const MemoryTree& f) {
         ts_sources(o, f);
         // The aliased name counts as complete: enforcement does not ask for a further extension
         // after `util.ts`.
         o.enforce_extension = EnforceExtension::Enabled;
       },
       "src", "./util.js", "src/util.ts"},
      {"after an alias",
       [](ResolverOptions& o, const MemoryTree& f) {
         ts_sources(o, f);
         // The two rewrites chain: `@src/util.js` becomes `./src/util.js`, whose extension is then
         // replaced.
         o.alias = {{"@src", "./src"}};
       },
       "", "@src/util.js", "src/util.ts"},
      {"after tsconfig paths",
       [](ResolverOptions& o, const MemoryTree& f) {
         ts_sources(o, f);
         o.tsconfig_path = f.path("tsconfig.json");
       },
       "", "~/util.js", "src/util.ts"},
      // fallback
      {"fallback for a missing package",
       [](ResolverOptions& o, const MemoryTree&) {
         o.fallback = {{"missing", "./src/shim"}};
       },
       "", "missing", "src/shim.js"},
      {"fallback to nothing",
       [](ResolverOptions& o, const MemoryTree&) {
         // An entry without a target gives the answer `false`. The request `missing/x` shows that
         // the key also covers paths below the name.
         o.fallback = {{"missing", std::nullopt}};
       },
       "", "missing/x", "false"},
      {"no fallback for what is found",
       [](ResolverOptions& o, const MemoryTree&) {
         // The fallback target exists too, so taking it by mistake would show as `src/shim.js`.
         o.fallback = {{"present", "./src/shim"}};
       },
       "", "present", "node_modules/present/index.js"},
      {"no fallback after a broken package",
       [](ResolverOptions& o, const MemoryTree&) {
         // A package that is there but cannot be read is an error, not a miss, so the fallback
         // must not hide it.
         o.fallback = {{"broken", "./src/shim"}};
       },
       "", "broken", "error: Parse {root}/node_modules/broken/package.json failed"},
      {"fallback after an alias that leads nowhere",
       [](ResolverOptions& o, const MemoryTree&) {
         // `gone-lib` is not in the tree. After that failure the fallback is looked up by the name
         // first requested, `lib`, not by the alias target.
         o.alias = {{"lib", "gone-lib"}};
         o.fallback = {{"lib", "./src/shim"}};
       },
       "", "lib", "src/shim.js"},
      {"fallback inside node_modules",
       [](ResolverOptions& o, const MemoryTree&) {
         // Unlike an alias, a fallback applies to a request from inside node_modules without an
         // extra option.
         o.fallback = {{"missing", "preact/compat"}};
       },
       "node_modules/dep", "missing", "node_modules/preact/compat.js"},
      // aliasInNodeModules
      {"aliases stay out of node_modules",
       [](ResolverOptions& o, const MemoryTree&) {
         // Both `react` and `preact` are installed, so the answer tells whether the alias was
         // applied. The next case repeats this one with the option on.
         o.alias = {{"react", "preact/compat"}};
       },
       "node_modules/dep", "react", "node_modules/react/index.js"},
      {"aliases inside node_modules when asked",
       [](ResolverOptions& o, const MemoryTree&) {
         o.alias = {{"react", "preact/compat"}};
         o.alias_in_node_modules = true;
       },
       "node_modules/dep", "react", "node_modules/preact/compat.js"},
      {"an ignored package inside node_modules",
       [](ResolverOptions& o, const MemoryTree&) {
         // `fsevents` is not installed; without the alias this would be an error rather than
         // `false`.
         o.alias = {{"fsevents", std::nullopt}};
         o.alias_in_node_modules = true;
       },
       "node_modules/dep", "fsevents", "false"},
  };
  for (const Case& c : cases) {
    ResolverOptions o = options();
    // Some cases pass `nullptr`, and calling an empty `std::function` throws. The options are made
    // anew for each case, so no case sees the changes of another.
    if (c.options) c.options(o, fx);
    Resolver r(o, fx.disk());
    EXPECT_EQ(resolve_text(r, fx.path(c.base), c.request), expand(fx, c.want)) << c.name;
  }
}

}  // namespace
}  // namespace modpath
