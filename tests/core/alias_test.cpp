// Aliases and the browser field, and the loops they can form.
#include <gtest/gtest.h>

#include "fixture.h"

namespace modpath {
namespace {

using testing::MemoryTree;
using testing::resolve_text;

// Builds an entry whose matching requests are rewritten. Key and value are plain text: the key is
// replaced where it starts the request, so `to("a", "zz/")` is expected to turn "abc" into
// "zz/bc".
AliasEntry to(std::string key, std::string value) {
  return {std::move(key), std::move(value)};
}
// An entry without a value, which expects a matching request to end as "false" and not as a path
// or an error.
AliasEntry ignored(std::string key) {
  return {std::move(key), std::nullopt};
}

MODPATH_IN_BOTH_MODES(Alias);
MODPATH_IN_BOTH_MODES(BrowserField);
MODPATH_IN_BOTH_MODES(RewriteLoops);

// One row of the alias table. `alias` is tried in list order, so the order of entries is part of a
// case; `base` is a directory below the fixture root, with "" for the root itself.
struct AliasCase {
  const char* name;
  std::vector<AliasEntry> alias;
  const char* base;
  const char* request;
  const char* want;  // below the fixture root, "false", or "error: ..." with {root}
};

// Turns a row's short `want` into the full text to compare with what `resolve_text` returns, since
// the fixture root is known only at run time.
std::string expand(const MemoryTree& fx, const char* want) {
  std::string w = want;
  if (w == "false") return w;
  // The leading quote is for message endings such as "' failed in '{root}': ...", which the loop
  // test passes in after dropping its '*'. Without that test they would be taken for paths.
  if (w.starts_with("error: ") || w.starts_with("'")) {
    w = testing::with_root_text(fx.root(), w);
    return w;
  }
  // A query stays on the end of the path, as in "src/components/x.js?q".
  return fx.path(w);
}

TEST_P(Alias, Table) {
  // Several files are here to give a wrong answer if a rule breaks: `lib/sub.js` exists, so
  // "lib/sub" shows that the alias to `lib-es` wins over a direct hit, and `ab/c.js` and
  // `zz/bc.js` tell which of two matching entries was used.
  MemoryTree fx({{"src/components/x.js", ""},
                 {"node_modules/~lib/index.js", ""},
                 {"node_modules/lib-es/sub.js", ""},
                 {"node_modules/lib/sub.js", ""},
                 {"node_modules/ab/c.js", ""},
                 {"node_modules/zz/bc.js", ""},
                 {"node_modules/pkg/index.js", ""},
                 {"node_modules/pkg/node_modules/", ""},
                 {"node_modules/inner/index.js", ""},
                 {"node_modules/real/index.js", ""},
                 {"my_node_modules_backup/app/node_modules/real/index.js", ""}});
  // Keys match as bare prefixes, not whole path segments: "~" also matches "~lib", which becomes
  // "./srclib", and as that is not there the unchanged request is looked up. For the same reason
  // ignoring "fs" also ignores "fsutil". A request that already starts with the value,
  // "lib-es/sub", must not end up as "lib-es-es/sub".
  const AliasCase cases[] = {
      // Only a directory named node_modules keeps the project's aliases out.
      {"node_modules only as a whole name",
       {to("alias-of-real", "real")},
       "my_node_modules_backup/app",
       "alias-of-real",
       "my_node_modules_backup/app/node_modules/real/index.js"},
      {"prefix to a directory", {to("~", "./src")}, "", "~/components/x", "src/components/x.js"},
      {"plain prefix, failed rewrite falls back",
       {to("~", "./src")},
       "",
       "~lib",
       "node_modules/~lib/index.js"},
      {"rewrite", {to("lib", "lib-es")}, "", "lib/sub", "node_modules/lib-es/sub.js"},
      {"value already at the start",
       {to("lib", "lib-es")},
       "",
       "lib-es/sub",
       "node_modules/lib-es/sub.js"},
      {"no value: ignored", {ignored("fs")}, "", "fs", "false"},
      {"no value: plain prefix", {ignored("fs")}, "", "fsutil", "false"},
      {"failed target: unchanged request",
       {to("real", "./nowhere")},
       "",
       "real",
       "node_modules/real/index.js"},
      {"failed target and request: message names the request",
       {to("gone", "./nowhere")},
       "",
       "gone",
       "error: Resolve 'gone' failed in '{root}'"},
      {"first success in order",
       {to("a", "zz/"), to("ab", "ab/")},
       "",
       "abc",
       "node_modules/zz/bc.js"},
      {"order, not key length",
       {to("ab", "ab/"), to("a", "zz/")},
       "",
       "abc",
       "node_modules/ab/c.js"},
      {"first entry fails, next one wins",
       {to("ab", "./no/"), to("a", "zz/")},
       "",
       "abc",
       "node_modules/zz/bc.js"},
      {"not inside node_modules",
       {ignored("inner")},
       "node_modules/pkg",
       "inner",
       "node_modules/inner/index.js"},
      {"empty key matches all", {to("", "./src/")}, "", "components/x", "src/components/x.js"},
      {"query travels", {to("~", "./src")}, "", "~/components/x?q", "src/components/x.js?q"},
  };
  // Each row gets its own resolver over the same tree, and EXPECT_EQ lets later rows run after a
  // failure, with the row's name in the output.
  for (const AliasCase& c : cases) {
    ResolverOptions o = options();
    o.alias = c.alias;
    Resolver r(o, fx.disk());
    EXPECT_EQ(resolve_text(r, fx.path(c.base), c.request), expand(fx, c.want)) << c.name;
  }
}

// One row of the browser field table. With `browser_field` false, the same tree must resolve as if
// the map were not there.
struct BrowserCase {
  const char* name;
  bool browser_field;
  const char* base;
  const char* request;
  const char* want;
};

TEST_P(BrowserField, Table) {
  // The replaced files `lib/node.js`, `two.js` and `dep/index.js` exist too, so a skipped rewrite
  // shows up as a different path and not merely as an error. Nothing named `up`, `slashed` or
  // `here` exists, so those requests can succeed only through their keys.
  MemoryTree fx({{"node_modules/pkg/package.json", R"({
                 "name": "pkg", "main": "./lib/node.js",
                 "browser": {
                   "./lib/node.js": "./lib/browser.js",
                   "fs": false,
                   "./same.js": "./same.js",
                   "./two.js": "./missing.js",
                   "./two": "./lib/other.js",
                   "dep": "./lib/dep-shim.js",
                   "./up/x/..": "./lib/other.js",
                   "./slashed/": "./lib/browser.js",
                   "./here/.": "./lib/dep-shim.js"
                 }})"},
                 {"node_modules/pkg/lib/node.js", ""},
                 {"node_modules/pkg/lib/browser.js", ""},
                 {"node_modules/pkg/lib/other.js", ""},
                 {"node_modules/pkg/lib/dep-shim.js", ""},
                 {"node_modules/pkg/same.js", ""},
                 {"node_modules/pkg/two.js", ""},
                 {"node_modules/dep/index.js", ""},
                 // A key reached through `..`, as axios's helpers reach it.
                 {"node_modules/ax/package.json", R"({"name": "ax", "main": "./lib/index.js",
                 "browser": {"./lib/platform/node/classes/FormData.js": "./lib/helpers/null.js"}})"},
                 {"node_modules/ax/lib/index.js", ""},
                 {"node_modules/ax/lib/helpers/null.js", ""},
                 {"node_modules/ax/lib/platform/node/classes/FormData.js", ""}});
  // Keys are compared with the path relative to the package, after folding: from `ax/lib/helpers`,
  // "../platform/node/classes/FormData.js" becomes "./lib/platform/node/classes/FormData.js". For
  // "./two", the key "./two.js" leads to a missing file, and the answer must come from the key
  // "./two", not from the `two.js` on disk.
  const BrowserCase cases[] = {
      {"key matched after .. is folded", true, "node_modules/ax/lib/helpers",
       "../platform/node/classes/FormData.js", "node_modules/ax/lib/helpers/null.js"},
      {"key matched from its own directory", true, "node_modules/ax/lib/platform/node/classes",
       "./FormData.js", "node_modules/ax/lib/helpers/null.js"},
      {"matched through an extension", true, "node_modules/pkg", "./lib/node",
       "node_modules/pkg/lib/browser.js"},
      {"main field rewritten too", true, "", "pkg", "node_modules/pkg/lib/browser.js"},
      {"bare name mapped to false", true, "node_modules/pkg/lib", "fs", "false"},
      {"bare name rewritten", true, "node_modules/pkg/lib", "dep",
       "node_modules/pkg/lib/dep-shim.js"},
      {"maps onto itself", true, "node_modules/pkg", "./same.js", "node_modules/pkg/same.js"},
      {"missing replacement: next entry", true, "node_modules/pkg", "./two",
       "node_modules/pkg/lib/other.js"},
      // Keys whose last component is no name, matched once folded.
      {"key ending in ..", true, "node_modules/pkg", "./up", "node_modules/pkg/lib/other.js"},
      {"key ending in /", true, "node_modules/pkg", "./slashed", "node_modules/pkg/lib/browser.js"},
      {"key ending in .", true, "node_modules/pkg", "./here", "node_modules/pkg/lib/dep-shim.js"},
      {"off: never consulted", false, "node_modules/pkg", "./lib/node",
       "node_modules/pkg/lib/node.js"},
      {"off: bare name", false, "node_modules/pkg/lib", "dep", "node_modules/dep/index.js"},
  };
  for (const BrowserCase& c : cases) {
    ResolverOptions o = options();
    o.browser_field = c.browser_field;
    Resolver r(o, fx.disk());
    EXPECT_EQ(resolve_text(r, fx.path(c.base), c.request), expand(fx, c.want)) << c.name;
  }
}

// Rewrites that never settle must end in an error that names the cause, neither hanging nor
// falling back to a file.
TEST_P(RewriteLoops, EndInAnError) {
  // Both files exist, so only the browser map, in which each points at the other, can make
  // "./a.js" fail. An entry that maps a file onto itself is different and resolves, as the browser
  // field table shows.
  MemoryTree fx({{"package.json", R"({"browser": {"./a.js": "./b.js", "./b.js": "./a.js"}})"},
                 {"a.js", ""},
                 {"b.js", ""}});
  struct LoopCase {
    const char* name;
    std::vector<AliasEntry> alias;
    bool browser;
    const char* request;
    const char* want;  // the whole message, or with a leading '*' its ending
  };
  // The last row never repeats a request, so looking for repeats cannot stop it: "a" becomes "ba",
  // then "aba", then "baba", one letter longer each time. It has to run into a limit on the number
  // of rewrites, hence the other message.
  const LoopCase cases[] = {
      {"two aliases",
       {to("a", "b"), to("b", "a")},
       false,
       "a",
       "error: Resolve 'a' failed in '{root}': rewrite cycle"},
      {"alias back through another",
       {to("x", "y/x"), to("y/x", "x")},
       false,
       "x",
       "error: Resolve 'x' failed in '{root}': rewrite cycle"},
      {"browser entries",
       {},
       true,
       "./a.js",
       "error: Resolve './a.js' failed in '{root}': rewrite cycle"},
      {"alias that keeps growing",
       {to("a", "ba"), to("b", "ab")},
       false,
       "a",
       "*' failed in '{root}': too many rewrites"},
  };
  for (const LoopCase& c : cases) {
    ResolverOptions o = options();
    o.alias = c.alias;
    o.browser_field = c.browser;
    Resolver r(o, fx.disk());
    std::string got = resolve_text(r, fx.root(), c.request);
    // For the growing alias only the start and the ending are checked, which leaves open which
    // request text the message quotes.
    if (c.want[0] == '*') {
      std::string ending = expand(fx, c.want + 1);
      EXPECT_TRUE(got.starts_with("error: Resolve '") && got.ends_with(ending)) << got;
    } else {
      EXPECT_EQ(got, expand(fx, c.want)) << c.name;
    }
  }
}

// Guards the rewrite limit from the other side: a long chain that does end must not be reported as
// a loop or as too many rewrites.
TEST_P(RewriteLoops, LongChainWithoutLoopResolves) {
  MemoryTree fx({{"node_modules/end/index.js", ""}});
  ResolverOptions o = options();
  // The closing "x" keeps keys from being prefixes of one another. Without it "step1" would also
  // match "step10", and the chain could leave its intended order.
  for (int i = 0; i < 100; ++i)
    o.alias.push_back(to("step" + std::to_string(i) + "x", "step" + std::to_string(i + 1) + "x"));
  // Ends the chain at a real package, after 101 rewrites in all: 100 from step0x to step100x, and
  // this one.
  o.alias.push_back(to("step100x", "end"));
  Resolver r(o, fx.disk());
  EXPECT_EQ(resolve_text(r, fx.root(), "step0x"), fx.path("node_modules/end/index.js"));
}

}  // namespace
}  // namespace modpath
